#!/usr/bin/env bash
# Lays out a run root and runs the phone's programs (already built) in the foreground until
# Ctrl-C or SIGTERM, then stops them all. Meanwhile it keeps them running as the board's service
# manager does: a program that ends is started again. ./run.sh installs and builds first; tests
# and the peer phone of PHONE_PEER=1 start this directly.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

export PHONE_BUILD=${PHONE_BUILD:-$top/build}
export PHONE_ROOT=${PHONE_ROOT:-$top/run-root}

# A start needs room for the files it lays out (a new root with the peer phone takes some 4 MiB:
# flash, databases, trees, sound files; as much again for the first logs): on a full disk it
# would stop half-way with some of them half written.
run_space_kb=8192
space_dir=$PHONE_ROOT
while [ ! -d "$space_dir" ]; do space_dir=$(dirname "$space_dir"); done
space_kb=$(df -Pk -- "$space_dir" 2>/dev/null | awk 'NR == 2 { print $4 }')
if [[ "$space_kb" =~ ^[0-9]+$ ]] && ((space_kb < run_space_kb)); then
  echo "no space to start under $PHONE_ROOT: $space_kb KiB free, a run needs $run_space_kb KiB" >&2
  exit 1
fi

mkdir -p "$PHONE_ROOT"/{var/run,var/log,var/lib/databases,tmp/pid,etc,mnt/nand,proc,dev}
PHONE_ROOT=$(cd "$PHONE_ROOT" && pwd)
log_dir=$PHONE_ROOT/var/log

# Every process of this run carries PHONE_RUN_ID in its environment: the run's id, each
# program's below it (ID/NAME), the peer phone's run below its program. The stop ends whatever
# carries it, whatever session, group or parent the process has moved to.
run_id=${PHONE_RUN_ID:+$PHONE_RUN_ID/}$$-$RANDOM
export PHONE_RUN_ID=$run_id

# One run at a time on a run root: two would share its files, sockets and ports. The lock goes
# with this shell, however it ends (no program inherits it); the file names the run that holds
# it and is emptied by a run that stopped as it should.
run_lock_file=$PHONE_ROOT/var/run/phone-run.lock
exec {run_lock}<>"$run_lock_file"
if ! flock -n "$run_lock"; then
  holder=$(head -n1 "$run_lock_file" 2>/dev/null) || true
  echo "$PHONE_ROOT is in use by the run ${holder:-that holds its lock}; stop that one first" >&2
  exit 1
fi
previous_run=$(head -n1 "$run_lock_file" 2>/dev/null) || true
printf '%s\n' "$run_id (pid $$)" >"$run_lock_file"

# Restart rules: a program that ends is started again after restart_pause seconds; one that has
# ended restart_burst times within restart_window seconds is left stopped.
restart_pause=1
restart_burst=5
restart_window=60

names=()                  # programs in start order
declare -A command_of=()  # NAME: its command line, quoted for eval
declare -A pid_of=()      # NAME: the pid of the running program
declare -A due_of=()      # NAME: when (microseconds) it is started again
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
# A pause without a process: a read that times out on a pipe this shell holds both ends of.
exec {nap}<> <(:)
# Each log file keeps at most this many bytes before it moves to NAME.out.1.
log_max=${PHONE_LOG_MAX:-10000000}

