#!/usr/bin/env bash
# Lays out a run root and runs the phone's programs (already built) in the foreground until
# Ctrl-C or SIGTERM, then stops them all. ./run.sh installs and builds first; tests and the
# peer phone of PHONE_PEER=1 start this directly.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

export PHONE_BUILD=${PHONE_BUILD:-$top/build}
export PHONE_ROOT=${PHONE_ROOT:-$top/run-root}
mkdir -p "$PHONE_ROOT"/{var/run,var/log,var/lib/databases,tmp/pid,etc,mnt/nand,proc,dev}
PHONE_ROOT=$(cd "$PHONE_ROOT" && pwd)
log_dir=$PHONE_ROOT/var/log

pids=()
names=()
# How long (tenths of a second) stop_all waits for a program by name before SIGKILL; 5 s
# unless a part sets more (a program that stops programs of its own).
declare -A stop_tenths=()
# Programs started in a session of their own whose whole process group is swept with SIGKILL
# once they have stopped (or were killed): children of a program killed before it could stop
# them would otherwise outlive the run.
declare -A stop_group=()
# Each log file keeps at most this many bytes before it moves to NAME.out.1.
log_max=${PHONE_LOG_MAX:-10000000}

# start_program NAME COMMAND...: runs one program in the background, its output in var/log/NAME.out.
start_program() {
  local name=$1; shift
  "$@" > >(exec "$top/scripts/capped-log.sh" "$log_dir/$name.out" "$log_max") 2>&1 &
  pids+=($!)
  names+=("$name")
  echo "started $name (pid $!)"
}

# Stops the programs in reverse start order, each before the next, so that no program
# sees the broker or a daemon vanish under it. Further signals are ignored meanwhile: a
# second Ctrl-C or TERM must not leave the programs not yet stopped behind.
stop_all() {
  trap '' INT TERM
  trap - EXIT
  local i t limit
  for ((i=${#pids[@]}-1; i>=0; i--)); do
    kill -TERM "${pids[$i]}" 2>/dev/null || true
    limit=${stop_tenths[${names[$i]}]:-50}
    for ((t=0; t<limit; t++)); do
      kill -0 "${pids[$i]}" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "${pids[$i]}" 2>/dev/null || true
    wait "${pids[$i]}" 2>/dev/null || true
    [ -z "${stop_group[${names[$i]}]:-}" ] || kill -KILL -- "-${pids[$i]}" 2>/dev/null || true
    echo "stopped ${names[$i]}"
  done
}
trap 'stop_all; exit 0' INT TERM
trap stop_all EXIT

# Each file of scripts/run.d starts one part of the system, in file-name order, by the name
# after the number. PHONE_SKIP names parts to leave out (PHONE_SKIP="voip" leaves module 5's
# slot free for the frame tool); PHONE_ONLY, when set, names the only parts to start.
for part in "$top"/scripts/run.d/*.sh; do
  name=$(basename "$part" .sh)
  name=${name#*-}
  if [[ " ${PHONE_SKIP:-} " == *" $name "* ]] ||
     [[ -n "${PHONE_ONLY:-}" && " $PHONE_ONLY " != *" $name "* ]]; then
    echo "skipped $name"
    continue
  fi
  # shellcheck source=/dev/null
  . "$part"
done

echo "phone running under $PHONE_ROOT (logs in $log_dir); Ctrl-C stops it"
wait -n "${pids[@]}" || true
echo "stopping the phone"
