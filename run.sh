#!/usr/bin/env bash
# Builds the intfvlan command and runs it: with no arguments, on its built-in
# example; any arguments go to `intfvlan run`. Stdout carries only the
# command's output; the build's goes to a log whose path is said on failure.
# INTFVLAN_BUILD_DIR names another build folder than build/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
source scripts/setup.sh

intfvlan_setup run
build=${INTFVLAN_BUILD_DIR:-build}
mkdir -p "$build"
log="$build/run.sh.log"
{
  # A folder test.sh configured keeps its configuration (tests and all).
  if [[ ! -f $build/CMakeCache.txt ]]; then
    intfvlan_configure "$build" "$INTFVLAN_BUILD_TYPE" -DCMAKE_CXX_COMPILER=g++ -DINTFVLAN_TOOLS=ON -DINTFVLAN_TESTS=OFF
  fi
  # Only what the command needs, so that a test in progress cannot stop it.
  intfvlan_build "$build" --target intfvlan
} >"$log" 2>&1 || {
  echo "run.sh: the build failed; the last lines of $log:" >&2
  tail -n 20 "$log" >&2
  exit 1
}
exec "$build/tools/intfvlan" run "$@"
