# Pellam, the auto-provisioning program (module 13). Its outside commands come first from
# the stand-ins of sim/bin (reboot, control, upgrade_firmware.sh, ravel, ntpdate, date: none
# of them touches this machine or its clock) and from busybox's tftp applet, whose options it
# uses; wget is Debian's.
mkdir -p "$PHONE_ROOT/bin" "$PHONE_ROOT/etc"
ln -sf "$(command -v busybox)" "$PHONE_ROOT/bin/tftp"
# The installed firmware version the firmware manifest is compared with (the active bank's).
[ -f "$PHONE_ROOT/etc/version" ] || echo "1.0.0 (sim)" >"$PHONE_ROOT/etc/version"
start_program pellam env "PATH=$top/sim/bin:$PHONE_ROOT/bin:$PATH" "$PHONE_BUILD/provisioning/pellam"
