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
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
}
