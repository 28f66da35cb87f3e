# shellcheck shell=bash
# scripts/setup.sh - the set-up that run.sh and test.sh share; sourced, not run.
#
# Installs the Debian packages the build needs when any is missing, and knows
# how the build trees are configured, so that both scripts build alike and
# share build/ without reconfiguring it each time.

INTFVLAN_PACKAGES=(
  cmake ninja-build g++ clang pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev librapidcheck-dev
  libcli11-dev nlohmann-json3-dev libclang-rt-14-dev
)
INTFVLAN_BUILD_TYPE=RelWithDebInfo

intfvlan_installed() {
  local status
  status=$(dpkg -s "$1" 2>/dev/null) || return 1
  # dpkg -s also knows removed packages whose config files remain.
  grep -qx 'Status: install ok installed' <<<"$status"
}

intfvlan_setup() {
  local missing=() pkg
  for pkg in "${INTFVLAN_PACKAGES[@]}"; do
    intfvlan_installed "$pkg" || missing+=("$pkg")
  done
  ((${#missing[@]} == 0)) && return 0
  if [[ $(id -u) -ne 0 ]]; then
    echo "Missing packages: ${missing[*]}. Run as root:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing ${missing[*]}" >&2
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# intfvlan_configure DIR BUILD_TYPE [cmake args...]
intfvlan_configure() {
  local dir=$1 type=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@"
}

# intfvlan_build DIR [cmake --build args...]
intfvlan_build() {
  local dir=$1
  shift
  cmake --build "$dir" -j"$(nproc)" "$@"
}
