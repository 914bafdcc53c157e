#!/usr/bin/env bash
# Installs what is missing, builds and runs every test. Besides the plain build it runs
# the tests labelled "threads" under ThreadSanitizer, the whole suite under Address- and
# UndefinedBehaviorSanitizer, and each fuzz target under libFuzzer for a bounded time.
#   --quick          plain build only (local work; CI always runs everything)
#   FUZZ_SECONDS=N   time per fuzz target (default 20)
set -euo pipefail
cd "$(dirname "$0")"
quick=0
[ "${1:-}" = "--quick" ] && quick=1
scripts/install-deps
export CCACHE_DIR=${CCACHE_DIR:-$PWD/.ccache}
jobs=$(nproc)
start=$(date +%s)

step() { echo "== $* ($(( $(date +%s) - start ))s)"; }

step "plain build"
scripts/build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build --output-on-failure -j "$jobs"

if [ "$quick" -eq 0 ]; then
  step "ThreadSanitizer build"
  scripts/build build-tsan --target kvx_threads_tests -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
    -DKVX_SANITIZE=thread -DKVX_BUILD_BENCH=OFF -DKVX_BUILD_FUZZ=OFF
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads

  step "Address/UndefinedBehaviorSanitizer build"
  scripts/build build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
    -DKVX_SANITIZE=address,undefined -DKVX_BUILD_BENCH=OFF
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1" \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"

  step "fuzz targets"
  CC=clang CXX=clang++ scripts/build build-fuzz --target kvx_fuzz_targets -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="-O1 -g" -DKVX_SANITIZE=address,undefined -DKVX_FUZZ_ENGINE=ON \
    -DKVX_BUILD_TESTS=OFF -DKVX_BUILD_BENCH=OFF
  seconds=${FUZZ_SECONDS:-20}
  while read -r target; do
    [ -n "$target" ] || continue
    corpus=build-fuzz/fuzz-corpus/$target
    mkdir -p "$corpus"
    echo "-- $target (${seconds}s)"
    build-fuzz/fuzz/"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=0 "$corpus" build-fuzz/fuzz-seeds/"$target" 2>build-fuzz/"$target".log \
      || { tail -n 60 build-fuzz/"$target".log; exit 1; }
  done < build-fuzz/fuzz-targets.txt
fi
step "all tests passed"
