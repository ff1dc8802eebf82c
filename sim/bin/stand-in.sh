#!/bin/bash
# Shared body of the outside-command stand-ins of this folder (control, reboot, ...), to be
# sourced: record_argv NAME ARGS... appends the argument vector as one JSON array per line to
# $PHONE_ROOT/tmp/NAME.log; refuse NAME REASON ARGS... ends a call that cannot be done;
# stand_in NAME ARGS... records, waits while NAME.hold exists, then prints NAME.out and exits
# with the status in NAME.exit when tests put those files in the same directory;
# stand_in_reply NAME only replies (prints, sets $stand_in_status), for a stand-in with work of
# its own.

# Sets $quoted to the argument as a JSON string (no subshell: this runs once per argument).
json_string() {
  local s=$1 out= c i
  s=${s//\\/\\\\}
  s=${s//\"/\\\"}
  s=${s//$'\n'/\\n}
  s=${s//$'\t'/\\t}
  s=${s//$'\r'/\\r}
  if [[ $s == *[$'\x01'-$'\x1f']* ]]; then
    for ((i = 0; i < ${#s}; i++)); do
      c=${s:i:1}
      if [[ $c == [$'\x01'-$'\x1f'] ]]; then
        printf -v c '\\u%04x' "'$c"
      fi
      out+=$c
    done
    s=$out
  fi
  quoted="\"$s\""
}

# Sets $line to the arguments as one JSON array.
json_argv() {
  local sep= arg
  line="["
  for arg in "$@"; do
    json_string "$arg"
    line+="$sep$quoted"
    sep=", "
  done
  line+="]"
}

record_argv() {
  local name=$1 tmp=${PHONE_ROOT:-}/tmp line
  shift
  # A run root that is gone belongs to a test that has ended (a command it started may
  # outlive it): made again, it would be left behind. So only its tmp/ is ever made here,
  # without parents, and a call whose root is gone records nothing.
  [ -d "$tmp" ] || mkdir "$tmp" 2>/dev/null || [ -d "$tmp" ] || return 0
  json_argv "$@"
  # One write to an O_APPEND file keeps the lines of parallel calls whole.
  printf '%s\n' "$line" >>"$tmp/$name.log"
}

# refuse NAME REASON ARGS...: what the stand-in cannot do is never reported as done: the
# reason goes to standard error and, after the call's JSON array, to
# $PHONE_ROOT/tmp/NAME.refused; the call ends with status 1.
refuse() {
  local name=$1 reason=$2 tmp=${PHONE_ROOT:-}/tmp line
  shift 2
  echo "$name: refused: $reason" >&2
  json_argv "$@"
  [ -d "$tmp" ] && printf '%s %s\n' "$line" "$reason" >>"$tmp/$name.refused"
  exit 1
}

# stand_in_reply NAME: prints NAME.out and sets $stand_in_status from NAME.exit (0 when absent).
stand_in_reply() {
  local tmp=${PHONE_ROOT:-}/tmp
  stand_in_status=0
  [ -f "$tmp/$1.out" ] && cat "$tmp/$1.out"
  if [ -f "$tmp/$1.exit" ]; then
    read -r stand_in_status <"$tmp/$1.exit" || true
    [[ $stand_in_status =~ ^[0-9]+$ ]] || stand_in_status=0
  fi
}

# stand_in_run NAME ARGS...: stand_in without the exit, for a stand-in with work of its own
# after the reply.
stand_in_run() {
  record_argv "$@"
  # A test that must act while the command still runs holds it with NAME.hold.
  while [ -e "${PHONE_ROOT:-}/tmp/$1.hold" ]; do
    sleep 0.05
  done
  stand_in_reply "$1"
}

stand_in() {
  stand_in_run "$@"
  exit "$stand_in_status"
}

# Sets the variable named $1 to $2 as an SQL string literal.
sql_text() {
  printf -v "$1" "'%s'" "${2//\'/\'\'}"
}
