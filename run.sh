#!/usr/bin/env bash
# Builds the intfvlan command and runs it: with no arguments, on its built-in
# example; any arguments go to `intfvlan run`.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
source scripts/setup.sh

intfvlan_setup
intfvlan_configure build "$INTFVLAN_BUILD_TYPE" -DINTFVLAN_TOOLS=ON
# Only what the command needs, so that a test in progress cannot stop it.
if [[ -f tools/CMakeLists.txt ]]; then
  intfvlan_build build --target intfvlan
else
  intfvlan_build build --target intfvlanid
fi

if [[ ! -x build/tools/intfvlan ]]; then
  echo "The intfvlan command is not built yet; the libraries are in build/."
  exit 0
fi
exec build/tools/intfvlan run "$@"
