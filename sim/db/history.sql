-- /mnt/nand/phone_data/call_history/history.db: the last calls. Ids only grow: the writer
-- keeps the newest 100 by deleting ids up to (new id - 100).
CREATE TABLE IF NOT EXISTS HistoryCalls (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account INTEGER NOT NULL DEFAULT 0,
    number TEXT NOT NULL DEFAULT '',
    name TEXT NOT NULL DEFAULT '',
    direction TEXT NOT NULL DEFAULT '',
    time_create TEXT NOT NULL DEFAULT '',
    time_start TEXT NOT NULL DEFAULT '',
    time_end TEXT NOT NULL DEFAULT '',
    type INTEGER NOT NULL DEFAULT 0,
    reason INTEGER NOT NULL DEFAULT 0,
    extended_reason TEXT NOT NULL DEFAULT '',
    forward_reason INTEGER NOT NULL DEFAULT 0
);
