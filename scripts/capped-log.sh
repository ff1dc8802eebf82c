#!/bin/sh
# capped-log.sh FILE BYTES: copies standard input into FILE. When FILE reaches BYTES it moves
# to FILE.1 (replacing the one before) and FILE starts again, so the log of a long run stays
# within twice BYTES.
file=$1
max=$2
# Ctrl-C reaches the whole process group: the writer ends when its program has, at end of input.
trap '' INT
while :; do
  stdbuf -o0 head -c "$max" >"$file" || exit 0
  [ "$(stat -c %s "$file")" -ge "$max" ] || exit 0
  mv -f "$file" "$file.1"
done
