#!/bin/bash
# Stand-in for the firmware upgrade script (upgrade_firmware.sh IMAGE -v [-n]): records its
# argument vector in $PHONE_ROOT/tmp/upgrade_firmware.sh.log, keeps a copy of IMAGE as
# $PHONE_ROOT/tmp/upgrade_firmware.image for tests to read, and installs nothing
# (upgrade_firmware.sh.out and .exit steer it; see stand-in.sh).
set -u
. "$(dirname "$(readlink -f "$0")")/stand-in.sh"
if [ -f "${1:-}" ]; then
  cp -- "$1" "${PHONE_ROOT:-}/tmp/upgrade_firmware.image"
fi
stand_in upgrade_firmware.sh "$@"
