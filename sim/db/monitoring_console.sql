-- /var/lib/databases/monitoring_console.db: the expansion consoles at addresses 1..6.
-- state: "Boot mode", "App runing" or "Does not connected" (the texts the writers use).
CREATE TABLE IF NOT EXISTS Consoles (
    id INTEGER PRIMARY KEY,
    serial_nmb TEXT NOT NULL DEFAULT '',
    hardware_ver TEXT NOT NULL DEFAULT '',
    display_name TEXT NOT NULL DEFAULT '',
    software_ver TEXT NOT NULL DEFAULT '',
    bootloader_ver TEXT NOT NULL DEFAULT '',
    state TEXT NOT NULL DEFAULT 'Does not connected'
);
INSERT OR IGNORE INTO Consoles (id) VALUES (1), (2), (3), (4), (5), (6);
