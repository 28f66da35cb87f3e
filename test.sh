#!/usr/bin/env bash
# Runs every test: in a Release build with GCC (build/), in an
# AddressSanitizer and UndefinedBehaviorSanitizer build (build-asan/), and in
# a build with clang (build-clang/). Warnings are errors in all three. The
# first two include the install check, which builds the example against an
# installed copy of the library.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
source scripts/setup.sh

run_tests() {
  ctest --test-dir "$1" --output-on-failure --no-tests=error -j"$INTFVLAN_JOBS" "${@:2}"
}

intfvlan_setup test
ours=(-DINTFVLAN_WERROR=ON -DINTFVLAN_TESTS=ON -DINTFVLAN_TOOLS=ON)

echo "== Release build, GCC (build/)"
intfvlan_configure build "$INTFVLAN_BUILD_TYPE" -DCMAKE_CXX_COMPILER=g++ "${ours[@]}"
intfvlan_build build
run_tests build

echo "== sanitizer build (build-asan/)"
# Debug keeps the framework's assertions on under the sanitizers.
intfvlan_configure build-asan Debug -DCMAKE_CXX_COMPILER=g++ -DINTFVLAN_SANITIZE=ON "${ours[@]}"
intfvlan_build build-asan
(
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  run_tests build-asan
)

echo "== clang build (build-clang/)"
intfvlan_configure build-clang "$INTFVLAN_BUILD_TYPE" -DCMAKE_CXX_COMPILER=clang++ "${ours[@]}"
intfvlan_build build-clang
# The GCC builds ran the tests that build or install other programs.
run_tests build-clang -E '^(install_consumer|tsan_ptr_threads|run_sh_clean_build)$'
