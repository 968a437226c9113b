#!/usr/bin/env bash
# Loads db/schema and db/seed into a scratch database and runs every check in db/check/*.sql against it.
#
# A check is a line "-- @ label" (a query: its rows are counted) or "-- ! label" (a statement: its
# affected rows are counted), followed by SQL that ends with ";" at the end of a line. "[expect=N]" after
# the label turns any other count into a failure. A check fails when the SQL fails, when a query column
# has a type the server's row converter refuses (DECIMAL, DATE, DATETIME, NULL, ENUM, ...), or when an
# expected count differs. Queries without an expected count that return no rows are listed at the end;
# they do not fail the run.
# Files run in name order, checks in file order, all on one scratch database that is dropped at the end.
set -euo pipefail
. "$(dirname "$0")/common.sh"

DBSH="$QAX_ROOT/scripts/db.sh"
SCRATCH="qax_check_$(date +%s)_$$_$RANDOM"

"$DBSH" status >/dev/null 2>&1 || "$DBSH" start

cleanup() { "$DBSH" sql -e "DROP DATABASE IF EXISTS \`$SCRATCH\`" >/dev/null 2>&1 || true; }
trap cleanup EXIT

say "loading schema and seed into scratch database '$SCRATCH'"
"$DBSH" sql -e "CREATE DATABASE \`$SCRATCH\` CHARACTER SET utf8mb4"
for f in "$QAX_ROOT"/db/schema/*.sql "$QAX_ROOT"/db/seed/*.sql; do
  [ -e "$f" ] || continue
  "$DBSH" sql "$SCRATCH" <"$f" || die "loading $f failed"
done

# Row totals of the seed, for the record.
say "$("$DBSH" sql -N "$SCRATCH" -e "SELECT COUNT(*) FROM information_schema.TABLES
  WHERE TABLE_SCHEMA = DATABASE() AND TABLE_TYPE = 'BASE TABLE'") tables"
seed_rows=0
for t in $("$DBSH" sql -N "$SCRATCH" -e "SELECT TABLE_NAME FROM information_schema.TABLES
             WHERE TABLE_SCHEMA = DATABASE() AND TABLE_TYPE = 'BASE TABLE'"); do
  seed_rows=$((seed_rows + $("$DBSH" sql -N "$SCRATCH" -e "SELECT COUNT(*) FROM \`$t\`")))
done
say "$seed_rows seed rows"

# Types of the MySQL client that the row converter maps to DBTYPE_ERROR (TIMESTAMP is accepted by the
# type check but cannot be converted to a value, so it is refused here as well).
BAD_TYPES=" DECIMAL NEWDECIMAL NULL DATE TIME DATETIME YEAR NEWDATE VARCHAR ENUM SET GEOMETRY TIMESTAMP "

passed=0; failed=0; total=0
empty=(); failures=()

# run_check KIND LABEL EXPECT SQL
run_check() {
  local kind="$1" label="$2" expect="$3" sql="$4" counter out rc count
  total=$((total + 1))
  if [ "$kind" = "@" ]; then counter="SELECT FOUND_ROWS() AS qax_check_count;"
  else counter="SELECT ROW_COUNT() AS qax_check_count;"; fi
  set +e
  out="$(printf '%s\n%s\n' "$sql" "$counter" | "$DBSH" sql --column-type-info -t "$SCRATCH" 2>&1)"
  rc=$?
  set -e
  if [ $rc -ne 0 ]; then
    failed=$((failed + 1)); failures+=("$label: $(printf '%s\n' "$out" | awk '/ERROR/ && !e { e = $0 } { l = $0 } END { print (e ? e : l) }')")
    printf 'FAIL  %s\n' "$label"; return
  fi
  # Column types of the check's own result (every field before the counter's field).
  local bad
  bad="$(printf '%s\n' "$out" | awk -v bad="$BAD_TYPES" '
    /^Field +[0-9]+: +`/ { name = $0; sub(/^Field +[0-9]+: +`/, "", name); sub(/`$/, "", name) }
    /^Type: +/ { if (name != "qax_check_count" && index(bad, " " $2 " ")) printf "%s %s; ", name, $2 }')"
  count="$(printf '%s\n' "$out" | awk '/^\| *qax_check_count *\|/ { getline; getline; gsub(/[| ]/, ""); print; exit }')"
  if [ -n "$bad" ]; then
    failed=$((failed + 1)); failures+=("$label: column types the converter refuses: $bad")
    printf 'FAIL  %s\n' "$label"; return
  fi
  if [ -n "$expect" ] && [ "$count" != "$expect" ]; then
    # A query's first rows say what it found.
    local found=""
    [ "$kind" = "@" ] && found="$(printf '%s\n' "$sql" | "$DBSH" sql -N "$SCRATCH" 2>/dev/null | head -5 | tr '\t' ' ' |
                                  paste -sd ';' - | sed 's/;/; /g')"
    failed=$((failed + 1)); failures+=("$label: expected $expect, got $count${found:+: $found}")
    printf 'FAIL  %s\n' "$label"; return
  fi
  passed=$((passed + 1))
  if [ "$kind" = "@" ]; then
    printf 'ok    %-66s %s rows\n' "$label" "$count"
    # an expected empty result is no finding
    [ "$count" = "0" ] && [ -z "$expect" ] && empty+=("$label")
  else
    printf 'ok    %-66s %s affected\n' "$label" "$count"
  fi
  return 0
}

for f in "$QAX_ROOT"/db/check/*.sql; do
  [ -e "$f" ] || continue
  say "$(basename "$f")"
  kind=""; label=""; expect=""; sql=""
  while IFS= read -r line || [ -n "$line" ]; do
    if [[ "$line" =~ ^--\ ([@!])\ (.*)$ ]]; then
      kind="${BASH_REMATCH[1]}"; label="${BASH_REMATCH[2]}"; expect=""; sql=""
      if [[ "$label" =~ ^(.*[^ ])\ +\[expect=([0-9-]+)\]$ ]]; then
        label="${BASH_REMATCH[1]}"; expect="${BASH_REMATCH[2]}"
      fi
      continue
    fi
    [ -n "$kind" ] || continue
    sql+="$line"$'\n'
    if [[ "$line" =~ \;[[:space:]]*$ ]]; then
      run_check "$kind" "$label" "$expect" "$sql"
      kind=""; label=""; expect=""; sql=""
    fi
  done <"$f"
  [ -z "$kind" ] || die "$(basename "$f"): check '$label' has no closing ';'"
done

echo
if [ ${#empty[@]} -gt 0 ]; then
  say "queries that return no rows from the seed (${#empty[@]}):"
  printf '  %s\n' "${empty[@]}"
fi
if [ ${#failures[@]} -gt 0 ]; then
  say "failures:"
  printf '  %s\n' "${failures[@]}"
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
