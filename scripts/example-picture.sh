#!/usr/bin/env bash
# Draws docs/command.md's picture of the built-in example: the single-VLAN
# flavour after its first change (Ethernet2 waiting for VLAN 100, which
# Ethernet1 holds), rendered by graphviz's dot into docs/intfvlan-example.svg.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/setup.sh

intfvlan_setup
command -v dot >/dev/null || { echo "graphviz's dot is missing: apt-get install graphviz" >&2; exit 1; }
intfvlan_configure build "$INTFVLAN_BUILD_TYPE" -DINTFVLAN_TOOLS=ON >/dev/null
intfvlan_build build --target intfvlan >/dev/null

mkdir -p docs
# One graph per printed state; the first is the state after change 1.
build/tools/intfvlan run --flavour single --format dot --at 1 | dot -Tsvg -o docs/intfvlan-example.svg
echo "wrote docs/intfvlan-example.svg"
