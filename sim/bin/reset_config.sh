#!/bin/bash
# Stand-in for /usr/bin/reset_config.sh (factory reset of the configuration): records its
# argument vector in $PHONE_ROOT/tmp/reset_config.sh.log and resets nothing
# (reset_config.sh.out and .exit steer it; see stand-in.sh).
set -u
. "$(dirname "$(readlink -f "$0")")/stand-in.sh"
stand_in reset_config.sh "$@"
