#!/usr/bin/env bash
# with_xvfb.sh COMMAND [ARGUMENT...]: runs the command with DISPLAY naming an X server of its
# own, whatever display the caller has or lacks: a private Xvfb with one 1600x1200 screen at
# depth 24 (room for the editor's windows), no TCP, on a display number that the server picks
# itself, gone when the command ends. Exits with the command's status, or 1 with the reason when
# the server cannot start. A GoogleTest program asked only for its test list runs without one.
set -u

if [ "$#" -eq 0 ]; then
  echo "usage: with_xvfb.sh COMMAND [ARGUMENT...]" >&2
  exit 2
fi
for argument in "$@"; do
  if [ "$argument" = "--gtest_list_tests" ]; then
    exec "$@"
  fi
done

if ! command -v Xvfb >/dev/null 2>&1; then
  echo "with_xvfb.sh: Xvfb is not installed (Debian: xvfb); the window tests need it" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/trovek-xvfb.XXXXXX") || exit 1
xvfb_pid=
cleanup()
{
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# -displayfd: the server takes the first free display number and writes it once it accepts
# connections.
: >"$work/display"
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset 3>"$work/display" \
  >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
number=
for _ in $(seq 100); do
  number=$(head -n 1 "$work/display")
  [ -n "$number" ] && break
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then
    break
  fi
  sleep 0.1
done
if [ -z "$number" ]; then
  echo "with_xvfb.sh: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi

# No authorization entry of the caller's belongs to this server, which asks for none.
: >"$work/Xauthority"
DISPLAY=":$number" XAUTHORITY="$work/Xauthority" "$@"
