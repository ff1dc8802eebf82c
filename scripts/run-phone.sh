#!/usr/bin/env bash
# Lays out a run root and runs the phone's programs (already built) in the foreground until
# Ctrl-C or SIGTERM, then stops them all. Meanwhile it keeps them running as the board's service
# manager does: a program that ends is started again. ./run.sh installs and builds first; tests
# and the peer phone of PHONE_PEER=1 start this directly.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

export PHONE_BUILD=${PHONE_BUILD:-$top/build}
export PHONE_ROOT=${PHONE_ROOT:-$top/run-root}
mkdir -p "$PHONE_ROOT"/{var/run,var/log,var/lib/databases,tmp/pid,etc,mnt/nand,proc,dev}
PHONE_ROOT=$(cd "$PHONE_ROOT" && pwd)
log_dir=$PHONE_ROOT/var/log

# Every process of this run carries PHONE_RUN_ID in its environment: the run's id, each
# program's below it (ID/NAME), the peer phone's run below its program. The stop ends whatever
# carries it, whatever session, group or parent the process has moved to.
run_id=${PHONE_RUN_ID:+$PHONE_RUN_ID/}$$-$RANDOM
export PHONE_RUN_ID=$run_id

# Restart rules: a program that ends is started again after restart_pause seconds; one that has
# ended restart_burst times within restart_window seconds is left stopped.
restart_pause=1
restart_burst=5
restart_window=60

names=()                  # programs in start order
declare -A command_of=()  # NAME: its command line, quoted for eval
declare -A pid_of=()      # NAME: the pid of the running program
declare -A timer_of=()    # pid of a pause: the NAME started again when it ends
declare -A ends_of=()     # NAME: the times (s) it ended within the window
declare -A restarts_of=() # NAME: how often it was started again
loggers=()
# How long (tenths of a second) stop_all waits for a program before SIGKILL; 3 s unless a part
# sets more (a program that stops programs of its own).
declare -A stop_tenths=()
# Programs stop in rounds: first all of round 0 (the default) at once, then round 1 and so on,
# so that no program sees one it needs (the broker, a daemon, its display or sound files)
# vanish under it.
declare -A stop_round=([xvfb]=1 [microphone]=1 [speaker]=1 [sim-netd]=2 [sim-configd]=2 [kamailio]=2
  [larkspur]=3)
# Each log file keeps at most this many bytes before it moves to NAME.out.1.
log_max=${PHONE_LOG_MAX:-10000000}

# launch NAME: runs NAME's command in the background in a session and process group of its own
# (so that what it leaves behind can be found and ended), its output appended to var/log/NAME.out.
launch() {
  local name=$1 fd
  local -a command
  eval "command=(${command_of[$name]})"
  exec {fd}> >(exec "$top/scripts/capped-log.sh" "$log_dir/$name.out" "$log_max" append)
  loggers+=($!)
  setsid env "PHONE_RUN_ID=$run_id/$name" "${command[@]}" >&"$fd" 2>&1 &
  pid_of[$name]=$!
  exec {fd}>&-
}

# start_program NAME COMMAND...: starts one program, its output in var/log/NAME.out.
start_program() {
  local name=$1; shift
  command_of[$name]=$(printf '%q ' "$@")
  names+=("$name")
  : >"$log_dir/$name.out"
  launch "$name"
  echo "started $name (pid ${pid_of[$name]})"
}

