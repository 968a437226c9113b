#!/usr/bin/env bash
# A private MariaDB instance under the checkout: own data folder, socket and port.
#   db.sh start | start-test | stop | setup | load | reset | status | sql [args...]
#
# start       the durable instance that holds the game database (data in .db/data)
# start-test  a scratch instance for the tests (data in .db/test-data): commits and new
#             tables are not flushed to disk, so it is fast and never holds the game data
# setup       start, and create the game database from schema and seed only when it does
#             not exist yet: an existing game database is kept (the run command uses it)
# load        start, and create the game database afresh (wipes it)
# reset       stop, remove every data folder, start, and create the game database afresh
set -euo pipefail
. "$(dirname "$0")/common.sh"

PIDFILE="$QAX_DB_DIR/mysqld.pid"
DATA="$QAX_DB_DIR/data"
TEST_DATA="$QAX_DB_DIR/test-data"
# The comment of a game database whose load has not finished.
LOADING="qax: loading schema and seed"

# Root over our own socket; the project user over TCP when another instance serves the port.
client() {
  if [ -S "$QAX_DB_SOCKET" ]; then
    mariadb --no-defaults --protocol=socket --socket="$QAX_DB_SOCKET" -uroot "$@"
  else
    mariadb --no-defaults --protocol=tcp -h127.0.0.1 -P"$QAX_DB_PORT" -u"$QAX_DB_USER" -p"$QAX_DB_PASS" "$@"
  fi
}

running() { [ -f "$PIDFILE" ] && kill -0 "$(cat "$PIDFILE")" 2>/dev/null; }

# Another checkout's instance may already serve the port with our user.
answers_tcp() {
  mariadb --no-defaults --protocol=tcp -h127.0.0.1 -P"$QAX_DB_PORT" -u"$QAX_DB_USER" -p"$QAX_DB_PASS" \
    -e 'SELECT 1' >/dev/null 2>&1
}

# Whether the answering instance flushes every commit (the test instance does not).
durable() {
  [ "$(client -N -e 'SELECT @@GLOBAL.innodb_flush_log_at_trx_commit' 2>/dev/null)" = "1" ]
}

