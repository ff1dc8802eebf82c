#!/bin/bash
# Stand-in for the device script that saves the TR-069 client's files to flash: records its
# argument vector in $PHONE_ROOT/tmp/save_tessaly.sh.log (save_tessaly.sh.out and .exit steer
# it; see stand-in.sh).
set -u
. "$(dirname "$(readlink -f "$0")")/stand-in.sh"
stand_in save_tessaly.sh "$@"
