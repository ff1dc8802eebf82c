#!/usr/bin/env bash
# Installs what is missing, builds, lays out a run root and runs the phone's programs
# in the foreground until Ctrl-C, then stops them all (scripts/run-phone.sh).
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
exec "$top/scripts/run-phone.sh"
