#!/usr/bin/env bash
# Installs what is missing, builds the plug-in and installs the TROVEK.vst3 bundle into
# ~/.vst3 (or the folder named by TROVEK_INSTALL_DIR), where Linux VST 3 hosts look for it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/tools/packages.sh"

install_packages "${TROVEK_BUILD_PACKAGES[@]}"

build="$root/build/release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTROVEK_TESTS=OFF -DTROVEK_BENCH=OFF \
      -DTROVEK_INSTALL_DIR="${TROVEK_INSTALL_DIR:-$HOME/.vst3}"
cmake --build "$build" -j"$(nproc)"
cmake --install "$build"
