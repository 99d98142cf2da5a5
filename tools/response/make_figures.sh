#!/usr/bin/env bash
# Draws the band response figures of a built bundle: trovek_response measures the bundle through
# the project's test host, plot_response.py draws OUT_DIR/response-{low,mid,high}.png. Builds
# nothing: the measuring program is the one the build made beside the bundle
# (BUILD/tools/trovek_response for BUILD/TROVEK.vst3), or the one $TROVEK_RESPONSE names.
#
#   tools/response/make_figures.sh build/plain/TROVEK.vst3 docs
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 BUNDLE OUT_DIR" >&2
  exit 2
fi
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$root/tools/packages.sh"
install_packages "${TROVEK_FIGURE_PACKAGES[@]}"

bundle=$(cd "$1" && pwd)
out=$2
measure=${TROVEK_RESPONSE:-$(dirname "$bundle")/tools/trovek_response}
if [ ! -x "$measure" ]; then
  echo "$measure: not found; build the trovek_response target (or name it in TROVEK_RESPONSE)" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$measure" "$bundle" "$work/response.csv"
mkdir -p "$out"
/usr/bin/python3 "$root/tools/response/plot_response.py" "$work/response.csv" "$out"
