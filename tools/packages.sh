# Debian packages the project needs, and a function that installs the missing ones.
# Sourced by tools/setup.sh and tools/test.sh.

# To build the plug-in.
TROVEK_BUILD_PACKAGES=(cmake g++ make pkg-config juce-modules-source-data libpng-dev zlib1g-dev
                       libx11-dev)
# To build and run the tests and benchmarks.
TROVEK_TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev libxtst-dev xvfb xauth)
# Each for one step of tools/test.sh only: the libFuzzer build, the JUCE console host (JUCE's
# CMake package and VST 3 hosting; it pulls in about 140 packages), and Ardour's VST 3 scanner
# with its headless Lua session tool.
TROVEK_FUZZ_PACKAGES=(clang-14 clang libclang-rt-14-dev)
TROVEK_JUCE_PACKAGES=(juce-modules-source juce-tools)
TROVEK_ARDOUR_PACKAGES=(ardour)
# To draw the README's response figures (tools/response/make_figures.sh); not for building or
# testing.
TROVEK_FIGURE_PACKAGES=(python3-matplotlib python3-numpy python3-pil)

# install_packages NAME...: installs those not yet installed, through apt-get (with sudo when
# not root). Does nothing when all are there.
install_packages()
{
  local missing=()
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ "${#missing[@]}" -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing: ${missing[*]}"
  apt_waiting_for_lock "${sudo[@]}" apt-get update -qq
  apt_waiting_for_lock "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    --no-install-recommends "${missing[@]}"
}

# apt_waiting_for_lock COMMAND...: runs the apt command; while it fails because another apt or
# dpkg holds the package manager's lock (on a fresh machine, often the unattended upgrades
# right after boot), says so and tries again, for up to TROVEK_APT_LOCK_WAIT seconds (default
# 1800). Any other failure ends it at once with the command's status.
apt_waiting_for_lock()
{
  local waited=0
  local limit=${TROVEK_APT_LOCK_WAIT:-1800}
  local log
  log=$(mktemp)
  while true; do
    local status=0
    "$@" >"$log" 2>&1 || status=$?
    if [ "$status" -eq 0 ]; then
      grep -v '^debconf: ' "$log" | grep -E '^(E|W):' >&2 || true
      rm -f "$log"
      return 0
    fi
    if ! grep -qE 'Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock directory|is another process using it' "$log" || [ "$waited" -ge "$limit" ]; then
      cat "$log" >&2
      rm -f "$log"
      return "$status"
    fi
    [ "$waited" -eq 0 ] && echo "Waiting for the package manager: another apt or dpkg holds its lock..."
    sleep 5
    waited=$((waited + 5))
  done
}
