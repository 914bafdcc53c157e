#!/usr/bin/env bash
# Installs what is missing, builds and runs every test, each once. The plain build makes
# the programs, samples and benchmarks, runs the tests labelled "java", "valgrind" and
# "plain", and the tests labelled "gui", which open windows, under one Xvfb (with the
# screen that the memory window system has). The tests labelled "threads" run under
# ThreadSanitizer only; that build, and scripts/check-portable (the renderer's sources
# compiled for a processor without SSE), run beside the window tests, which keep one
# processor busy. clang then builds everything else once more under Address- and
# UndefinedBehaviorSanitizer with libFuzzer's instrumentation: that build runs every other
# test, then every fuzz target over its seed corpus and on for a bounded time, as many at
# once as there are processors. All three builds compile the libraries' and tests' sources
# eight to a unit (KVX_UNITY_BUILD), parsing their headers once a unit.
#   --quick          the plain build only, every test in it (local work; CI always runs
#                    everything)
#   FUZZ_SECONDS=N   time per fuzz target (default: 20 on 8 processors, scaled down with
#                    fewer so the stage takes the same time; at least 5)
set -euo pipefail
cd "$(dirname "$0")"
quick=0
[ "${1:-}" = "--quick" ] && quick=1
scripts/install-deps
export CCACHE_DIR=${CCACHE_DIR:-$PWD/.ccache}
# A CI run starts from a clean clone: its three builds use different compilers and flags,
# so a cache could never hit, and filling it only costs time.
if [ "${CI:-}" = true ]; then export CCACHE_DISABLE=1; fi
jobs=$(nproc)
start=$(date +%s)

step() { echo "== $* ($(( $(date +%s) - start ))s)"; }

# Every build fails on a compiler warning, so none comes back once mended.
werror=-DKVX_WERROR=ON

step "plain build"
# A full run builds here only what this stage runs (the programs, samples, benchmarks and
# the window tests: kvx_window_suite); every test without a window runs once, in the
# sanitizer build below. --quick builds and runs everything here.
plain_target=()
[ "$quick" -eq 0 ] && plain_target=(--target kvx_window_suite)
scripts/build build "${plain_target[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVX_UNITY_BUILD=ON -DKVX_BUILD_FUZZ=ON "$werror"
# From here on, at a lower priority, the renderer's sources are compiled for a processor
# without SSE (syntax only) and the ThreadSanitizer build runs, beside the plain build's
# tests: they take the processor time those leave (the window tests keep one processor
# busy, the others often wait on a virtual machine or on the programs they start). Nothing
# in a test is timed, so the tests only finish sooner.
tsan_build() {
  scripts/build build-tsan --target kvx_threads_tests -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DKVX_SANITIZE=thread -DKVX_BUILD_BENCH=OFF -DKVX_BUILD_FUZZ=OFF -DKVX_UNITY_BUILD=ON "$werror"
}
beside=
if [ "$quick" -eq 1 ]; then
  ctest --test-dir build --output-on-failure -j "$jobs" -LE gui
else
  # A process group of its own (set -m), so that a run ending early ends it too.
  set -m
  (
    renice -n 10 -p "$BASHPID" >/dev/null
    scripts/check-portable >build/check-portable.log 2>&1 || exit 1
    renice -n 15 -p "$BASHPID" >/dev/null
    tsan_build >build/tsan-build.log 2>&1 || exit 2
  ) &
  beside=$!
  set +m
  trap 'kill -- -"$beside" 2>/dev/null || true' EXIT
  step "tests on a Java virtual machine, under valgrind, and of the programs' conventions"
  # The first two exist only in this build; the conventions are the same in every build,
  # and programs start quickest in this one.
  ctest --test-dir build --output-on-failure -j "$jobs" -L '^(java|valgrind|plain)$' -LE gui
fi
step "window tests"
# One display for all window tests, so one at a time: the clipboard, focus and pointer
# are the display's, and a test running beside another would see its changes.
xvfb-run -a -s "-screen 0 1024x768x24" \
  ctest --test-dir build --output-on-failure -j 1 -L gui

