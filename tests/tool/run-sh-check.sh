#!/usr/bin/env bash
# tests/tool/run-sh-check.sh SOURCE_DIR BUILD_DIR - the run_sh_clean_build
# test: ./run.sh --format json from an empty build folder must print nothing
# but the command's JSON states on stdout, one per line.
set -euo pipefail
src=$1 build=$2
rm -rf "$build"
mkdir -p "$build"
# Within ctest the machine is shared with the other tests.
INTFVLAN_BUILD_DIR="$build/tree" INTFVLAN_JOBS=${INTFVLAN_JOBS:-4} \
  "$src/run.sh" --format json >"$build/stdout" 2>"$build/stderr" || {
  echo "run.sh failed:" >&2
  cat "$build/stderr" >&2
  exit 1
}
python3 - "$build/stdout" <<'PY'
import json, sys
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
if not lines:
    sys.exit("run.sh printed nothing on stdout")
for number, line in enumerate(lines, 1):
    try:
        json.loads(line)
    except ValueError as e:
        sys.exit(f"stdout line {number} is not JSON ({e}): {line[:200]}")
print(f"{len(lines)} JSON lines")
PY
