#!/usr/bin/env bash
# The test command: installs what is missing, builds the plain and the
# sanitizer configuration, checks the include lines against the libraries'
# direction, starts a private MariaDB test instance, checks schema and seed,
# runs every test and fuzzes the marshal reader for a bounded time.
set -euo pipefail
. "$(dirname "$0")/common.sh"

"$QAX_ROOT/scripts/install-deps.sh"
"$QAX_ROOT/scripts/build.sh" release
"$QAX_ROOT/scripts/build.sh" asan
"$QAX_ROOT/scripts/build.sh" fuzz

status=0
say "checking include lines against the libraries' direction"
python3 "$QAX_ROOT/scripts/check-includes.py" "$QAX_ROOT/build/layers.txt" "$QAX_ROOT" || status=1

started=0
if ! "$QAX_ROOT/scripts/db.sh" status >/dev/null 2>&1; then started=1; fi
# A test instance of its own when none runs (a durable one already running is used as it is).
"$QAX_ROOT/scripts/db.sh" start-test
[ $started -eq 1 ] && trap '"$QAX_ROOT/scripts/db.sh" stop' EXIT

# The fuzzer takes one core for a bounded time; it runs beside the tests.
fuzzlog="$QAX_ROOT/build-fuzz/fuzz-run.log"
QAX_FUZZ_BUILT=1 "$QAX_ROOT/scripts/fuzz.sh" >"$fuzzlog" 2>&1 &
fuzzpid=$!

say "checking schema, seed and the SQL the server runs"
"$QAX_ROOT/scripts/check-schema.sh" || status=1
for dir in build build-asan; do
  say "running tests in $dir"
  (cd "$QAX_ROOT/$dir" && ctest -j "$QAX_JOBS" --output-on-failure --timeout 300) || status=1
done
fuzzstatus=0
wait "$fuzzpid" || fuzzstatus=1
cat "$fuzzlog"
[ $fuzzstatus -eq 0 ] || status=1
[ $status -eq 0 ] && say "all tests passed" || say "tests failed"
exit $status
