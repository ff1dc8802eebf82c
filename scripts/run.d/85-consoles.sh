# PHONE_CONSOLES=N (1 to 6): N simulated expansion modules at addresses 1..N on the run
# root's /dev/ttyS11, started before quillon. Control lines go to
# $PHONE_ROOT/tmp/sim-consoles.ctl, for example:
#   echo "unplug 2" >"$PHONE_ROOT/tmp/sim-consoles.ctl"
#   plug 2 | serial 1 KR31000099 | firmware 1 on | late 1 300 | drop 1 2 | badcrc 1 |
#   press 1 5 | release 1 5 | log 1 86 1234 0xDEADBEEF s:v2.2.0 | versions 1 2.1.7 BL-1.4 |
#   start 1 accept|refuse 2|empty | flash 1 2 | loss 1 drop-once 3|drop-from 3|retransmit 7 5|silent|none |
#   power down | power up
# The modules carry first-revision serial numbers, older firmware and an older boot loader
# than the images laid out here, so the phone brings them up to these images.
# What the modules saw: $PHONE_ROOT/tmp/sim-consoles/state.json, the files they received in
# $PHONE_ROOT/tmp/sim-consoles/module<N>/. Without PHONE_CONSOLES there is no line.
if [ -n "${PHONE_CONSOLES:-}" ]; then
  case "$PHONE_CONSOLES" in
    [1-6]) ;;
    *) echo "PHONE_CONSOLES must be 1 to 6" >&2; exit 1 ;;
  esac
  images="$PHONE_ROOT/usr/share/zd-km40"
  mkdir -p "$images"
  tool="$PHONE_BUILD/sim/consoles/sim-consoles"
  "$tool" --make-image fw 0 2.2.0 "$images/zd-km40.fw"
  "$tool" --make-image bl 0 "BL 1.5" "$images/zd-km40.bl"
  "$tool" --make-image fw 1 2.2.0 "$images/zd-km40-revB.fw"
  "$tool" --make-image bl 1 "BL 1.5" "$images/zd-km40-revB.bl"
  start_program sim-consoles "$tool" --modules "$PHONE_CONSOLES"
  for _ in $(seq 50); do
    grep -q "started:" "$log_dir/sim-consoles.out" 2>/dev/null && break
    sleep 0.1
  done
  for n in $(seq "$PHONE_CONSOLES"); do
    echo "serial $n KR3100000$n" >"$PHONE_ROOT/tmp/sim-consoles.ctl"
  done
fi