# launch NAME: runs NAME's command in the background in a session and process group of its own
# (so that what it leaves behind can be found and ended), its output appended to var/log/NAME.out.
launch() {
  local name=$1 fd
  local -a command
  eval "command=(${command_of[$name]})"
  exec {fd}> >(exec "$top/scripts/capped-log.sh" "$log_dir/$name.out" "$log_max" append {nap}<&- {run_lock}>&-)
  loggers+=($!)
  # The program gets SIGTERM when this shell ends without its stop (SIGKILL): a phone left
  # running unsupervised would hold the root's ports and files against the next run.
  setsid setpriv --pdeathsig TERM env "PHONE_RUN_ID=$run_id/$name" "${command[@]}" >&"$fd" 2>&1 {nap}<&- {run_lock}>&- &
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

# alive PID: whether the process runs. Not kill -0: an ended child stays a zombie while bash
# has not reaped it, which it does not do inside a trap run from a read.
alive() {
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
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
  due_of[$name]=$((${EPOCHREALTIME/./} + restart_pause * 1000000))
}

# Stops the programs round by round; in a round all get SIGTERM at once and SIGKILL when they
# have not ended in their time. Then whatever the run left is ended. Further signals are
# ignored meanwhile: a second Ctrl-C or TERM must not leave the programs not yet stopped behind;
# nor may an output that has gone (a closed terminal, a pipe's reader ended by the same Ctrl-C).
stop_all() {
  trap '' INT TERM HUP PIPE
  trap - EXIT
  set +e
  local name round last=0 i t pid
  local -a stopping
  due_of=()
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
        if alive "$pid"; then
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
    for i in "${!loggers[@]}"; do alive "${loggers[$i]}" || unset "loggers[$i]"; done
    ((${#loggers[@]})) || break
    read -rt 0.05 -u "$nap" || true
  done
  sweep "$run_id"
  # The root's next run finds a run that stopped as it should.
  : >"$run_lock_file"
}
trap 'stop_all 2>/dev/null; exit 0' INT TERM HUP PIPE
trap 'stop_all 2>/dev/null' EXIT

# What an earlier run on this root left (its shell was killed, a program did not end on its
# SIGTERM) ends before anything starts: processes of a run (they carry PHONE_RUN_ID) whose
# PHONE_ROOT is this root or its peer's.
end_leftovers() {
  local f pid id old=$previous_run left=() t n
  for f in $(grep -lzFx -e "PHONE_ROOT=$PHONE_ROOT" -e "PHONE_ROOT=$PHONE_ROOT/peer" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${f#/proc/}
    pid=${pid%/environ}
    { [ "$pid" = $$ ] || [ "$pid" = "$BASHPID" ]; } && continue
    id=$(grep -azm1 '^PHONE_RUN_ID=' "$f" 2>/dev/null | tr -d '\0') || continue
    id=${id#PHONE_RUN_ID=}
    [[ -z "$id" || "$id" == "$run_id" || "$id" == "$run_id"/* ]] && continue
    left+=("$pid")
    old=${old:-${id%%/*}}
  done
  [ -n "$old" ] || return 0
  if ((${#left[@]} == 0)); then
    echo "the run $old under $PHONE_ROOT ended without its stop; nothing of it is left"
    return
  fi
  n=${#left[@]}
  kill -KILL "${left[@]}" 2>/dev/null || true
  for ((t = 0; t < 100; t++)); do
    for f in "${!left[@]}"; do alive "${left[$f]}" || unset "left[$f]"; done
    ((${#left[@]})) || break
    read -rt 0.05 -u "$nap" || true
  done
  echo "the run $old under $PHONE_ROOT ended without its stop; the $n processes it left are ended"
}
end_leftovers

# A damaged tree file is moved aside or mended before any part reads it.
. "$top/sim/config/tree.sh"
tree_check "$PHONE_ROOT"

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

# reap: handles every program found ended and starts again those whose pause is over. A
# program's end is looked for in /proc and its status taken by wait: bash forgets a job it has
# reported killed for wait -n, not for a plain wait.
reap() {
  local name pid status now=${EPOCHREALTIME/./}
  for name in "${!pid_of[@]}"; do
    pid=${pid_of[$name]}
    alive "$pid" && continue
    wait "$pid" && status=0 || status=$?
    ended "$name" "$status"
  done
  for name in "${!due_of[@]}"; do
    ((${due_of[$name]} <= now)) || continue
    unset "due_of[$name]"
    launch "$name"
    echo "started $name (pid ${pid_of[$name]}, restart ${restarts_of[$name]})"
  done
}

while :; do
  # Its report of a killed job would name this script's lines: the run's output has its own.
  reap 2>/dev/null
  read -rt 0.25 -u "$nap" || true
done
