#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
# PHONE_TEST_REQUIRE_ALL=1: a test that skips itself (a peer or a right missing here) fails the
# run, so a green run proves that every test ran.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
cd "${PHONE_BUILD:-$top/build}"
# Tests mostly wait (for peers, frames and the programs' timers; a tenth of their wall time is
# CPU), so four run per core; bench/ci/cost.sh runs the suite the same way.
jobs=$(($(nproc) * 4))
if [ "${PHONE_TEST_REQUIRE_ALL:-0}" != 1 ]; then
  exec ctest --output-on-failure -j "$jobs" "$@"
fi
report=$PWD/test-artifacts/ctest-report.xml
mkdir -p "$(dirname "$report")"
rm -f "$report"
ctest --output-on-failure -j "$jobs" --output-junit "$report" "$@"
# ctest counts a test skipped when its output shows GoogleTest's skip mark, and reports it as
# not run.
skipped=$(grep -o '<testcase name="[^"]*"[^>]*status="notrun"' "$report" | sed 's/<testcase name="\([^"]*\)".*/\1/' || true)
if [ -n "$skipped" ]; then
  echo "PHONE_TEST_REQUIRE_ALL=1: these tests skipped, so the run fails:" >&2
  echo "$skipped" | sed 's/^/  /' >&2
  exit 1
fi
