#!/usr/bin/env bash
# Runs every libFuzzer target for a while, several at once, and sums up each run.
#   fuzz/run-all.sh [-j JOBS] SECONDS [TARGET ...]
# JOBS (or FUZZ_JOBS) caps the targets run at once; the default is the machine's cores.
# Without TARGETs, every target built in ${PHONE_BUILD:-build}/fuzz-clang/fuzz runs. Each
# run's output goes to fuzz-logs/NAME.log in the build tree; per target one line tells the
# inputs run, the coverage reached and any file a crash, hang or leak left. Ends non-zero
# when a run found something or did not finish.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export PHONE_BUILD=${PHONE_BUILD:-$here/../build}
jobs=${FUZZ_JOBS:-$(nproc)}
if [ "${1:-}" = -j ]; then
  jobs=$2
  shift 2
fi
seconds=${1:?usage: run-all.sh [-j JOBS] SECONDS [TARGET ...]}
shift
bin=$PHONE_BUILD/fuzz-clang/fuzz
logs=$PHONE_BUILD/fuzz-logs
mkdir -p "$logs"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$here"/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    if [ -x "$bin/fuzz_$name" ]; then
      targets+=("$name")
    else
      echo "$name: not built (no $bin/fuzz_$name)" >&2
    fi
  done
fi
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz target built in $bin" >&2; exit 2; }

# Runs one target; its summary line goes to its log's .summary file.
run_one() {
  local name=$1 log=$logs/$1.log rc
  "$here/run-target.sh" "$name" "$seconds" >"$log" 2>&1
  rc=$?
  local runs cov files
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  # A slow unit is reported, not a failure: a loaded machine makes them.
  files=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | sort -u | grep -v /[^/]*-slow-unit- | tr '\n' ' ')
  local slow
  slow=$(grep -c 'Slowest unit:' "$log")
  local verdict=ok
  if [ -n "$files" ]; then
    verdict=FOUND
  elif [ "$rc" -ne 0 ]; then
    verdict="FAILED (exit $rc)"
  fi
  printf '%-22s %-10s inputs %-12s coverage %-8s %s%s\n' "$name" "$verdict" "${runs:-?}" "${cov:-?}" \
    "${files:+files: $files}" "$([ "$slow" -gt 0 ] && echo "(slowest unit noted in the log)")" >"$log.summary"
  [ "$verdict" = ok ]
}

echo "running ${#targets[@]} targets for ${seconds}s each, $jobs at once; logs in $logs"
status=0
running=0
for name in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  run_one "$name" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
for name in "${targets[@]}"; do
  cat "$logs/$name.log.summary"
done
exit $status