# start_instance durable|test
start_instance() {
  local mode="$1" data="$DATA" extra=()
  if running || answers_tcp; then
    running || say "using the MariaDB already answering on port $QAX_DB_PORT"
    if [ "$mode" = durable ] && ! durable; then
      die "the MariaDB on port $QAX_DB_PORT is a test instance (commits not flushed to disk); let the tests end or stop it with scripts/db.sh stop, then start again"
    fi
    return 0
  fi
  if [ "$mode" = test ]; then
    data="$TEST_DATA"
    extra=(--innodb-flush-log-at-trx-commit=0 --innodb-doublewrite=0 --innodb-flush-method=nosync
           --innodb-file-per-table=0 --debug-no-sync --skip-sync-frm)
  fi
  mkdir -p "$QAX_DB_DIR"
  if [ ! -d "$data/mysql" ]; then
    say "initialising database folder $data"
    mariadb-install-db --no-defaults --datadir="$data" --user="$(id -un)" --skip-name-resolve \
      --auth-root-authentication-method=socket --skip-test-db >"$QAX_DB_DIR/install.log" 2>&1 \
      || { tail -20 "$QAX_DB_DIR/install.log"; die "mariadb-install-db failed"; }
  fi
  say "starting MariaDB ($mode) on port $QAX_DB_PORT"
  /usr/sbin/mariadbd --no-defaults --datadir="$data" --socket="$QAX_DB_SOCKET" \
    --port="$QAX_DB_PORT" --bind-address=127.0.0.1 --pid-file="$PIDFILE" \
    --log-error="$QAX_DB_DIR/error.log" --user="$(id -un)" \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    --innodb-buffer-pool-size=64M --max-connections=200 --skip-name-resolve "${extra[@]}" >/dev/null 2>&1 &
  for _ in $(seq 1 150); do
    if client -e 'SELECT 1' >/dev/null 2>&1; then break; fi
    sleep 0.2
  done
  client -e 'SELECT 1' >/dev/null 2>&1 || { tail -20 "$QAX_DB_DIR/error.log"; die "MariaDB did not answer"; }
  client <<SQL
CREATE USER IF NOT EXISTS '$QAX_DB_USER'@'127.0.0.1' IDENTIFIED BY '$QAX_DB_PASS';
CREATE USER IF NOT EXISTS '$QAX_DB_USER'@'localhost' IDENTIFIED BY '$QAX_DB_PASS';
GRANT ALL PRIVILEGES ON *.* TO '$QAX_DB_USER'@'127.0.0.1';
GRANT ALL PRIVILEGES ON *.* TO '$QAX_DB_USER'@'localhost';
FLUSH PRIVILEGES;
SQL
  # The user must answer over TCP, as the server and the tests connect.
  mariadb --no-defaults --protocol=tcp -h127.0.0.1 -P"$QAX_DB_PORT" -u"$QAX_DB_USER" -p"$QAX_DB_PASS" \
    -e 'SELECT VERSION()' >/dev/null || die "MariaDB does not answer over TCP"
  if [ "$mode" = test ]; then
    # Scratch databases left by test processes that were killed.
    local db
    for db in $(client -N -e "SELECT SCHEMA_NAME FROM information_schema.SCHEMATA
                  WHERE SCHEMA_NAME LIKE 'qaxtest\\_%' OR SCHEMA_NAME LIKE 'qax\\_check\\_%'"); do
      client -e "DROP DATABASE IF EXISTS \`$db\`"
    done
  fi
}

stop() {
  running || return 0
  say "stopping MariaDB"
  local pid; pid="$(cat "$PIDFILE")"
  kill "$pid"
  for _ in $(seq 1 150); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.2; done
  kill -9 "$pid" 2>/dev/null || true
}

# The state of the game database: missing, loading (a load that did not finish) or loaded.
game_db_state() {
  local state
  state="$(client -N -e "SELECT IF(SCHEMA_COMMENT = '$LOADING', 'loading', 'loaded')
                          FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '$QAX_DB_NAME'")" \
    || die "cannot list the databases"
  echo "${state:-missing}"
}

# Creates the game database afresh from db/schema and db/seed. Until the last file is in,
# the database's comment marks it unfinished, so that setup loads it again.
load() {
  start_instance durable
  say "loading schema and seed into '$QAX_DB_NAME'"
  client -e "DROP DATABASE IF EXISTS \`$QAX_DB_NAME\`;
             CREATE DATABASE \`$QAX_DB_NAME\` CHARACTER SET utf8mb4 COMMENT '$LOADING';"
  local f
  for f in "$QAX_ROOT"/db/schema/*.sql "$QAX_ROOT"/db/seed/*.sql; do
    [ -e "$f" ] || continue
    client "$QAX_DB_NAME" <"$f" || die "loading $f failed"
  done
  client -e "ALTER DATABASE \`$QAX_DB_NAME\` COMMENT 'qax: schema and seed loaded $(date -u '+%Y-%m-%d %H:%M:%S')'"
}

# Loads the game database only when it is missing or its load did not finish.
setup() {
  start_instance durable
  case "$(game_db_state)" in
    loaded) say "keeping the game database '$QAX_DB_NAME' (scripts/db.sh reset wipes it)" ;;
    loading) say "the last load of '$QAX_DB_NAME' did not finish"; load ;;
    *) load ;;
  esac
}

case "${1:-}" in
  start) start_instance durable ;;
  start-test) start_instance test ;;
  stop) stop ;;
  setup) setup ;;
  load) load ;;
  reset) stop; rm -rf "$QAX_DB_DIR"; load ;;
  status) if running || answers_tcp; then
            running || echo "running (another instance on port $QAX_DB_PORT)"
            if durable; then echo "durable instance"; else echo "test instance (commits not flushed)"; fi
            client -e 'SELECT VERSION()'
          else echo "not running"; exit 1; fi ;;
  sql) shift; client "$@" ;;
  *) echo "usage: $0 start|start-test|stop|setup|load|reset|status|sql [args]" >&2; exit 2 ;;
esac
