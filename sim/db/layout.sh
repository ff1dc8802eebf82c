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
command -v sqlite3 >/dev/null 2>&1 || { echo "$0: sqlite3 is not installed" >&2; exit 1; }

umask 077

# make_db DEVICE_PATH SCHEMA
make_db() {
    db=$root$1
    dir=$(dirname "$db")
    mkdir -p "$dir"
    chmod 700 "$dir"
    sqlite3 -bail "$db" <"$here/$2"
    chmod 600 "$db"
}

make_db /var/lib/databases/monitoring.db monitoring.sql
make_db /var/lib/databases/monitoring_blf.db monitoring_blf.sql
make_db /var/lib/databases/monitoring_console.db monitoring_console.sql
make_db /var/lib/databases/bluetooth.db bluetooth.sql
make_db /var/lib/databases/remotebook.db remotebook.sql
make_db /mnt/nand/phone_data/call_history/history.db history.sql
make_db /mnt/nand/phone_data/phonebook/phonebook.db phonebook.sql
make_db /etc/certificates/certs.db certs.sql
make_db /var/lib/databases/ldap.db ldap.sql
make_db /mnt/nand/sounds/sounds.db sounds.sql
make_db /mnt/nand/images/images.db images.sql
