-- /var/lib/databases/bluetooth.db: Bluetooth devices in reach, written by the Bluetooth daemon.
-- Connected holds the text "true" for the connected device.
CREATE TABLE IF NOT EXISTS BLUETOOTH (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    Name TEXT NOT NULL DEFAULT '',
    Address TEXT NOT NULL DEFAULT '',
    Alias TEXT NOT NULL DEFAULT '',
    RSSI INTEGER NOT NULL DEFAULT 0,
    Class INTEGER NOT NULL DEFAULT 0,
    Connected TEXT NOT NULL DEFAULT 'false'
);
