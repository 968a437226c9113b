#!/usr/bin/env bash
# scripts/check-schema.sh on a copy of the tree whose schema gains a MyISAM table and a
# table without a primary key: the check refuses both, by name, and nothing else of the
# real schema and seed (only the schema checks of db/check run).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
COPY="$(mktemp -d /tmp/qax-checkschema.XXXXXX)"
trap 'rm -rf "$COPY"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

cp -r "$ROOT/scripts" "$ROOT/db" "$COPY/"
rm "$COPY"/db/check/*.sql
cp "$ROOT/db/check/70-seed-integrity.sql" "$COPY/db/check/"
cat >"$COPY/db/schema/99-planted.sql" <<'SQL'
CREATE TABLE plantedMyisam (id INT NOT NULL PRIMARY KEY) ENGINE=MyISAM;
CREATE TABLE plantedNoKey (id INT NOT NULL, KEY id (id)) ENGINE=InnoDB;
SQL
# The running test instance, reached over TCP (no socket in the copy's data folder).
export QAX_DB_DIR="$COPY/.db"
# Never start an instance of its own in the copy: it would outlive the test.
"$COPY/scripts/db.sh" status >/dev/null 2>&1 \
  || fail "no test database answers on port ${QAX_DB_PORT:-33061} (start it with scripts/db.sh start-test)"

set +e
out="$("$COPY/scripts/check-schema.sh" 2>&1)"
rc=$?
set -e
[ $rc -ne 0 ] || fail "the check passed a MyISAM table and a table without a primary key"
grep -q "tables that are not InnoDB: expected 0, got 1: plantedMyisam MyISAM" <<<"$out" \
  || fail "the MyISAM table is not named: $out"
grep -q "tables without a primary key: expected 0, got 1: plantedNoKey" <<<"$out" \
  || fail "the table without a primary key is not named: $out"
grep -q "passed, 2 failed" <<<"$out" || fail "more than the two planted tables failed: $out"
echo "check-schema.sh: refuses a table not in InnoDB and one without a primary key"
