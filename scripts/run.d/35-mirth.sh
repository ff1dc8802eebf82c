# Mirth, the media engine (module 7). /proc/audio stands in for the codec chip's driver
# file: an ordinary file that collects the commands written to the chip.
mkdir -p "$PHONE_ROOT/proc" "$PHONE_ROOT/usr/sound/ringtones"
: >"$PHONE_ROOT/proc/audio"
start_program mirth "$PHONE_BUILD/media/mirth"
