#!/usr/bin/env bash
# Runs one libFuzzer target for a while over its seeds and regression files.
#   fuzz/run-target.sh NAME SECONDS [libFuzzer options ...]
# The binary is ${PHONE_BUILD:-build}/fuzz-clang/fuzz/fuzz_NAME; fuzz/NAME.dict, when there is
# one, gives it words its input format uses. Inputs it finds go to
# fuzz-work/NAME in the build tree; a crashing input is written to fuzz-crashes/ there
# (copy it into fuzz/regressions/NAME/ once the fault is mended).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${PHONE_BUILD:-$here/../build}
name=$1 seconds=$2
shift 2
bin=$build/fuzz-clang/fuzz/fuzz_$name
work=$build/fuzz-work/$name
crashes=$build/fuzz-crashes
mkdir -p "$work" "$crashes"
dirs=("$work" "$here/corpus/$name")
[ -d "$here/regressions/$name" ] && dirs+=("$here/regressions/$name")
options=()
[ -f "$here/$name.dict" ] && options+=(-dict="$here/$name.dict")
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
# Standard output is closed: the programs log there; reports go to standard error.
exec "$bin" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 -close_fd_mask=1 \
  -artifact_prefix="$crashes/$name-" "${options[@]}" "$@" "${dirs[@]}"
