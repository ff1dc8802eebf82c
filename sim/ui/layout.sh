#!/bin/sh
# Lays out the files the user-interface program reads under a run root: its shipped data from
# ui/data (menu descriptions, localisation and style files, icons and pictures, the default ring
# tone), the catalogue images and ring tones of sim/ui's folders, and the device's stand-ins: the
# factory-test marker, the hook switch, the backlight's folder, the factory test's result folder,
# pictures and random source, and the device tools it runs by path (usermod, the Bluetooth test
# script: argument-recording stand-ins of sim/bin). Usage: layout.sh RUN_ROOT. Idempotent: files
# are copied anew, the hook switch and the marker are made only when missing.
set -eu

if [ $# -ne 1 ] || [ -z "$1" ]; then
    echo "usage: $0 RUN_ROOT" >&2
    exit 2
fi
root=$1
data=$(cd "$(dirname "$0")/../../ui/data" && pwd)

mkdir -p "$root/etc/quillon" "$root/var/images" "$root/usr/images/phone" "$root/usr/images/custom" \
    "$root/usr/sound/ringtones" "$root/mnt/nand/sys_info/status" "$root/proc" "$root/tmp" \
    "$root/sys/class/backlight/backlight" "$root/tmp/status" "$root/var/test-display/res/images" \
    "$root/usr/sbin" "$root/bin"

cp "$data"/etc/quillon/menu-config.yaml "$data"/etc/quillon/menu-config-wifi.yaml \
    "$data"/etc/quillon/loc_eng.yaml "$data"/etc/quillon/loc_ru.yaml \
    "$data"/etc/quillon/styleLight.qss "$data"/etc/quillon/styleDark.qss "$root/etc/quillon/"
# Icons and the program's pictures live under /var/images; the idle background is one of the
# phone's selectable images.
cp "$data"/images/*.svg "$data"/images/hold.png "$data"/images/lightVolumeCallIcon.png \
    "$data"/images/lightVolumeCallMuteIcon.png "$data"/images/lightScreen.png "$data"/images/darkScreen.png \
    "$root/var/images/"
cp "$data/images/phone_default.png" "$root/usr/images/phone/"
cp "$data/sounds/default_ringtone.wav" "$root/usr/sound/ringtones/"
# A few more images and ring tones of the catalogues (sim/db) for the choosers: phone, module
# and custom images, and ring tones.
sim=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$root/usr/images/console"
cp "$sim"/images/phone/*.png "$root/usr/images/phone/"
cp "$sim"/images/console/*.png "$root/usr/images/console/"
cp "$sim"/images/custom/*.png "$root/usr/images/custom/"
cp "$sim"/sounds/*.wav "$root/usr/sound/ringtones/"
cp "$data"/test-display/color-bars.png "$data"/test-display/contrast-clipping.png \
    "$data"/test-display/speakerIcon.svg "$data"/test-display/microphoneIcon.svg "$root/var/test-display/res/images/"
bin=$(cd "$(dirname "$0")/../bin" && pwd)
ln -sf "$bin/usermod" "$root/usr/sbin/usermod"
ln -sf "$bin/bt_test.sh" "$root/bin/bt_test.sh"
# The zone database the time-zone chooser checks its zones against: the machine's.
if [ ! -e "$root/usr/share/zoneinfo" ] && [ -d /usr/share/zoneinfo ]; then
    mkdir -p "$root/usr/share"
    ln -s /usr/share/zoneinfo "$root/usr/share/zoneinfo"
fi
# The USB test's random source.
mkdir -p "$root/dev"
ln -sf /dev/urandom "$root/dev/urandom"

# The factory self-test runs only while this marker is absent.
[ -e "$root/mnt/nand/sys_info/status/skip_test" ] || : >"$root/mnt/nand/sys_info/status/skip_test"
# The hook switch: "1" while the handset is on hook.
[ -e "$root/proc/hook" ] || echo 1 >"$root/proc/hook"
# The key LEDs' driver: the program appends one "<channel> <mode>" text per write.
[ -e "$root/proc/kb_led" ] || : >"$root/proc/kb_led"
