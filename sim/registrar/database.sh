# The local registrar's database, for scripts/run.d/12-registrar.sh (sourced).
. "$(dirname "${BASH_SOURCE[0]}")/../db/aside.sh"

# registrar_database FILE LISTEN: the local registrar's kamailio tables (location, presence)
# in FILE, laid out when missing; a damaged file is moved aside and laid out anew. Contacts
# and subscriptions kept for another listening address (LISTEN, "udp:host:port") are dropped:
# that socket is no longer this registrar's.
registrar_database() {
  local db=$1 listen=$2 schema=/usr/share/kamailio/db_sqlite
  if [ -e "$db" ] && [ "$(sqlite3 "$db" 'PRAGMA quick_check;' 2>/dev/null)" != ok ]; then
    local aside
    db_aside "$db" "$(date -u +%Y%m%d-%H%M%S)"
    echo "registrar: $db was damaged; moved to $aside, laid out anew"
  fi
  if [ ! -s "$db" ]; then
    rm -f "$db" "$db.new"
    cat "$schema/standard-create.sql" "$schema/usrloc-create.sql" "$schema/presence-create.sql" |
      (umask 077 && sqlite3 "$db.new") || return 1
    mv "$db.new" "$db"
    printf '%s\n' "$listen" >"$db.listen"
  elif [ "$(cat "$db.listen" 2>/dev/null)" != "$listen" ]; then
    sqlite3 "$db" 'DELETE FROM location; DELETE FROM location_attrs; DELETE FROM active_watchers;
      DELETE FROM watchers; DELETE FROM presentity; DELETE FROM pua;' || return 1
    printf '%s\n' "$listen" >"$db.listen"
  fi
}
