#!/usr/bin/env bash
# Remakes the README's pictures of the phone's display (docs/*.png): starts the phone of
# "Try it" and its peer in a scratch run root, then takes the display idle, in the main menu,
# in a settings screen and in a call, with sim/bin/phone. Run it after ./run.sh has built the
# tree (PHONE_BUILD as for run.sh). The run takes free ports of its own unless the run's port
# settings (PHONE_REGISTRAR_PORT, PHONE_SIP_PORT ...) name them.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
export PHONE_BUILD=${PHONE_BUILD:-$top/build}
root=$(mktemp -d "${TMPDIR:-/tmp}/phone-shots.XXXXXX")
log=$root.log

# Ports nobody holds now (unless given), so that the run can sit beside another phone.
free_port() {
  local p
  for _ in $(seq 200); do
    p=$((20000 + RANDOM % 30000))
    p=$((p - p % 2))
    if ! ss -Hlnu "sport = :$p or sport = :$((p + 1))" | grep -q . &&
       ! ss -Hlnt "sport = :$p" | grep -q .; then
      echo "$p"
      return
    fi
  done
  echo "screenshots: no free port" >&2
  exit 1
}
export PHONE_REGISTRAR_PORT=${PHONE_REGISTRAR_PORT:-$(free_port)}
export PHONE_SIP_PORT=${PHONE_SIP_PORT:-$(free_port)} PHONE_RTP_PORT=${PHONE_RTP_PORT:-$(free_port)}
export PHONE_PEER_SIP_PORT=${PHONE_PEER_SIP_PORT:-$(free_port)} PHONE_PEER_RTP_PORT=${PHONE_PEER_RTP_PORT:-$(free_port)}

PHONE_ROOT=$root PHONE_REGISTRAR=local PHONE_PEER=1 PHONE_UI=xvfb setsid "$top/scripts/run-phone.sh" >"$log" 2>&1 &
run=$!
stop() {
  kill -TERM "$run" 2>/dev/null || true
  wait "$run" 2>/dev/null || true
  rm -rf "$root" "$log"
}
trap stop EXIT

phone() { PHONE_ROOT=$root "$top/sim/bin/phone" "$@"; }
# wait_for SECONDS COMMAND...: until the command succeeds, or fails the script.
wait_for() {
  local tenths=$(($1 * 10)); shift
  until "$@" >/dev/null 2>&1; do
    tenths=$((tenths - 1))
    if [ "$tenths" -le 0 ]; then
      echo "screenshots: gave up waiting for: $*" >&2
      tail -20 "$log" >&2
      exit 1
    fi
    sleep 0.1
  done
}
registered() { [ "$(phone status | grep -c 'registration done')" = 2 ]; }
talking() { phone status | grep -q 'outgoing 1002.*talking'; }
# shot NAME: the display once the last key's repaint is done.
shot() {
  sleep 1.5
  phone screenshot "$top/docs/$1.png"
  echo "docs/$1.png"
}

wait_for 180 grep -q "phone running under" "$log"
wait_for 90 registered
wait_for 60 grep -q Started "$root/var/log/quillon.out"
shot idle
phone key f1
shot menu
# The main menu's last row is Settings.
phone key up ok
shot settings
phone key back back
phone dial 1002
wait_for 60 talking
shot call
phone key f4
