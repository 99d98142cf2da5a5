#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: once plainly (warnings as errors),
# once under AddressSanitizer and UndefinedBehaviorSanitizer. Window tests run on a private Xvfb
# display. Exits non-zero when anything fails.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/tools/packages.sh"

install_packages "${TROVEK_BUILD_PACKAGES[@]}" "${TROVEK_TEST_PACKAGES[@]}"
jobs=$(nproc)

# A display of our own for the editor tests, whatever the caller has.
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
export DISPLAY="$display"
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done

run_suite()
{
  local name=$1
  shift
  local build="$root/build/$name"
  echo "== $name"
  cmake -S "$root" -B "$build" -DTROVEK_WERROR=ON "$@" >/dev/null
  cmake --build "$build" -j"$jobs"
  ctest --test-dir "$build" -j"$jobs" --output-on-failure --timeout 600
}

run_suite plain -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_suite sanitized -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTROVEK_SANITIZE=ON
