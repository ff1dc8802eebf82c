#!/usr/bin/env bash
# Installs what is missing, builds, lays out a run root and runs the phone's programs
# in the foreground until Ctrl-C, then stops them all.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"

export PHONE_BUILD=${PHONE_BUILD:-$top/build}
export PHONE_ROOT=${PHONE_ROOT:-$top/run-root}
mkdir -p "$PHONE_ROOT"/{var/run,var/log,var/lib/databases,tmp/pid,etc,mnt/nand,proc,dev}
log_dir=$PHONE_ROOT/var/log

pids=()
names=()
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
# sees the broker or a daemon vanish under it.
stop_all() {
  trap - INT TERM EXIT
  local i t
  for ((i=${#pids[@]}-1; i>=0; i--)); do
    kill -TERM "${pids[$i]}" 2>/dev/null || true
    for ((t=0; t<50; t++)); do
      kill -0 "${pids[$i]}" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "${pids[$i]}" 2>/dev/null || true
    wait "${pids[$i]}" 2>/dev/null || true
    echo "stopped ${names[$i]}"
  done
}
trap 'stop_all; exit 0' INT TERM
trap stop_all EXIT

# Each file of scripts/run.d starts one part of the system, in file-name order.
# PHONE_SKIP names parts to leave out by the name after the number (PHONE_SKIP="voip"
# leaves module 5's slot free for the frame tool).
for part in "$top"/scripts/run.d/*.sh; do
  name=$(basename "$part" .sh)
  name=${name#*-}
  if [[ " ${PHONE_SKIP:-} " == *" $name "* ]]; then
    echo "skipped $name"
    continue
  fi
  # shellcheck source=/dev/null
  . "$part"
done

echo "phone running under $PHONE_ROOT (logs in $log_dir); Ctrl-C stops it"
wait -n "${pids[@]}" || true
echo "stopping the phone"
