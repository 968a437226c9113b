#!/usr/bin/env bash
# The run command: installs what is missing, builds, starts the private MariaDB
# with schema and seed loaded.
set -euo pipefail
. "$(dirname "$0")/common.sh"

"$QAX_ROOT/scripts/install-deps.sh"
"$QAX_ROOT/scripts/build.sh" release
"$QAX_ROOT/scripts/db.sh" load
say "MariaDB is running on 127.0.0.1:$QAX_DB_PORT (database '$QAX_DB_NAME'); stop it with scripts/db.sh stop"
