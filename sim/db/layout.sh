#!/bin/sh
# Lays out the shared status databases under a run root from the schemas beside this script.
# Usage: layout.sh RUN_ROOT. Idempotent: existing files keep their rows; missing tables and
# seed rows are added. Directories are created 0700 and database files 0600.
set -eu

if [ $# -ne 1 ] || [ -z "$1" ]; then
    echo "usage: $0 RUN_ROOT" >&2
    exit 2
fi
root=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/aside.sh"
command -v sqlite3 >/dev/null 2>&1 || { echo "$0: sqlite3 is not installed" >&2; exit 1; }

umask 077

# Every program a test starts costs most of this script's time on a busy machine, so the
# directories and modes are set in one call each.
dbs="
/var/lib/databases/monitoring.db monitoring.sql
/var/lib/databases/monitoring_blf.db monitoring_blf.sql
/var/lib/databases/monitoring_console.db monitoring_console.sql
/var/lib/databases/bluetooth.db bluetooth.sql
/var/lib/databases/remotebook.db remotebook.sql
/mnt/nand/phone_data/call_history/history.db history.sql
/mnt/nand/phone_data/phonebook/phonebook.db phonebook.sql
/etc/certificates/certs.db certs.sql
/var/lib/databases/ldap.db ldap.sql
/mnt/nand/sounds/sounds.db sounds.sql
/mnt/nand/images/images.db images.sql
"

# From the root on, paths are the fixed ones above: the lists split on blanks safely.
mkdir -p "$root"
cd "$root"
dirs=
files=
set -f
for word in $dbs; do
    case $word in
    *.db)
        dirs="$dirs .${word%/*}"
        files="$files .$word"
        ;;
    esac
done
# shellcheck disable=SC2086
mkdir -p $dirs
# shellcheck disable=SC2086
chmod 700 $dirs

# A file that is no sound database would stop the layout and the programs that use it: it is
# moved aside (with its journal), its new name said, and laid out anew below. An empty file is
# an empty database; what is no file at all (a directory) is left to fail the layout. One
# sqlite3 checks every file there is; each answers "ok" after its mark (a program writing to it
# meanwhile is waited for, not taken for damage).
existing=
for file in $files; do
    [ -f "$file" ] && existing="$existing $file"
done
if [ -n "$existing" ]; then
    sound=$(for file in $existing; do
        printf '.open %s\n.timeout 10000\n.print @@%s\nPRAGMA quick_check;\n' "$file" "$file"
    done | sqlite3 2>/dev/null | awk '/^@@/ { f = substr($0, 3); next } f != "" && $0 == "ok" { print f } { f = "" }') || true
    stamp=$(date -u +%Y%m%d-%H%M%S)
    for file in $existing; do
        case " $(echo $sound) " in *" $file "*) continue ;; esac
        # Its own look says why; one still busy after the wait is left for the layout to report.
        why=$(sqlite3 "$file" '.timeout 10000' 'PRAGMA quick_check;' 2>&1 | head -n 1) || true
        case $why in *"database is locked"* | ok) continue ;; esac
        why=${why#Error: }
        why=${why#in prepare, }
        db_aside "$file" "$stamp"
        echo "$root${file#.} is no sound database ($why): moved to $root${aside#.}; laid out anew"
    done
fi

# One sqlite3 for every file (each start costs more than its schema), each schema in one
# transaction. The shell goes on in memory when a file cannot be opened, with only a message,
# so any message fails the layout.
if ! errors=$(echo "$dbs" | while read -r path schema; do
    [ -n "$path" ] || continue
    printf '.open .%s\nBEGIN;\n' "$path"
    cat "$here/$schema"
    printf '\nCOMMIT;\n'
done | sqlite3 -bail 2>&1 >/dev/null) || [ -n "$errors" ]; then
    echo "$0: ${errors:-sqlite3 failed}" >&2
    exit 1
fi
# shellcheck disable=SC2086
chmod 600 $files
