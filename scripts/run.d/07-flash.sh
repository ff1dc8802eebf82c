# Kestle's flash partitions as files in the run root: the boot loader's environment with both
# banks valid, two firmware bank headers and the banks' sizes (sim/banks.sh), the factory
# record, the storage volumes; then the phone's identity (sim/identity.conf) in every place
# that shows it: the factory record, the banks' versions and the environment's MAC address,
# monitoring.db and the tree. What a run wrote (the active bank, the eFuse counter) is kept.
# Try the tools by hand with the stand-ins first on PATH:
#   PATH=sim/bin:$PATH PHONE_ROOT=run-root build/tools/applets/fwctl -a
flash_dev=$PHONE_ROOT/dev
mkdir -p "$flash_dev" "$PHONE_ROOT/proc" "$PHONE_ROOT/var/lock" "$PHONE_ROOT/usr/sound/ringtones" \
  "$PHONE_ROOT/usr/images/custom" "$PHONE_ROOT/mnt/nand/sounds/ringtones" "$PHONE_ROOT/mnt/nand/images" \
  "$PHONE_ROOT"/mnt/nand/config/{user_config,custom_config,openvpn} \
  "$PHONE_ROOT"/mnt/nand/sys_info/{certificates,status,tessaly} \
  "$PHONE_ROOT"/mnt/nand/phone_data/{local_phonebook,call_history,messages}

. "$top/sim/identity.sh"
identity_load "$top/sim/identity.conf"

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
# flash_put FILE: standard input replaces FILE when it differs.
flash_put() {
  cat >"$1.new"
  if cmp -s "$1" "$1.new"; then rm -f "$1.new"; else mv "$1.new" "$1"; fi
}

if [ ! -f "$flash_dev/mtd2" ]; then
  flash_vars=(bootdelay=3 bank_active=1 cur_bootbank=1 "ethaddr=$id_mac")
  { flash_env_bank 1 "${flash_vars[@]}"; flash_env_bank 2 "${flash_vars[@]}"; } >"$flash_dev/mtd2"
fi
# The environment as the boot loader reads it (the current bank): an earlier identity's MAC
# address gives way; the active bank is the run's.
flash_active=1
flash_env=$PHONE_BUILD/tools/applets/ubootenv
# PHONE_TEST_EMULATOR: a cross build's tests start the board's program through qemu.
if [ -x "$flash_env" ] && flash_vars=$(${PHONE_TEST_EMULATOR:-} "$flash_env" -a 2>/dev/null); then
  [[ $'\n'$flash_vars$'\n' == *$'\nethaddr='"$id_mac"$'\n'* ]] ||
    ${PHONE_TEST_EMULATOR:-} "$flash_env" -s ethaddr "$id_mac" >/dev/null ||
    echo "flash: the environment keeps another MAC address" >&2
  if [[ $'\n'$flash_vars$'\n' == *$'\nbank_active=2\n'* ]]; then flash_active=2; fi
fi

for flash_bank in "mtd5:$id_bank1" "mtd8:$id_bank2"; do
  flash_version=${flash_bank#*:}
  { printf 'ZD-40_1\0%s\0' "$flash_version"; flash_fill $((65536 - 9 - ${#flash_version})); } |
    flash_put "$flash_dev/${flash_bank%%:*}"
done

# The factory record keeps the eFuse counter the factory test wrote.
flash_efuse=0
if [ -f "$flash_dev/mtd3" ] && [ "$(od -An -tx1 -N4 "$flash_dev/mtd3" | tr -d ' ')" = e4e91c09 ]; then
  flash_efuse=$(dd if="$flash_dev/mtd3" bs=32 skip=6 count=1 status=none | tr -dc 'A-Za-z0-9._-')
fi
{
  printf '\344\351\034\011'
  head -c 28 /dev/zero
  for flash_text in "$id_board" "$id_revision" "$id_serial" "$id_mac" "$id_mac_count" "${flash_efuse:-0}"; do
    flash_field "$flash_text"
  done
  flash_fill $((131072 - 224))
} | flash_put "$flash_dev/mtd3"
ln -sfn mtd3 "$flash_dev/mtdblock3"
# The banks' sizes, which bound a firmware image, where the board's kernel publishes them.
. "$top/sim/banks.sh"
banks_layout "$PHONE_ROOT"
[ -f "$flash_dev/mtdblock0" ] || flash_fill 65536 >"$flash_dev/mtdblock0"
[ -f "$PHONE_ROOT/proc/mtdRW" ] || : >"$PHONE_ROOT/proc/mtdRW"

# The installed version (the running bank's) that the firmware manifest is compared with.
[ "$flash_active" = 2 ] && flash_version=$id_bank2 || flash_version=$id_bank1
printf '%s\n' "$flash_version" | flash_put "$PHONE_ROOT/etc/version"
identity_database "$PHONE_ROOT/var/lib/databases/monitoring.db" "$flash_active"
. "$top/sim/config/tree.sh"
identity_tree "$(tree_file "$PHONE_ROOT")" "$flash_active"
