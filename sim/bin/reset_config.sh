#!/bin/bash
# Stand-in for /usr/bin/reset_config.sh (factory reset of the configuration): records its
# argument vector in $PHONE_ROOT/tmp/reset_config.sh.log and sets every setting of the default
# tree through the configuration daemon (see settings.sh); what it cannot do it refuses (see
# stand-in.sh). reset_config.sh.out and .exit replace the work by that output and status.
set -u
here=$(dirname "$(readlink -f "$0")")
. "$here/stand-in.sh"
. "$here/settings.sh"
tmp=${PHONE_ROOT:-}/tmp
if [ -f "$tmp/reset_config.sh.out" ] || [ -f "$tmp/reset_config.sh.exit" ]; then
  stand_in reset_config.sh "$@"
fi
record_argv reset_config.sh "$@"
args=("$@")
refused() { refuse reset_config.sh "$1" "${args[@]}"; }
[ $# -eq 0 ] || refused "takes no arguments"
settings_reset
