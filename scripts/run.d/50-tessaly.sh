# The TR-069 client (module 11): its pattern file and folders in the run root, the stand-ins of
# the device's commands first on PATH so that no program reaches the machine's own.
mkdir -p "$PHONE_ROOT/usr/share/tessaly" "$PHONE_ROOT/etc/tessaly" "$PHONE_ROOT/dev"
chmod 700 "$PHONE_ROOT/etc/tessaly"
cp "$top/tr069/pattern/zd400.pattern" "$PHONE_ROOT/usr/share/tessaly/zd400.pattern"
PATH="$top/sim/bin:$PATH" start_program tessaly "$PHONE_BUILD/tr069/tessaly"
