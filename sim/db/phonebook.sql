-- The local phonebook, /mnt/nand/phone_data/phonebook/phonebook.db (also the shape of
-- remotebook.db). group_id 0: the contact is in no group.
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
