# Pellam, the auto-provisioning program (module 13). Its outside commands come first from
# the stand-ins of sim/bin (reboot, control) and from busybox's tftp applet, whose options it
# uses; wget is Debian's.
mkdir -p "$PHONE_ROOT/bin"
ln -sf "$(command -v busybox)" "$PHONE_ROOT/bin/tftp"
start_program pellam env "PATH=$PHONE_ROOT/bin:$top/sim/bin:$PATH" "$PHONE_BUILD/provisioning/pellam"
