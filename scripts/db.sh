#!/usr/bin/env bash
# A private MariaDB instance under the checkout: own data folder, socket and port.
#   db.sh start | stop | reset | status | load | sql [args...]
set -euo pipefail
. "$(dirname "$0")/common.sh"

PIDFILE="$QAX_DB_DIR/mysqld.pid"
DATA="$QAX_DB_DIR/data"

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

start() {
  if running; then return 0; fi
  if answers_tcp; then say "using the MariaDB already answering on port $QAX_DB_PORT"; return 0; fi
  mkdir -p "$QAX_DB_DIR"
  if [ ! -d "$DATA/mysql" ]; then
    say "initialising database folder $DATA"
    mariadb-install-db --no-defaults --datadir="$DATA" --user="$(id -un)" \
      --auth-root-authentication-method=socket --skip-test-db >"$QAX_DB_DIR/install.log" 2>&1 \
      || { tail -20 "$QAX_DB_DIR/install.log"; die "mariadb-install-db failed"; }
  fi
  say "starting MariaDB on port $QAX_DB_PORT"
  /usr/sbin/mariadbd --no-defaults --datadir="$DATA" --socket="$QAX_DB_SOCKET" \
    --port="$QAX_DB_PORT" --bind-address=127.0.0.1 --pid-file="$PIDFILE" \
    --log-error="$QAX_DB_DIR/error.log" --user="$(id -un)" \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    --innodb-buffer-pool-size=64M --max-connections=200 --skip-name-resolve >/dev/null 2>&1 &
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
}

stop() {
  running || return 0
  say "stopping MariaDB"
  local pid; pid="$(cat "$PIDFILE")"
  kill "$pid"
  for _ in $(seq 1 150); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.2; done
  kill -9 "$pid" 2>/dev/null || true
}

# Creates the game database afresh from db/schema and db/seed.
load() {
  start
  say "loading schema and seed into '$QAX_DB_NAME'"
  client -e "DROP DATABASE IF EXISTS \`$QAX_DB_NAME\`; CREATE DATABASE \`$QAX_DB_NAME\` CHARACTER SET utf8mb4;"
  local f
  for f in "$QAX_ROOT"/db/schema/*.sql "$QAX_ROOT"/db/seed/*.sql; do
    [ -e "$f" ] || continue
    client "$QAX_DB_NAME" <"$f" || die "loading $f failed"
  done
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  reset) stop; rm -rf "$QAX_DB_DIR"; start ;;
  status) if running; then client -e 'SELECT VERSION()';
          elif answers_tcp; then echo "running (another instance on port $QAX_DB_PORT)";
          else echo "not running"; exit 1; fi ;;
  load) load ;;
  sql) shift; client "$@" ;;
  *) echo "usage: $0 start|stop|reset|status|load|sql [args]" >&2; exit 2 ;;
esac
