#!/bin/bash
# Stand-in for the device's Bluetooth test script: records its argument vector in
# $PHONE_ROOT/tmp/bt_test.sh.log and touches no radio (see stand-in.sh).
set -u
. "$(dirname "$(readlink -f "$0")")/stand-in.sh"
stand_in bt_test.sh "$@"
