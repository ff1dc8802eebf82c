#!/bin/bash
# The control stand-in's certificate store, to be sourced: files under
# $PHONE_ROOT/etc/certificates/ and one row each in the catalogue certs.db (table Trusted).
#   certificate_command add FILE NAME    copies FILE to the store as NAME, catalogue row
#                                        inserted or replaced (usage from the name)
#   certificate_command show user-defined  the JSON listing of the catalogued certificates
#                                        (one that cannot be read: its id, type and usage only)
#   certificate_command remove NAME      deletes the file and its row
store=${PHONE_ROOT:-}/etc/certificates
catalogue=$store/certs.db

# Sets $usage for a store name. These helpers set variables instead of printing: each
# subshell is a fork, which a loaded machine makes slow.
usage_of() {
  case $1 in
    agent.pem) usage=web ;;
    cafile.pem) usage=root ;;
    client.pem) usage=VoIP ;;
    CA/ca-ipsec.pem) usage=VPN ;;
    *) usage=NONE ;;
  esac
}

# Prints "name": "value" as JSON (value from openssl's output), or nothing when empty.
json_member() {
  json_string "$2"
  printf '"%s": %s' "$1" "$quoted"
}

# openssl's fingerprint (AB:CD:...) of the file's first PEM certificate, hashed by coreutils:
# each openssl start costs a large share of a listing on a loaded machine.
fingerprint() {
  local digest=$1 pem hex out= i
  pem=$(awk '/-----BEGIN CERTIFICATE-----/ { on = 1; next } /-----END CERTIFICATE-----/ { if (on) exit } on' "$2")
  [ -n "$pem" ] || return 1
  hex=$(printf '%s\n' "$pem" | base64 -d | "${digest}sum") || return 1
  hex=${hex%% *}
  hex=${hex^^}
  for ((i = 0; i < ${#hex}; i += 2)); do out+=${out:+:}${hex:i:2}; done
  printf '%s' "$out"
}

# One listing element for catalogue row id, name, path, usage. One openssl run reads all
# but two fingerprints, parsed here without further processes: a listing of many
# certificates stays quick on a busy machine.
list_element() {
  local id=$1 usage=$4 file=${PHONE_ROOT:-}$3 out line section= in_key=
  local subject_cn= subject_org= issuer_cn= issuer_org= not_before= not_after= serial= sha1= sha256= md5=
  local algorithm= bits= version= public= installed size
  # No certificate is this large; openssl would take minutes over such a file.
  size=$(stat -c %s -- "$file" 2>/dev/null) && [ "$size" -le 1048576 ] || return 1
  out=$(openssl x509 -in "$file" -noout -nameopt multiline -subject -issuer -startdate -enddate -serial \
        -fingerprint -sha1 -text -pubkey 2>/dev/null) || return 1
  while IFS= read -r line; do
    case $line in
      subject=*) section=subject; continue ;;
      issuer=*) section=issuer; continue ;;
      notBefore=*) not_before=${line#notBefore=} ;;
      notAfter=*) not_after=${line#notAfter=} ;;
      serial=*) serial=${line#serial=} ;;
      *" Fingerprint="*) sha1=${line#*=} ;;
      -----BEGIN\ PUBLIC\ KEY-----) in_key=1; continue ;;
      -----END\ PUBLIC\ KEY-----) in_key= ;;
    esac
    [ -n "$in_key" ] && public+=$line
    if [[ $line =~ ^\ +(commonName|organizationName)\ *=\ (.*)$ ]] && [ -n "$section" ]; then
      case $section:${BASH_REMATCH[1]} in
        subject:commonName) [ -z "$subject_cn" ] && subject_cn=${BASH_REMATCH[2]} ;;
        subject:organizationName) [ -z "$subject_org" ] && subject_org=${BASH_REMATCH[2]} ;;
        issuer:commonName) [ -z "$issuer_cn" ] && issuer_cn=${BASH_REMATCH[2]} ;;
        issuer:organizationName) [ -z "$issuer_org" ] && issuer_org=${BASH_REMATCH[2]} ;;
      esac
      continue
    fi
    [[ $line == " "* ]] || section=
    if [[ -z $algorithm && $line =~ Public\ Key\ Algorithm:\ (.*)$ ]]; then algorithm=${BASH_REMATCH[1]}; fi
    if [[ -z $bits && $line =~ Public-Key:\ \(([0-9]+)\ bit\) ]]; then bits=${BASH_REMATCH[1]}; fi
    if [[ -z $version && $line =~ ^\ *Version:\ ([0-9]+) ]]; then version=${BASH_REMATCH[1]}; fi
  done <<<"$out"
  sha256=$(fingerprint sha256 "$file") && md5=$(fingerprint md5 "$file") || return 1
  installed=$(date -u -r "$file" '+%Y-%m-%dT%H:%M:%SZ')
  printf '{"Id": %d, ' "$id"
  json_member Type X509; printf ', '
  json_member Usage "$usage"; printf ', "Subject": {'
  json_member CommonName "$subject_cn"; printf ', '
  json_member OrganizationName "$subject_org"; printf '}, "Issuer": {'
  json_member CommonName "$issuer_cn"; printf ', '
  json_member OrganizationName "$issuer_org"; printf '}, "Validity": {'
  json_member NotBefore "$not_before"; printf ', '
  json_member NotAfter "$not_after"; printf '}, "Fingerprints": {'
  json_member SHA1 "$sha1"; printf ', '
  json_member SHA256 "$sha256"; printf ', '
  json_member MD5 "$md5"; printf '}, "KeyInfo": {'
  json_member Algorithm "$algorithm"; printf ', "KeySize": %d, ' "${bits:-0}"
  json_member PublicKey "$public"; printf '}, '
  json_member SerialNumber "$serial"; printf ', "Version": %d, ' "${version:-0}"
  json_member InstallationDate "$installed"; printf '}'
}

