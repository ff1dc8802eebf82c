#!/usr/bin/env bash
# What a clean build and the suite cost on a CI-sized machine: copies the tree (with uncommitted
# changes) to a scratch directory, configures, builds and runs ctest there pinned to a few
# cores with ccache off, then prints the figures and the slowest targets and tests.
#
#   bench/ci/cost.sh [--cpus LIST] [--build-only] [--keep] [ctest arguments...]
#
# --cpus  cores to pin to (taskset list, default 0,1); -j of ninja is their count, of ctest
#         four times that, as in test.sh
# --build-only  skip the suite
# --keep  leave the scratch directory (its path is printed)
# The build is configured as CI configures it (.ci/cmake-args), then with $PHONE_CMAKE_ARGS.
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
# The first N lines of a list sorted longest first. awk reads to the end: head would leave
# sort writing into a closed pipe, and pipefail would end the script on its SIGPIPE.
slowest() { sort -rn | awk -v n="$1" 'NR <= n'; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", b - a }'; }
# Busy seconds of the pinned cores so far (everyone's work, from /proc/stat).
busy() {
  awk -v list=",$(echo "$cpus" | tr -d ' ')," -v hz="$(getconf CLK_TCK)" '
    BEGIN { n = split(substr(list, 2, length(list) - 2), r, ",")
            for (i = 1; i <= n; i++) { if (split(r[i], ab, "-") == 2) { for (c = ab[1]; c <= ab[2]; c++) want[c] = 1 }
                                       else want[r[i]] = 1 } }
    /^cpu[0-9]/ { c = substr($1, 4); if (c in want) t += $2 + $3 + $4 + $7 + $8 + $9 }
    END { printf "%.2f", t / hz }' /proc/stat
}
# The phase's figures: wall, our CPU (user+sys from GNU time), the other users' load on the
# pinned cores (their busy time minus ours), and the wall the phase would take without that
# load: wall - other/cores. The estimate assumes the phase keeps the cores busy, as the build does.
report() {
  local name=$1 t0=$2 t1=$3 b0=$4 b1=$5 cpufile=$6
  awk -v name="$name" -v t0="$t0" -v t1="$t1" -v b0="$b0" -v b1="$b1" -v cores="$jobs" '
    { cpu = $1 + $2 }
    END { wall = t1 - t0; other = (b1 - b0) - cpu; if (other < 0) other = 0
          printf "%s: %.0f s wall, %.0f s CPU; other load on the cores %.0f s; without it about %.0f s\n",
                 name, wall, cpu, other, wall - other / cores }' "$cpufile"
}

t0=$(clock)
"${pin[@]}" cmake -S "$src" -B "$build" -G Ninja $(cat "$src/.ci/cmake-args") ${PHONE_CMAKE_ARGS:-} \
  >"$scratch/cmake.log"
t1=$(clock) b1=$(busy)
# GNU time reports the user and system time of every process the build waited for.
"${pin[@]}" /usr/bin/time -f "%U %S" -o "$scratch/build.cpu" \
  ninja -C "$build" -j "$jobs" >"$scratch/build.log"
t2=$(clock) b2=$(busy)

if [ -n "$run_suite" ]; then
  t3=$(clock) b3=$(busy)
  (cd "$build" && "${pin[@]}" /usr/bin/time -f "%U %S" -o "$scratch/suite.cpu" \
     ctest -j "$((jobs * 4))" "$@" >"$scratch/ctest.log" 2>&1) || true
  t4=$(clock) b4=$(busy)
fi

echo "cores: $cpus (ninja -j $jobs, ctest -j $((jobs * 4))), ccache off"
echo "configure: $(seconds "$t0" "$t1") s"
report build "$t1" "$t2" "$b1" "$b2" "$scratch/build.cpu"
if [ -n "$run_suite" ]; then
  report suite "$t3" "$t4" "$b3" "$b4" "$scratch/suite.cpu"
  echo "suite result: $(grep -E '^[0-9]+% tests passed' "$scratch/ctest.log" || echo 'no summary')"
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
  END { for (t in cost) printf "%8.1f  %s\n", cost[t], t }' "$build/.ninja_log" | slowest 20

if [ -n "$run_suite" ]; then
  echo
  echo "slowest tests (s):"
  sed -n -E 's/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: ([^ ]+) [. ]*(.*[^ ]) +([0-9.]+) sec$/\3  \1  \2/p' \
    "$scratch/ctest.log" | slowest 20 | awk '{ printf "%8.1f  %s", $1, $2; $1 = $2 = ""; print " " $0 }'
  failed=$(sed -n '/The following tests FAILED/,$p' "$scratch/ctest.log")
  [ -z "$failed" ] || printf '\n%s\n' "$failed"
fi
[ -z "$keep" ] || echo "kept: $scratch"
