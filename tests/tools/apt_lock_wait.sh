#!/usr/bin/env bash
# tools/packages.sh waits while another apt or dpkg holds the package manager's lock, and gives
# up at once on any other failure. A stand-in apt-get on PATH plays the busy package manager.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$root/tools/packages.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/apt-get" <<'STUB'
#!/usr/bin/env bash
# Fails with the lock message for the first $BUSY_CALLS calls, then answers $FINAL_STATUS.
calls=$(( $(cat "$COUNTER" 2>/dev/null || echo 0) + 1 ))
echo "$calls" >"$COUNTER"
if [ "$calls" -le "$BUSY_CALLS" ]; then
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (unattended-upgr)" >&2
  echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
  exit 100
fi
[ "$FINAL_STATUS" -eq 0 ] || echo "E: Unable to locate package no-such-package" >&2
exit "$FINAL_STATUS"
STUB
chmod +x "$work/apt-get"
export PATH="$work:$PATH" COUNTER="$work/calls"
sleep() { :; } # the waits take no time here

failures=0
check() # name expected-status expected-calls busy-calls final-status [lock-wait]
{
  local name=$1 want_status=$2 want_calls=$3
  export BUSY_CALLS=$4 FINAL_STATUS=$5
  rm -f "$COUNTER"
  local status=0
  TROVEK_APT_LOCK_WAIT=${6:-1800} apt_waiting_for_lock apt-get install -y something \
    >"$work/out" 2>&1 || status=$?
  local calls
  calls=$(cat "$COUNTER")
  if [ "$status" -ne "$want_status" ] || [ "$calls" -ne "$want_calls" ]; then
    echo "FAIL $name: status $status (wanted $want_status), $calls calls (wanted $want_calls)"
    cat "$work/out"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

check "a free lock installs at once" 0 1 0 0
check "a held lock is waited for" 0 4 3 0
grep -q "Waiting for the package manager" "$work/out" || {
  echo "FAIL the wait is not announced"; failures=$((failures + 1)); }
check "another failure ends at once" 100 1 0 100
check "a failure after the wait is reported" 100 3 2 100
check "the wait has a limit" 100 3 99 0 10

[ "$failures" -eq 0 ]
