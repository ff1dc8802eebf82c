# Mirth, the media engine (module 7). /proc/audio stands in for the codec chip's driver
# file: an ordinary file that collects the commands written to the chip.
mkdir -p "$PHONE_ROOT/proc" "$PHONE_ROOT/usr/sound/ringtones"
: >"$PHONE_ROOT/proc/audio"

# Without a sound card (or with PHONE_SOUND=null) the "sysdefault" device is a silent
# microphone and a speaker that discards, so that calls still run their media.
mirth_env=()
if [ "${PHONE_SOUND:-}" = null ] || ! grep -q '^ *[0-9]' /proc/asound/cards 2>/dev/null; then
  alsa_dir=$(pkg-config --variable=prefix alsa 2>/dev/null || echo /usr)/share/alsa
  cat >"$PHONE_ROOT/etc/asound.conf" <<CONF
<$alsa_dir/alsa.conf>
pcm.!sysdefault {
  type asym
  playback.pcm { type file slave.pcm "null" format "raw" file "/dev/null" }
  capture.pcm { type file slave.pcm "null" format "raw" file "/dev/null" infile "/dev/zero" }
}
CONF
  mirth_env=(env "ALSA_CONFIG_PATH=$PHONE_ROOT/etc/asound.conf")
fi
start_program mirth "${mirth_env[@]}" "$PHONE_BUILD/media/mirth"
