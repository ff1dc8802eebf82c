#!/bin/bash
# Shared body of the outside-command stand-ins of this folder (control, reboot, ...), to be
# sourced: record_argv NAME ARGS... appends the argument vector as one JSON array per line to
# $PHONE_ROOT/tmp/NAME.log; stand_in NAME ARGS... records, then prints NAME.out and exits with
# the status in NAME.exit when tests put those files in the same directory.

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

record_argv() {
  local name=$1 tmp=${PHONE_ROOT:-}/tmp line="[" sep= arg
  shift
  mkdir -p "$tmp"
  for arg in "$@"; do
    json_string "$arg"
    line+="$sep$quoted"
    sep=", "
  done
  line+="]"
  # One write to an O_APPEND file keeps the lines of parallel calls whole.
  printf '%s\n' "$line" >>"$tmp/$name.log"
}

stand_in() {
  local name=$1 tmp=${PHONE_ROOT:-}/tmp status=0
  record_argv "$@"
  [ -f "$tmp/$name.out" ] && cat "$tmp/$name.out"
  if [ -f "$tmp/$name.exit" ]; then
    read -r status <"$tmp/$name.exit" || true
    [[ $status =~ ^[0-9]+$ ]] || status=0
  fi
  exit "$status"
}