# sweep ID [GROUP]: SIGKILL to every process whose PHONE_RUN_ID is ID or below it and to the
# process group GROUP, but never to this script.
sweep() {
  local f
  [ -z "${2:-}" ] || kill -KILL -- "-$2" 2>/dev/null || true
  for f in $(grep -lzEx "PHONE_RUN_ID=$1(/.*)?" /proc/[0-9]*/environ 2>/dev/null); do
    f=${f#/proc/}
    f=${f%/environ}
    [ "$f" = $$ ] || [ "$f" = "$BASHPID" ] || kill -KILL "$f" 2>/dev/null || true
  done
}

# how_ended STATUS: the wait status in words.
how_ended() {
  local sig
  if (($1 > 128)) && sig=$(kill -l $(($1 - 128)) 2>/dev/null); then
    echo "by signal $sig"
  else
    echo "with status $1"
  fi
}

# ended NAME STATUS: NAME's program has ended on its own; what it left is ended too, and it is
# started again after a pause unless it ended too often.
ended() {
  local name=$1 status=$2 now=$EPOCHSECONDS t recent=()
  sweep "$run_id/$name" "${pid_of[$name]}"
  unset "pid_of[$name]"
  for t in ${ends_of[$name]:-} "$now"; do
    ((now - t >= restart_window)) || recent+=("$t")
  done
  ends_of[$name]=${recent[*]}
  if ((${#recent[@]} >= restart_burst)); then
    echo "$name ended $(how_ended "$status"); it ended ${#recent[@]} times within $restart_window s and is left stopped"
    return
  fi
  restarts_of[$name]=$((${restarts_of[$name]:-0} + 1))
  echo "$name ended $(how_ended "$status"); restart ${restarts_of[$name]} in $restart_pause s"
  sleep "$restart_pause" &
  timer_of[$!]=$name
}

# Stops the programs round by round; in a round all get SIGTERM at once and SIGKILL when they
# have not ended in their time. Then whatever the run left is ended. Further signals are
# ignored meanwhile: a second Ctrl-C or TERM must not leave the programs not yet stopped behind;
# nor may an output that has gone (a closed terminal, a pipe's reader ended by the same Ctrl-C).
stop_all() {
  trap '' INT TERM HUP PIPE
  trap - EXIT
  set +e
  local name round last=0 i t pid nap
  local -a stopping
  # A pause without a process: a read that times out on a pipe this shell holds both ends of.
  exec {nap}<> <(:)
  for pid in "${!timer_of[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  for name in "${names[@]}"; do
    ((${stop_round[$name]:-0} <= last)) || last=${stop_round[$name]}
  done
  for ((round = 0; round <= last; round++)); do
    stopping=()
    for ((i = ${#names[@]} - 1; i >= 0; i--)); do
      name=${names[$i]}
      [ "${stop_round[$name]:-0}" = "$round" ] && [ -n "${pid_of[$name]:-}" ] || continue
      kill -TERM "${pid_of[$name]}" 2>/dev/null || true
      stopping+=("$name")
    done
    for ((t = 0; ${#stopping[@]}; t++)); do
      for i in "${!stopping[@]}"; do
        name=${stopping[$i]}
        pid=${pid_of[$name]}
        if kill -0 "$pid" 2>/dev/null; then
          ((t < ${stop_tenths[$name]:-30} * 2)) && continue
          kill -KILL "$pid" 2>/dev/null || true
        fi
        wait "$pid" 2>/dev/null || true
        # What it started and left in its group; the rest goes with the last sweep.
        kill -KILL -- "-$pid" 2>/dev/null || true
        unset "pid_of[$name]" "stopping[$i]"
        echo "stopped $name"
      done
      ((${#stopping[@]} == 0)) || read -rt 0.05 -u "$nap" || true
    done
  done
  # The log writers end with their programs' output; one held open by a process that escaped
  # the rounds goes with the last sweep.
  for ((t = 0; t < 20; t++)); do
    for i in "${!loggers[@]}"; do kill -0 "${loggers[$i]}" 2>/dev/null || unset "loggers[$i]"; done
    ((${#loggers[@]})) || break
    read -rt 0.05 -u "$nap" || true
  done
  sweep "$run_id"
}
trap 'stop_all 2>/dev/null; exit 0' INT TERM HUP PIPE
trap 'stop_all 2>/dev/null' EXIT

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

# reap [PID STATUS]: handles the program or pause that ended with PID (as wait -n told), then
# every other one found ended. bash forgets a job it has reported killed, for wait -n though not
# for a plain wait, and it reports them whenever it waits for a command: so programs are looked
# for by kill -0 and their status taken by wait, until a look finds none ended (the look and
# wait -n after it run no command).
reap() {
  local name pid status found=1
  while ((found)); do
    found=0
    for name in "${!pid_of[@]}"; do
      pid=${pid_of[$name]}
      if [ "$pid" = "${1:-}" ]; then
        status=$2
      elif ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid" && status=0 || status=$?
      else
        continue
      fi
      ended "$name" "$status"
      found=1
    done
    for pid in "${!timer_of[@]}"; do
      [ "$pid" = "${1:-}" ] || ! kill -0 "$pid" 2>/dev/null || continue
      name=${timer_of[$pid]}
      unset "timer_of[$pid]"
      launch "$name"
      echo "started $name (pid ${pid_of[$name]}, restart ${restarts_of[$name]})"
      found=1
    done
  done
}

finished=
status=0
while :; do
  # Its report of a killed job would name this script's lines: the run's output has its own.
  reap "$finished" "$status" 2>/dev/null
  waiting=("${pid_of[@]}" "${!timer_of[@]}")
  if ((${#waiting[@]} == 0)); then
    # Every program is left stopped: only a signal ends the run now.
    sleep 3600 &
    waiting=($!)
  fi
  finished=
  status=0
  wait -n -p finished "${waiting[@]}" 2>/dev/null || status=$?
done
