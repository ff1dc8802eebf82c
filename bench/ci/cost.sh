#!/usr/bin/env bash
# What a clean build and the suite cost on a CI-sized machine: copies the tree (with uncommitted
# changes) to a scratch directory, configures, builds and runs ctest there pinned to a few
# cores with ccache off, then prints the figures and the slowest targets and tests.
#
#   bench/ci/cost.sh [--cpus LIST] [--build-only] [--keep] [ctest arguments...]
#
# --cpus  cores to pin to (taskset list, default 0,1); -j of ninja and ctest is their count
# --build-only  skip the suite
# --keep  leave the scratch directory (its path is printed)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cpus=0,1
run_suite=1
keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    --cpus) cpus=$2; shift 2 ;;
    --build-only) run_suite=""; shift ;;
    --keep) keep=1; shift ;;
    *) break ;;
  esac
done
jobs=$(taskset -c "$cpus" nproc)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/phone-cost.XXXXXX")
if [ -z "$keep" ]; then
  trap 'rm -rf "$scratch"' EXIT
fi
src=$scratch/src
build=$src/build
mkdir -p "$src"
(cd "$top" && git ls-files -z --cached --others --exclude-standard |
  tar --null --ignore-failed-read -T - -cf - 2>/dev/null) | tar -xf - -C "$src"

export CCACHE_DISABLE=1
pin=(taskset -c "$cpus")
clock() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", b - a }'; }

t0=$(clock)
"${pin[@]}" cmake -S "$src" -B "$build" -G Ninja ${PHONE_CMAKE_ARGS:-} >"$scratch/cmake.log"
t1=$(clock)
# GNU time reports the user and system time of every process the build waited for.
"${pin[@]}" /usr/bin/time -f "%U %S" -o "$scratch/build.cpu" \
  ninja -C "$build" -j "$jobs" >"$scratch/build.log"
t2=$(clock)
build_cpu=$(awk '{ printf "%.0f", $1 + $2 }' "$scratch/build.cpu")

suite=""
if [ -n "$run_suite" ]; then
  t3=$(clock)
  (cd "$build" && "${pin[@]}" ctest -j "$jobs" "$@" >"$scratch/ctest.log" 2>&1) || true
  t4=$(clock)
  suite=$(seconds "$t3" "$t4")
fi

echo "cores: $cpus (-j $jobs), ccache off"
echo "configure: $(seconds "$t0" "$t1") s"
echo "build: $(seconds "$t1" "$t2") s wall, $build_cpu s CPU"
if [ -n "$suite" ]; then
  echo "suite: $suite s wall; $(grep -E '^[0-9]+% tests passed' "$scratch/ctest.log" || echo 'no summary')"
fi

# Targets by the summed wall time of their steps: objects under CMakeFiles/<target>.dir,
# links and other outputs by their own name; a step with several outputs counts once.
echo
echo "slowest targets (s, summed over their build steps):"
awk -F'\t' '!/^#/ && !seen[$1 FS $2 FS $5]++ {
    out = $4
    if (match(out, /CMakeFiles\/[^\/]+\.dir\//)) {
      t = substr(out, RSTART + 11, RLENGTH - 16)
    } else {
      n = split(out, p, "/"); t = p[n]
    }
    cost[t] += ($2 - $1) / 1000
  }
  END { for (t in cost) printf "%8.1f  %s\n", cost[t], t }' "$build/.ninja_log" | sort -rn | head -20

if [ -n "$suite" ]; then
  echo
  echo "slowest tests (s):"
  sed -n -E 's/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: ([^ ]+) [. ]*(.*[^ ]) +([0-9.]+) sec$/\3  \1  \2/p' \
    "$scratch/ctest.log" | sort -rn | head -20 | awk '{ printf "%8.1f  %s", $1, $2; $1 = $2 = ""; print " " $0 }'
  failed=$(sed -n '/The following tests FAILED/,$p' "$scratch/ctest.log")
  [ -z "$failed" ] || printf '\n%s\n' "$failed"
fi
[ -z "$keep" ] || echo "kept: $scratch"
