-- /var/lib/databases/monitoring_blf.db: busy-lamp field subscriptions and watched dialogs.

-- One row per BLF subscription; the row id (call_id) is the subscription id.
CREATE TABLE IF NOT EXISTS BLF (
    call_id INTEGER PRIMARY KEY AUTOINCREMENT,
    account INTEGER NOT NULL DEFAULT 0,
    number TEXT NOT NULL DEFAULT '',
    direct INTEGER NOT NULL DEFAULT 0,
    state INTEGER NOT NULL DEFAULT 0
);

-- Dialogs of the watched users, one row per dialog of a BLF subscription (subsc_id).
CREATE TABLE IF NOT EXISTS SIPDialogs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    dialog_id TEXT NOT NULL DEFAULT '',
    subsc_id INTEGER NOT NULL DEFAULT 0,
    monitored_number TEXT NOT NULL DEFAULT '',
    local_name TEXT NOT NULL DEFAULT '',
    local_number TEXT NOT NULL DEFAULT '',
    remote_name TEXT NOT NULL DEFAULT '',
    remote_number TEXT NOT NULL DEFAULT '',
    direct INTEGER NOT NULL DEFAULT 0,
    state INTEGER NOT NULL DEFAULT 0
);
