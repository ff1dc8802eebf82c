#!/usr/bin/env bash
# Configures (once) and builds the whole tree into ${PHONE_BUILD:-build}.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PHONE_BUILD:-$top/build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja ${PHONE_CMAKE_ARGS:-}
fi
cmake --build "$build" -j "$(nproc)"
