#!/usr/bin/env bash
# Runs every test twice: in a normal build (build/) and in an AddressSanitizer
# and UndefinedBehaviorSanitizer build (build-asan/). Both include the install
# check, which builds the example against an installed copy of the library.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
source scripts/setup.sh

run_tests() {
  ctest --test-dir "$1" --output-on-failure --no-tests=error -j"$(nproc)"
}

intfvlan_setup

echo "== normal build (build/)"
intfvlan_configure build "$INTFVLAN_BUILD_TYPE" -DINTFVLAN_TESTS=ON -DINTFVLAN_TOOLS=ON
intfvlan_build build
run_tests build

echo "== sanitizer build (build-asan/)"
# Debug keeps the framework's assertions on under the sanitizers.
intfvlan_configure build-asan Debug -DINTFVLAN_SANITIZE=ON -DINTFVLAN_TESTS=ON -DINTFVLAN_TOOLS=ON
intfvlan_build build-asan
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_tests build-asan
