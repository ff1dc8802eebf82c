#!/bin/sh
# capped-log.sh FILE BYTES [append]: copies standard input into FILE. When FILE reaches BYTES it
# moves to FILE.1 (replacing the one before) and FILE starts again, so the log of a long run stays
# within twice BYTES. With "append" what FILE holds is kept (a program started again writes on
# after its earlier output); without, FILE starts empty.
file=$1
max=$2
[ "${3:-}" = append ] || : >"$file"
# Ctrl-C reaches the whole process group: the writer ends when its program has, at end of input.
trap '' INT
while :; do
  size=$(stat -c %s "$file" 2>/dev/null || echo 0)
  if [ "$size" -ge "$max" ]; then
    mv -f "$file" "$file.1"
    size=0
  fi
  stdbuf -o0 head -c "$((max - size))" >>"$file" || exit 0
  [ "$(stat -c %s "$file")" -ge "$max" ] || exit 0
done