if [ "$quick" -eq 0 ]; then
  step "portable renderer sources (aarch64, syntax only) and ThreadSanitizer build, finishing"
  status=0
  wait "$beside" || status=$?
  cat build/check-portable.log
  if [ "$status" -ne 0 ]; then
    [ "$status" -eq 2 ] && cat build/tsan-build.log
    exit 1
  fi
  tail -n 1 build/tsan-build.log

  step "ThreadSanitizer tests"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads

  step "Address/UndefinedBehaviorSanitizer build with libFuzzer"
  # Set before the build: it runs the seed generators, which are instrumented too.
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1"
  export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
  # Only what this stage runs: the window tests' binaries are left out (kvx_headless_suite).
  CC=clang CXX=clang++ scripts/build build-asan --target kvx_headless_suite -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" -DKVX_SANITIZE=address,undefined -DKVX_FUZZ_ENGINE=ON \
    -DKVX_BUILD_BENCH=OFF -DKVX_UNITY_BUILD=ON -DKVX_BUILD_FUZZ=ON "$werror"
  # Each test runs in one stage: one that only the plain build has must be one that the
  # plain stage ran,
  tests() { ctest --test-dir "$@" -N | sed -n 's/^ *Test *#[0-9]*: //p' | sort; }
  # and a "threads" test one that the ThreadSanitizer build has too.
  unrun=$({
    comm -23 <(tests build) <(tests build-asan) | grep -vxF -f <(tests build -L '^(gui|java|valgrind|plain)$') || true
    comm -23 <(tests build-asan -L threads) <(tests build-tsan -L threads)
  })
  if [ -n "$unrun" ]; then
    echo "tests that no stage runs (only the plain build has them, without a label that it runs, or a \"threads\" test that the ThreadSanitizer build lacks):" $unrun >&2
    exit 1
  fi
  step "tests without a window, under the sanitizers"
  # The "threads" tests ran under ThreadSanitizer, the "plain" ones in the plain build; the
  # "fuzz" ones (each target over its seed corpus) are the first thing each fuzz target
  # does in the next stage, so they run there.
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE '^(gui|threads|plain|fuzz)$'

  # Every target runs; with fewer processors each runs for less, so a small machine's stage
  # takes as long as an 8-processor one's (20 s x 84 targets / 8 at a time).
  seconds=$(( 20 * jobs / 8 ))
  [ "$seconds" -gt 20 ] && seconds=20
  [ "$seconds" -lt 5 ] && seconds=5
  seconds=${FUZZ_SECONDS:-$seconds}
  step "fuzz targets (${seconds}s each)"
  # A target first runs every input of its seed corpus (and of its corpus from earlier
  # runs), however long that takes, then fuzzes until its time is up.
  # One input taking over 25 s fails its target: a fault even with every processor
  # running a target, while an input that takes a few seconds alone (a large image's
  # allocation under the sanitizers) does not fail on a loaded machine.
  fuzz_one() {
    local target=$1 seconds=$2 corpus=build-asan/fuzz-corpus/$1
    # Crashing and slow inputs are kept beside the build, never in the source tree.
    local artifacts=build-asan/fuzz-artifacts/$1/
    mkdir -p "$corpus" "$artifacts"
    if build-asan/fuzz/"$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
        -print_final_stats=0 -artifact_prefix="$artifacts" \
        "$corpus" build-asan/fuzz-seeds/"$target" \
        >build-asan/"$target".log 2>&1; then
      echo "-- $target: ok"
    else
      echo "-- $target: FAILED"
      tail -n 60 build-asan/"$target".log
      return 1
    fi
  }
  export -f fuzz_one
  grep -v '^$' build-asan/fuzz-targets.txt |
    xargs -P "$jobs" -I{} bash -c 'fuzz_one "$@"' _ {} "$seconds"
fi
step "all tests passed"
