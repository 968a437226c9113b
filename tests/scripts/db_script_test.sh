#!/usr/bin/env bash
# scripts/db.sh on an instance of its own (a temporary data folder and a free port):
# setup keeps the game database across restarts, reloads an unfinished load, reset and
# load wipe it, and the test instance never takes the game data.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
export QAX_DB_DIR; QAX_DB_DIR="$(mktemp -d /tmp/qax-dbscript.XXXXXX)"
export QAX_DB_PORT; QAX_DB_PORT="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
export QAX_DB_NAME=qax
DB="$ROOT/scripts/db.sh"
trap '"$DB" stop >/dev/null 2>&1 || true; rm -rf "$QAX_DB_DIR"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
rows() { "$DB" sql -N qax -e "SELECT COUNT(*) FROM srvStatus WHERE config_name = 'db_script_test'"; }
mark() { "$DB" sql qax -e "INSERT INTO srvStatus (config_name, config_value) VALUES ('db_script_test', '1')"; }

"$DB" setup >/dev/null
[ "$("$DB" sql -N qax -e "SELECT COUNT(*) FROM account")" -gt 0 ] || fail "setup did not load the seed"
mark
"$DB" setup >/dev/null
[ "$(rows)" = 1 ] || fail "a second setup lost the game data"
"$DB" stop >/dev/null
"$DB" setup >/dev/null
[ "$(rows)" = 1 ] || fail "setup after a restart lost the game data"

# A load that was cut off is loaded again by the next setup.
"$DB" sql -e "ALTER DATABASE qax COMMENT 'qax: loading schema and seed'"
"$DB" setup >/dev/null
[ "$(rows)" = 0 ] || fail "setup kept an unfinished load"

mark
"$DB" load >/dev/null
[ "$(rows)" = 0 ] || fail "load kept the game data"

# The test instance neither sees the game data nor lets the durable start use it.
mark
"$DB" stop >/dev/null
"$DB" start-test >/dev/null
"$DB" status | grep -q "test instance" || fail "status does not name the test instance"
[ -z "$("$DB" sql -N -e "SHOW DATABASES LIKE 'qax'")" ] || fail "the test instance holds the game database"
if "$DB" setup >/dev/null 2>&1; then fail "setup ran on the test instance"; fi
"$DB" stop >/dev/null
"$DB" setup >/dev/null
[ "$(rows)" = 1 ] || fail "the game data did not survive a test instance"

"$DB" reset >/dev/null
[ "$(rows)" = 0 ] || fail "reset kept the game data"
"$DB" status | grep -q "durable instance" || fail "reset did not start the durable instance"
echo "db.sh: setup keeps, load and reset wipe, the test instance stays apart"
