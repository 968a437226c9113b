# Shared settings of the project scripts; sourced, not run.
QAX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QAX_DB_DIR="${QAX_DB_DIR:-$QAX_ROOT/.db}"
QAX_DB_PORT="${QAX_DB_PORT:-33061}"
QAX_DB_USER="${QAX_DB_USER:-qax}"
QAX_DB_PASS="${QAX_DB_PASS:-qax}"
QAX_DB_NAME="${QAX_DB_NAME:-qax}"
QAX_DB_SOCKET="$QAX_DB_DIR/mysqld.sock"
QAX_JOBS="${QAX_JOBS:-$(nproc)}"

say() { printf '== %s\n' "$*"; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }
