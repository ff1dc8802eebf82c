#!/bin/bash
# Settings changed by a stand-in (control, reset_config.sh), to be sourced after stand-in.sh:
# they go through the running configuration daemon as the device's tools do, so the daemon
# saves the tree and tells the programs. Callers define refusal: a function `refused REASON`.
#   settings_apply ARGS...    sim-config-apply FILE, or --set NODE PARAM VALUE
#   settings_reset            every setting of the default tree back
# A cross build's tests name their emulator (PHONE_TEST_EMULATOR): the build's programs are the
# board's, which the build machine's kernel cannot start by itself.
settings_build=${PHONE_BUILD:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build}

# Only one stand-in at a time talks to the bus as the `control` tool (module 14).
settings_lock() {
  local tmp=${PHONE_ROOT:-}/tmp
  exec {settings_lock_fd}>>"$tmp/control.lock" && flock "$settings_lock_fd" || refused "no lock in $tmp"
}

settings_apply() {
  local tool=$settings_build/sim/configd/sim-config-apply out
  [ -x "$tool" ] || refused "$tool is not built"
  settings_lock
  out=$(${PHONE_TEST_EMULATOR:-} "$tool" "$@" 2>&1) || refused "${out##*sim-config-apply: }"
}

# The device's facts (Monitoring) in the default tree are no settings.
settings_reset() {
  local defaults
  defaults=$(mktemp "${PHONE_ROOT:-}/tmp/settings.reset.XXXXXX") || refused "no room for the defaults"
  grep -E '^config\.' "$(dirname "${BASH_SOURCE[0]}")/../config/default.conf" >"$defaults" || {
    rm -f -- "$defaults"
    refused "no default tree"
  }
  (settings_apply "$defaults")
  local status=$?
  rm -f -- "$defaults"
  [ "$status" = 0 ] || exit "$status"
}