certificate_command() {
  local name base dir usage q_base q_path
  case ${1:-} in
    add)
      [ $# -eq 3 ] || return 1
      name=$3 base=${3##*/} dir=$store/$3
      dir=${dir%/*}
      { [ -d "$dir" ] || mkdir -p "$dir"; } && cp -- "$2" "$store/$name" || exit 1
      usage_of "$name"
      sql_text q_base "$base"
      sql_text q_path "/etc/certificates/$name"
      sqlite3 "$catalogue" "
        UPDATE Trusted SET path = $q_path, usage = '$usage' WHERE name = $q_base;
        INSERT INTO Trusted (name, path, usage)
          SELECT $q_base, $q_path, '$usage'
          WHERE NOT EXISTS (SELECT 1 FROM Trusted WHERE name = $q_base);" || exit 1
      ;;
    remove)
      [ $# -eq 2 ] || exit 1
      name=$2 base=${2##*/}
      rm -f -- "$store/$name"
      sql_text q_base "$base"
      sqlite3 "$catalogue" "DELETE FROM Trusted WHERE name = $q_base;" || exit 1
      ;;
    show)
      [ "${2:-}" = user-defined ] || exit 1
      local sep= id row_name path usage element
      printf '['
      while IFS=$'\t' read -r id row_name path usage; do
        # A catalogued file that is no readable certificate is still listed, so it can be removed.
        element=$(list_element "$id" "$row_name" "$path" "$usage") || {
          json_string "$usage"
          printf -v element '{"Id": %d, "Type": "X509", "Usage": %s}' "$id" "$quoted"
        }
        printf '%s%s' "$sep" "$element"
        sep=', '
      done < <(sqlite3 -separator $'\t' "$catalogue" "SELECT id, name, path, usage FROM Trusted ORDER BY id;")
      printf ']\n'
      ;;
    *) exit 1 ;;
  esac
}
