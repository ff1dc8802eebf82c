#!/bin/bash
# The phone's identity (sim/identity.conf), to be sourced:
#   identity_load FILE   sets id_board, id_revision, id_serial, id_mac, id_mac_count, id_bank1,
#                        id_bank2; a missing, unknown or malformed entry fails with a message
#   identity_mac N       prints the base MAC address plus N
#   identity_database DB [ACTIVE]  writes it into monitoring.db's Information row (ACTIVE: the
#                        running bank, 1 when not given)
#   identity_tree FILE [ACTIVE]    writes it into a tree file's Monitoring.Information node

identity_load() {
  local file=$1 key value rest n=0
  id_board= id_revision= id_serial= id_mac= id_mac_count= id_bank1= id_bank2=
  while read -r key value rest || [ -n "$key" ]; do
    n=$((n + 1))
    [[ -z $key || $key == \#* ]] && continue
    if [ -n "$rest" ] || [[ ! $value =~ ^[A-Za-z0-9._:-]{1,31}$ ]]; then
      echo "$file:$n: the value must be one word of letters, digits and . _ : - (at most 31)" >&2
      return 1
    fi
    case $key in
      Board) id_board=$value ;;
      HardwareRevision) id_revision=$value ;;
      SerialNumber) id_serial=$value ;;
      BaseMAC) id_mac=${value,,} ;;
      MACCount) id_mac_count=$value ;;
      Bank1) id_bank1=$value ;;
      Bank2) id_bank2=$value ;;
      *) echo "$file:$n: unknown entry $key" >&2; return 1 ;;
    esac
  done <"$file" || { echo "$file: cannot be read" >&2; return 1; }
  if [[ ! $id_mac =~ ^([0-9a-f]{2}:){5}[0-9a-f]{2}$ ]] || [[ ! $id_mac_count =~ ^[1-9][0-9]?$ ]]; then
    echo "$file: BaseMAC must read xx:xx:xx:xx:xx:xx and MACCount 1 to 99" >&2
    return 1
  fi
  for key in id_board id_revision id_serial id_bank1 id_bank2; do
    [ -n "${!key}" ] || { echo "$file: Board, HardwareRevision, SerialNumber, Bank1 and Bank2 are needed" >&2; return 1; }
  done
}

identity_mac() {
  local hex=${id_mac//:/} out= i
  printf -v hex '%012x' $(((0x$hex + $1) & 0xFFFFFFFFFFFF))
  for ((i = 0; i < 12; i += 2)); do out+=${out:+:}${hex:i:2}; done
  printf '%s\n' "$out"
}

identity_database() {
  local active=${2:-1} version
  [ "$active" = 2 ] && version=$id_bank2 || { active=1; version=$id_bank1; }
  # The values are checked words (identity_load): no quote can be among them.
  sqlite3 "$1" "UPDATE Information SET BoardType = '$id_board', ActiveImage = $active,
      ActiveImageVersion = '$version', FactoryBaseMac = '$id_mac', FactorySerialNumber = '$id_serial',
      HWRevision = '$id_revision', FirmwareVersionBank1 = '$id_bank1', FirmwareVersionBank2 = '$id_bank2'
    WHERE id = 1;"
}

identity_tree() {
  local file=$1 version=$id_bank1 lines
  [ "${2:-1}" = 2 ] && version=$id_bank2
  lines="Monitoring.Information BoardType $id_board
Monitoring.Information FactorySerialNumber $id_serial
Monitoring.Information HWRevision $id_revision
Monitoring.Information ActiveImageVersion $version
Monitoring.Information SoftwareVersion $version
Monitoring.Information FactoryBaseMac $id_mac
Monitoring.Information FactoryWanMac $(identity_mac 1)
Monitoring.Information FactoryLanMac $(identity_mac 2)"
  # Each line replaces the one of its parameter where that stood; the file changes only when
  # a value does.
  awk -v lines="$lines" '
    BEGIN { n = split(lines, l, "\n"); for (i = 1; i <= n; i++) { split(l[i], f, " "); want[f[2]] = l[i] } }
    $1 == "Monitoring.Information" && ($2 in want) { if (!($2 in done)) print want[$2]; done[$2] = 1; next }
    { print }
    END { for (i = 1; i <= n; i++) { split(l[i], f, " "); if (!(f[2] in done)) print l[i] } }
  ' "$file" >"$file.identity" || { rm -f "$file.identity"; return 1; }
  if cmp -s "$file" "$file.identity"; then
    rm -f "$file.identity"
  else
    chmod 600 "$file.identity"
    mv "$file.identity" "$file"
  fi
}
