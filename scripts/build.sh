#!/usr/bin/env bash
# Configures and builds one configuration: build.sh [release|asan|fuzz]
set -euo pipefail
. "$(dirname "$0")/common.sh"

kind="${1:-release}"
case "$kind" in
  release) dir="$QAX_ROOT/build"; args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan) dir="$QAX_ROOT/build-asan"; args=(-DCMAKE_BUILD_TYPE=Debug -DQAX_SANITIZE=ON -DQAX_BENCH=OFF) ;;
  fuzz) dir="$QAX_ROOT/build-fuzz"
        args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
              -DQAX_FUZZ=ON -DQAX_TESTS=OFF -DQAX_BENCH=OFF) ;;
  *) die "unknown build kind '$kind'" ;;
esac
args+=(-DCMAKE_INSTALL_PREFIX="$QAX_ROOT/dist" -DQAX_TEST_DB_PORT="$QAX_DB_PORT"
       -DQAX_TEST_DB_USER="$QAX_DB_USER" -DQAX_TEST_DB_PASS="$QAX_DB_PASS")

say "building ($kind) in $dir"
cmake -S "$QAX_ROOT" -B "$dir" "${args[@]}" >/dev/null
cmake --build "$dir" -j "$QAX_JOBS"
