# shellcheck shell=bash
# scripts/setup.sh - the set-up that run.sh and test.sh share; sourced, not run.
#
# Installs the Debian packages a script needs when any is missing, and knows
# how the build trees are configured, so that both scripts build alike and
# share build/ without reconfiguring it each time.

# What the intfvlan command needs to build: run.sh installs only these.
INTFVLAN_RUN_PACKAGES=(
  cmake ninja-build g++ pkg-config
  libcli11-dev nlohmann-json3-dev
)
# What every test, fuzz replay, benchmark and binding needs besides.
INTFVLAN_TEST_PACKAGES=(
  "${INTFVLAN_RUN_PACKAGES[@]}"
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev librapidcheck-dev
  python3 python3-dev pybind11-dev python3-pytest mypy
  graphviz valgrind python3-matplotlib
)
INTFVLAN_BUILD_TYPE=Release

intfvlan_installed() {
  local status
  status=$(dpkg -s "$1" 2>/dev/null) || return 1
  # dpkg -s also knows removed packages whose config files remain.
  grep -qx 'Status: install ok installed' <<<"$status"
}

# intfvlan_setup [run|test]: the packages of run.sh, or of everything (the
# default). Every line it writes goes to stderr, so that a script's stdout
# carries only what the script is for.
intfvlan_setup() {
  local list=INTFVLAN_TEST_PACKAGES
  [[ ${1:-test} == run ]] && list=INTFVLAN_RUN_PACKAGES
  local -n wanted=$list
  local missing=() pkg
  for pkg in "${wanted[@]}"; do
    intfvlan_installed "$pkg" || missing+=("$pkg")
  done
  ((${#missing[@]} == 0)) && return 0
  if [[ $(id -u) -ne 0 ]]; then
    echo "Missing packages: ${missing[*]}. Run as root:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing ${missing[*]}" >&2
  {
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
  } >&2
}

# intfvlan_configure DIR BUILD_TYPE [cmake args...]
intfvlan_configure() {
  local dir=$1 type=$2 arg wanted cached
  shift 2
  # CMake drops the whole cache, and with it every -D given here, when an
  # existing tree was made with another compiler; start such a tree afresh.
  for arg in "$@"; do
    [[ $arg == -DCMAKE_CXX_COMPILER=* ]] && wanted=${arg#*=}
  done
  if [[ -n ${wanted:-} && -f $dir/CMakeCache.txt ]]; then
    cached=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$dir/CMakeCache.txt")
    if [[ -n $cached && $cached != "$wanted" ]]; then
      rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
    fi
  fi
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@"
}

# Parallel jobs of builds and test runs; INTFVLAN_JOBS caps them on a shared machine.
INTFVLAN_JOBS=${INTFVLAN_JOBS:-$(nproc)}

# intfvlan_build DIR [cmake --build args...]
intfvlan_build() {
  local dir=$1
  shift
  cmake --build "$dir" -j"$INTFVLAN_JOBS" "$@"
}
