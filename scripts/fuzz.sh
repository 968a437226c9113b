#!/usr/bin/env bash
# Builds the fuzz targets (build-fuzz, clang-14) and runs the unmarshal fuzzer for a
# bounded time; fails on any crash, leak or hang. QAX_FUZZ_SECONDS sets the time (60);
# QAX_FUZZ_BUILT=1 skips the build (the test command builds the tree first).
set -euo pipefail
. "$(dirname "$0")/common.sh"

[ "${QAX_FUZZ_BUILT:-0}" = 1 ] || "$QAX_ROOT/scripts/build.sh" fuzz
dir="$QAX_ROOT/build-fuzz"
work="$dir/fuzz-work/unmarshal"
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
"$dir/tests/fuzz/make_unmarshal_corpus" "$work/corpus"
# The hostile frames (tests/support/HostileFrames.h), kept as files.
cp "$QAX_ROOT"/tests/fuzz/corpus/* "$work/corpus/"

seconds="${QAX_FUZZ_SECONDS:-60}"
say "fuzzing the unmarshal reader for ${seconds}s"
if ! "$dir/tests/fuzz/unmarshal_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -detect_leaks=1 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
    "$work/corpus" 2>"$work/fuzz.log"; then
  tail -60 "$work/fuzz.log"
  die "the unmarshal fuzzer found a problem (inputs in $work/artifacts)"
fi
grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$work/fuzz.log" || true
say "fuzzing passed"
