#!/usr/bin/env bash
# TROVEK in Ardour 7 (Debian's ardour package): its VST 3 scanner indexes the bundle, then the
# headless Lua session tool runs session_roundtrip.lua on the "None (Dummy)" backend.
# Usage: run.sh BUNDLE WORK-FOLDER. Everything Ardour writes stays in WORK-FOLDER.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bundle=$(cd "$1" && pwd)
work=$2
rm -rf "$work"
mkdir -p "$work/home/.vst3"
work=$(cd "$work" && pwd)

# A home of its own: the plug-in is found in ~/.vst3, the scanner's index goes to the cache.
export HOME="$work/home" XDG_CACHE_HOME="$work/home/cache" XDG_CONFIG_HOME="$work/home/config"
export LD_LIBRARY_PATH=/usr/lib/ardour7${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
ln -s "$bundle" "$HOME/.vst3/TROVEK.vst3"

echo "-- ardour-vst3-scanner"
timeout 120 /usr/lib/ardour7/ardour-vst3-scanner -f "$HOME/.vst3/TROVEK.vst3"
index=$(find "$XDG_CACHE_HOME/ardour7/vst" -name '*.v3i' | head -n 1)
[ -n "$index" ] || { echo "FAIL  the scanner wrote no index"; exit 1; }
status=0
expect()
{
  if grep -q -- "$1" "$index"; then
    echo "ok    index holds $1"
  else
    echo "FAIL  index lacks $1"
    status=1
  fi
}
expect 'uid="F2AEE70D00DE4F4E4376776B54525631"'
expect 'name="TROVEK"'
expect 'vendor="CindervaleWorks"'
expect 'category="Fx|EQ"'
expect 'version="1.1.0"'
expect 'n_inputs="2" n_outputs="2"'
expect 'n_midi_inputs="0" n_midi_outputs="0"'

echo "-- ardour7-lua session_roundtrip.lua"
TROVEK_ARDOUR_WORK="$work" timeout 300 /usr/bin/ardour7-lua "$here/session_roundtrip.lua" \
  </dev/null || status=1
exit $status
