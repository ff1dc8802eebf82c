# PHONE_CONSOLES=N (1 to 6): N simulated expansion modules at addresses 1..N on the run
# root's /dev/ttyS11, started before quillon. Control lines go to
# $PHONE_ROOT/tmp/sim-consoles.ctl, for example:
#   echo "unplug 2" >"$PHONE_ROOT/tmp/sim-consoles.ctl"
#   plug 2 | serial 1 KR31000099 | firmware 1 on | late 1 300 | drop 1 2 | badcrc 1 |
#   power down | power up
# What the modules saw: $PHONE_ROOT/tmp/sim-consoles/state.json. Without PHONE_CONSOLES
# there is no line.
if [ -n "${PHONE_CONSOLES:-}" ]; then
  case "$PHONE_CONSOLES" in
    [1-6]) ;;
    *) echo "PHONE_CONSOLES must be 1 to 6" >&2; exit 1 ;;
  esac
  start_program sim-consoles "$PHONE_BUILD/sim/consoles/sim-consoles" --modules "$PHONE_CONSOLES"
  for _ in $(seq 50); do
    grep -q "started:" "$log_dir/sim-consoles.out" 2>/dev/null && break
    sleep 0.1
  done
fi
