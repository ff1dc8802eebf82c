-- /var/lib/databases/remotebook.db: the remote phonebook, rewritten by the converter.
CREATE TABLE IF NOT EXISTS Groups (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS Contacts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL DEFAULT '',
    number TEXT NOT NULL DEFAULT '',
    number2 TEXT NOT NULL DEFAULT '',
    number3 TEXT NOT NULL DEFAULT '',
    group_id INTEGER NOT NULL DEFAULT 0
);
