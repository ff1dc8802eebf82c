# Kestle's flash partitions as files in the run root, made once and kept across runs: the
# boot loader's environment with both banks valid, two firmware bank headers, the factory
# record, the storage volumes. Try the tools by hand with the stand-ins first on PATH:
#   PATH=sim/bin:$PATH PHONE_ROOT=run-root build/tools/applets/fwctl -a
flash_dev=$PHONE_ROOT/dev
mkdir -p "$flash_dev" "$PHONE_ROOT/proc" "$PHONE_ROOT/var/lock" "$PHONE_ROOT/usr/sound/ringtones" \
  "$PHONE_ROOT/usr/images/custom" "$PHONE_ROOT/mnt/nand/sounds/ringtones" "$PHONE_ROOT/mnt/nand/images" \
  "$PHONE_ROOT"/mnt/nand/config/{user_config,custom_config,openvpn} \
  "$PHONE_ROOT"/mnt/nand/sys_info/{certificates,status,tessaly} \
  "$PHONE_ROOT"/mnt/nand/phone_data/{local_phonebook,call_history,messages}

# flash_fill N: N bytes of erased flash (0xFF).
flash_fill() { head -c "$1" /dev/zero | tr '\0' '\377'; }
# flash_field TEXT: a 32-byte text field, NUL-padded.
flash_field() { printf '%s' "$1"; head -c $((32 - ${#1})) /dev/zero; }
# flash_env_bank FLAG VAR...: one environment bank; gzip's trailer holds the same CRC-32
# (little-endian) that the boot loader checks.
flash_env_bank() {
  local flag=$1 data
  shift
  data=$(mktemp)
  { printf '%s\0' "$@"; printf '\0'; } >"$data"
  flash_fill $((0x3FFFB - $(stat -c %s "$data"))) >>"$data"
  gzip -c <"$data" | tail -c 8 >"$data.trailer"
  head -c 4 "$data.trailer"
  printf "\\$(printf '%03o' "$flag")"
  cat "$data"
  rm -f "$data" "$data.trailer"
}
if [ ! -f "$flash_dev/mtd2" ]; then
  flash_vars=(bootdelay=3 bank_active=1 cur_bootbank=1 ethaddr=00:11:22:33:44:55)
  { flash_env_bank 1 "${flash_vars[@]}"; flash_env_bank 2 "${flash_vars[@]}"; } >"$flash_dev/mtd2"
fi
for flash_bank in mtd5:1.4.7-b1 mtd8:1.4.6-b3; do
  flash_file=$flash_dev/${flash_bank%%:*}
  flash_version=${flash_bank#*:}
  [ -f "$flash_file" ] && continue
  { printf 'ZD-40_1\0%s\0' "$flash_version"; flash_fill $((65536 - 9 - ${#flash_version})); } >"$flash_file"
done
if [ ! -f "$flash_dev/mtd3" ]; then
  {
    printf '\344\351\034\011'
    head -c 28 /dev/zero
    for flash_text in ZD-400PW rev.A SN00000001 00:11:22:33:44:55 4 0; do flash_field "$flash_text"; done
    flash_fill $((131072 - 224))
  } >"$flash_dev/mtd3"
  ln -sfn mtd3 "$flash_dev/mtdblock3"
fi
[ -f "$flash_dev/mtdblock0" ] || flash_fill 65536 >"$flash_dev/mtdblock0"
[ -f "$PHONE_ROOT/proc/mtdRW" ] || : >"$PHONE_ROOT/proc/mtdRW"
