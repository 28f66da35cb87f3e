#!/usr/bin/env bash
# Runs every test: in a Release build with GCC (build/), in an
# AddressSanitizer and UndefinedBehaviorSanitizer build (build-asan/), and in
# a build with clang (build-clang/). Warnings are errors in all three. The
# first two include the install check, which builds the example against an
# installed copy of the library.
#
# It prints one line per build and per test suite with its result, and
# every failure in full: a failed build's whole log, a failed test's whole
# output. INTFVLAN_VERBOSE=1 prints everything as it happens instead (each
# step's own output stays in DIR/test.sh.log otherwise).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
source scripts/setup.sh

verbose=${INTFVLAN_VERBOSE:-0}

# step DIR TITLE COMMAND...: runs COMMAND, its output kept in DIR/test.sh.log
# and shown whole only when it fails.
step() {
  local dir=$1 title=$2
  shift 2
  if [[ $verbose == 1 ]]; then
    "$@"
    return
  fi
  mkdir -p "$dir"
  if "$@" >>"$dir/test.sh.log" 2>&1; then
    echo "  done    $title"
  else
    local status=$?
    echo "  FAILED  $title; its output ($dir/test.sh.log):"
    cat "$dir/test.sh.log"
    return $status
  fi
}

# run_tests DIR TITLE [ctest args...]
run_tests() {
  local dir=$1 title=$2
  shift 2
  if [[ $verbose == 1 ]]; then
    ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$INTFVLAN_JOBS" "$@"
    return
  fi
  local junit=$PWD/$dir/ctest-results.xml status=0
  rm -f "$junit"
  ctest --test-dir "$dir" --no-tests=error -j"$INTFVLAN_JOBS" --output-junit "$junit" "$@" \
    >"$dir/ctest.log" 2>&1 || status=$?
  if [[ -f $junit ]]; then
    python3 scripts/test-summary.py "$junit" "$title" || { ((status != 0)) || status=1; }
  fi
  if ((status != 0)); then
    # What the summary cannot show: ctest's own errors, the list of failures.
    echo "---- $title: ctest ended with status $status; its output ($dir/ctest.log) ends:"
    tail -n 40 "$dir/ctest.log"
  fi
  return $status
}

intfvlan_setup test
ours=(-DINTFVLAN_WERROR=ON -DINTFVLAN_TESTS=ON -DINTFVLAN_TOOLS=ON)
rm -f build/test.sh.log build-asan/test.sh.log build-clang/test.sh.log

echo "== Release build, GCC (build/)"
step build "configure" intfvlan_configure build "$INTFVLAN_BUILD_TYPE" -DCMAKE_CXX_COMPILER=g++ "${ours[@]}"
step build "build" intfvlan_build build
run_tests build "Release build, GCC"

echo "== sanitizer build (build-asan/)"
# Debug keeps the framework's assertions on under the sanitizers.
step build-asan "configure" \
  intfvlan_configure build-asan Debug -DCMAKE_CXX_COMPILER=g++ -DINTFVLAN_SANITIZE=ON "${ours[@]}"
step build-asan "build" intfvlan_build build-asan
(
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  run_tests build-asan "sanitizer build"
)

echo "== clang build (build-clang/)"
step build-clang "configure" intfvlan_configure build-clang "$INTFVLAN_BUILD_TYPE" -DCMAKE_CXX_COMPILER=clang++ "${ours[@]}"
step build-clang "build" intfvlan_build build-clang
# The GCC builds ran the tests that build or install other programs.
run_tests build-clang "clang build" -E '^(install_consumer|tsan_ptr_threads|run_sh_clean_build)$'
