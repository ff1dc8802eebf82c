# The TR-069 client (module 11): its pattern file and folders in the run root, the stand-ins of
# the device's commands first on PATH so that no program reaches the machine's own, and the
# factory-reset script at its device path.
mkdir -p "$PHONE_ROOT/usr/share/tessaly" "$PHONE_ROOT/etc/tessaly" "$PHONE_ROOT/dev" "$PHONE_ROOT/usr/bin"
chmod 700 "$PHONE_ROOT/etc/tessaly"
cp "$top/tr069/pattern/zd400.pattern" "$PHONE_ROOT/usr/share/tessaly/zd400.pattern"
ln -sf "$top/sim/bin/reset_config.sh" "$PHONE_ROOT/usr/bin/reset_config.sh"
start_program tessaly env "PATH=$top/sim/bin:$PATH" "$PHONE_BUILD/tr069/tessaly"
