#!/usr/bin/env bash
# What the idle phone costs: starts the phone as ./run.sh does (already built), lets it
# settle, then measures each program's CPU and wake-ups (voluntary context switches of all
# its threads) over a few windows and prints min/median/max per program, the broker's
# figures as the quiet reference beside them, and every thread that wakes more than the
# goal. The stand-in daemons are shown but not counted in the phone's total.
#
#   bench/idle/idle.sh [--window S] [--repeat N] [--settle S] [--goal W] [--threads W]
#
# --window  seconds per measured window (30)
# --repeat  windows (3)
# --settle  seconds between start and the first window (15)
# --goal    wake-ups a second a program may spend idle (10)
# --threads list the threads above this many wake-ups a second (the goal)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
window=30
repeat=3
settle=15
goal=10
threads=""
while [ $# -gt 0 ]; do
  case "$1" in
    --window) window=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    --settle) settle=$2; shift 2 ;;
    --goal) goal=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    *) echo "usage: $0 [--window S] [--repeat N] [--settle S] [--goal W] [--threads W]" >&2; exit 2 ;;
  esac
done

export PHONE_BUILD=${PHONE_BUILD:-$top/build}
work=$(mktemp -d "${TMPDIR:-/tmp}/phone-idle.XXXXXX")
root=$work/root
run_pid=""
cleanup() {
  if [ -n "$run_pid" ] && kill -0 "$run_pid" 2>/dev/null; then
    kill -TERM "$run_pid" 2>/dev/null || true
    wait "$run_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Ports nobody holds now, so that the run can sit beside other phones and tests.
free_port() {
  local p
  for _ in $(seq 200); do
    p=$((20000 + RANDOM % 30000))
    p=$((p - p % 2))
    if ! ss -Hlnu "sport = :$p or sport = :$((p + 1))" | grep -q . &&
       ! ss -Hlnt "sport = :$p" | grep -q .; then
      echo "$p"
      return
    fi
  done
  echo "no free port" >&2
  exit 1
}

mkdir -p "$root"
PHONE_ROOT=$root PHONE_SIP_PORT=$(free_port) PHONE_RTP_PORT=$(free_port) PHONE_NETD_IFACE=lo \
  setsid "$top/scripts/run-phone.sh" >"$work/run.out" 2>&1 &
run_pid=$!
for _ in $(seq 600); do
  grep -q "^phone running" "$work/run.out" 2>/dev/null && break
  kill -0 "$run_pid" 2>/dev/null || { cat "$work/run.out" >&2; exit 1; }
  sleep 0.1
done
grep -q "^phone running" "$work/run.out" || { echo "the phone did not start" >&2; exit 1; }

# The programs as run-phone.sh started them (name pid), the stand-ins marked.
mapfile -t programs < <(sed -n 's/^started \([^ ]*\) (pid \([0-9]*\))$/\1 \2/p' "$work/run.out")
stand_ins=" sim-configd sim-netd kamailio xvfb microphone speaker peer "

# snapshot: one line per thread: program tid comm cpu_ns voluntary involuntary.
snapshot() {
  local entry name pid task tid comm cpu vol invol
  for entry in "${programs[@]}"; do
    name=${entry% *}
    pid=${entry#* }
    for task in /proc/"$pid"/task/*; do
      tid=${task##*/}
      { read -r cpu _ <"$task/schedstat" && comm=$(tr ' ' _ <"$task/comm") &&
        vol=$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$task/status") &&
        invol=$(awk '/^nonvoluntary_ctxt_switches/ { print $2 }' "$task/status"); } 2>/dev/null || continue
      echo "$name $tid $comm $cpu $vol $invol"
    done
  done
}

# delta BEFORE AFTER SECONDS: per thread, its wake-ups a second and CPU share over the window
# (a thread born inside the window counts from zero).
delta() {
  awk -v secs="$3" 'NR == FNR { cpu[$2] = $4; vol[$2] = $5; next }
    { printf "%s %s %s %.3f %.2f\n", $1, $2, $3, ($5 - vol[$2]) / secs, 100 * ($4 - cpu[$2]) / (secs * 1e9) }' "$1" "$2"
}

echo "idle phone under $root: ${#programs[@]} programs, settling ${settle} s, then $repeat windows of $window s"
echo "machine: $(nproc) cores, load average at start $(cut -d' ' -f1-3 /proc/loadavg)"
sleep "$settle"
results=$work/windows
: >"$results"
for ((w = 1; w <= repeat; w++)); do
  snapshot >"$work/before"
  start=$(date +%s.%N)
  sleep "$window"
  snapshot >"$work/after"
  # A program that ended stops the whole run: its figures would be nothing.
  for entry in "${programs[@]}"; do
    if ! kill -0 "${entry#* }" 2>/dev/null; then
      echo "${entry% *} ended during the measurement:" >&2
      tail -n 20 "$work/run.out" >&2
      exit 1
    fi
  done
  secs=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
  delta "$work/before" "$work/after" "$secs" | sed "s/^/$w /" >>"$results"
done
echo "load average at end $(cut -d' ' -f1-3 /proc/loadavg) (figures taken beside that load)"
echo

# Per program and window: wake-ups a second and CPU % of one core; then min/median/max.
awk -v goal="$goal" -v threads="${threads:-$goal}" -v stand_ins="$stand_ins" -v order="$(printf '%s\n' "${programs[@]}" | cut -d' ' -f1 | tr '\n' ' ')" '
  { wake[$1 SUBSEP $2] += $5; cpu[$1 SUBSEP $2] += $6
    if (!($1 in windows)) { windows[$1] = 1; nwin++ }
    tw[$2 SUBSEP $3 SUBSEP $4] += $5 }
  function sort3(a, n,   i, j, t) { for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t } }
  function stats(kind, prog,   w, n, a) {
    n = 0; for (w in windows) { n++; a[n] = kind == "wake" ? wake[w SUBSEP prog] + 0 : cpu[w SUBSEP prog] + 0 }
    sort3(a, n); lo = a[1]; med = (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2; hi = a[n] }
  END {
    n = split(order, progs, " ")
    stats("wake", "larkspur"); ref = med > 0 ? med : 1
    printf "%-12s %26s %9s %26s  %s\n", "program", "wake-ups/s min/med/max", "x broker", "CPU % of a core min/med/max", ""
    for (i = 1; i <= n; i++) {
      p = progs[i]
      stats("wake", p); wl = lo; wm = med; wh = hi
      stats("cpu", p); mark = index(stand_ins, " " p " ") ? "(stand-in)" : (wm > goal ? "over the goal" : "")
      printf "%-12s %8.1f %8.1f %8.1f %9.1f %8.2f %8.2f %8.2f  %s\n", p, wl, wm, wh, wm / ref, lo, med, hi, mark
      if (!index(stand_ins, " " p " ")) { for (w in windows) { total[w] += cpu[w SUBSEP p]; twake[w] += wake[w SUBSEP p] } }
    }
    k = 0; for (w in windows) { k++; a[k] = total[w] }
    sort3(a, k); printf "%-12s %8s %8s %8s %9s %8.2f %8.2f %8.2f  (the phone, stand-ins left out)\n", "phone", "", "", "", "",
      a[1], (k % 2) ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2, a[k]
    printf "\nthreads above %g wake-ups/s (mean of the windows):\n", threads
    any = 0
    for (t in tw) { split(t, f, SUBSEP); m = tw[t] / nwin
      if (m > threads) { printf "  %-12s %-16s tid %-8s %8.1f/s\n", f[1], f[3], f[2], m; any = 1 } }
    if (!any) print "  none"
  }' "$results"
