#!/bin/sh
# Lays out the files the user-interface program reads under a run root: menu descriptions,
# localisation and style files, images, the default ring tone, the factory-test marker, the
# hook switch and the backlight's folder. Usage: layout.sh RUN_ROOT. Idempotent: files are
# copied anew, the hook switch and the marker are made only when missing.
set -eu

if [ $# -ne 1 ] || [ -z "$1" ]; then
    echo "usage: $0 RUN_ROOT" >&2
    exit 2
fi
root=$1
here=$(cd "$(dirname "$0")" && pwd)

mkdir -p "$root/etc/quillon" "$root/var/images" "$root/usr/images/phone" "$root/usr/images/custom" \
    "$root/usr/sound/ringtones" "$root/mnt/nand/sys_info/status" "$root/proc" "$root/tmp" \
    "$root/sys/class/backlight/backlight"

cp "$here"/etc/quillon/menu-config.yaml "$here"/etc/quillon/menu-config-wifi.yaml \
    "$here"/etc/quillon/loc_eng.yaml "$here"/etc/quillon/loc_ru.yaml \
    "$here"/etc/quillon/styleLight.qss "$here"/etc/quillon/styleDark.qss "$root/etc/quillon/"
cp "$here/images/lightScreen.png" "$here/images/darkScreen.png" "$root/var/images/"
cp "$here/images/phone_default.png" "$root/usr/images/phone/"
cp "$here/images/default_ringtone.wav" "$root/usr/sound/ringtones/"

# The factory self-test runs only while this marker is absent.
[ -e "$root/mnt/nand/sys_info/status/skip_test" ] || : >"$root/mnt/nand/sys_info/status/skip_test"
# The hook switch: "1" while the handset is on hook.
[ -e "$root/proc/hook" ] || echo 1 >"$root/proc/hook"
