# Mirth, the media engine (module 7). /proc/audio stands in for the codec chip's driver
# file: an ordinary file that collects the commands written to the chip (with
# PHONE_SOUND=files the chip stand-in below follows them).
mkdir -p "$PHONE_ROOT/proc" "$PHONE_ROOT/usr/sound/ringtones"
: >"$PHONE_ROOT/proc/audio"

# The sound device: the machine's sound card; without one (or with PHONE_SOUND=null) a silent
# microphone and a speaker that discards; with PHONE_SOUND=files a microphone that plays
# alsa/mic.raw of the run root in a loop (16 kHz, 16-bit mono, little-endian: speech, say),
# or a tone of PHONE_MIC_TONE Hz (440) when there is none, and a speaker recorded into
# alsa/speaker.raw (moved to speaker.raw.1 at PHONE_SPEAKER_MAX bytes, 64 MB). Beside a peer
# phone (PHONE_PEER=1) the files are the default: each end then hears the other's tone.
# Between the files and the engine, sim-chip plays the codec chip as the engine sets it
# through /proc/audio: no microphone path on (mute, standby) is silence, the microphone
# gain applies, and the speaker records at the volume step (16 full scale, 1.5 dB less a step,
# 0 silent). Until the engine sets a path it is on at full level (the peer has no UI program
# to choose its audio mode).
mirth_env=()
sound=${PHONE_SOUND:-}
if [ -z "$sound" ] && [ "${PHONE_PEER:-}" = 1 ]; then
  sound=files
fi
if [ -z "$sound" ] && ! grep -q '^ *[0-9]' /proc/asound/cards 2>/dev/null; then
  sound=null
fi
if [ "$sound" = null ] || [ "$sound" = files ]; then
  sound_dir=$PHONE_ROOT/alsa
  mic_in=/dev/zero
  speaker_out=/dev/null
  if [ "$sound" = files ]; then
    mkdir -p "$sound_dir"
    mic_source=$sound_dir/mic.raw
    if [ ! -s "$mic_source" ]; then
      mic_source=$sound_dir/tone-${PHONE_MIC_TONE:-440}.raw
      [ -s "$mic_source" ] || "$PHONE_BUILD/sim/sound/sim-tone" "${PHONE_MIC_TONE:-440}" 10 >"$mic_source"
    fi
    # Both ends are pipes: the chip's loop and recorder keep time with the engine's device
    # clock, and a long run fills no disk. They wait for the engine's device when it closes
    # them (a reconnection, a restart); a restarted recorder appends to this run's file.
    mic_in=$sound_dir/mic.fifo
    speaker_out=$sound_dir/speaker.fifo
    rm -f "$mic_in" "$speaker_out" "$sound_dir/speaker.raw.1"
    mkfifo -m 600 "$mic_in" "$speaker_out"
    : >"$sound_dir/speaker.raw"
    start_program microphone "$PHONE_BUILD/sim/sound/sim-chip" microphone "$PHONE_ROOT/proc/audio" \
      "$mic_source" "$mic_in"
    start_program speaker "$PHONE_BUILD/sim/sound/sim-chip" speaker "$PHONE_ROOT/proc/audio" \
      "$speaker_out" "$sound_dir/speaker.raw" "${PHONE_SPEAKER_MAX:-64000000}"
  fi
  alsa_dir=$(pkg-config --variable=prefix alsa 2>/dev/null || echo /usr)/share/alsa
  cat >"$PHONE_ROOT/etc/asound.conf" <<CONF
<$alsa_dir/alsa.conf>
pcm.!sysdefault {
  type asym
  playback.pcm { type file slave.pcm "null" format "raw" file "$speaker_out" }
  capture.pcm { type file slave.pcm "null" format "raw" file "/dev/null" infile "$mic_in" }
}
CONF
  mirth_env=(env "ALSA_CONFIG_PATH=$PHONE_ROOT/etc/asound.conf")
elif [ -n "$sound" ]; then
  echo "PHONE_SOUND must be null or files" >&2
  exit 1
fi
start_program mirth "${mirth_env[@]}" "$PHONE_BUILD/media/mirth"
