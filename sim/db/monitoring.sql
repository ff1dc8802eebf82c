-- /var/lib/databases/monitoring.db: calls, media streams, accounts and device status.
-- Every statement is idempotent: the layout script may run over an existing file.

-- One row per call; the row id is the call id on the bus. AUTOINCREMENT keeps a finished
-- call's id from being reused while another program may still name it.
CREATE TABLE IF NOT EXISTS Calls (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account INTEGER NOT NULL DEFAULT 0,
    number TEXT NOT NULL DEFAULT '',
    name TEXT NOT NULL DEFAULT '',
    contact_name TEXT NOT NULL DEFAULT '',
    direction TEXT NOT NULL DEFAULT '',
    status TEXT NOT NULL DEFAULT '',
    hiddenCallType INTEGER NOT NULL DEFAULT 0,
    in_conference INTEGER NOT NULL DEFAULT 0,
    diversion TEXT NOT NULL DEFAULT '',
    sip_id TEXT NOT NULL DEFAULT '',
    time_create TEXT,
    time_start_talking TEXT,
    conf_server_addr TEXT NOT NULL DEFAULT '',
    conf_server_port INTEGER NOT NULL DEFAULT 0
);

-- The negotiated stream of a call (id = call id), written just before the stream starts.
CREATE TABLE IF NOT EXISTS RTP (
    id INTEGER PRIMARY KEY,
    remote_ip TEXT NOT NULL DEFAULT '',
    local_port INTEGER NOT NULL DEFAULT 0,
    remote_port INTEGER NOT NULL DEFAULT 0,
    codec_type INTEGER NOT NULL DEFAULT 0,
    codec_bitrate INTEGER NOT NULL DEFAULT 0,
    rtp_pt INTEGER NOT NULL DEFAULT 0,
    pkt_time INTEGER NOT NULL DEFAULT 0,
    rfc2833_pt INTEGER NOT NULL DEFAULT 0,
    dscp INTEGER NOT NULL DEFAULT 0,
    rtp_direction TEXT NOT NULL DEFAULT 'none',
    srtp_en INTEGER NOT NULL DEFAULT 0,
    srtp_cs TEXT NOT NULL DEFAULT '',
    srtp_tx_key TEXT NOT NULL DEFAULT '',
    srtp_rx_key TEXT NOT NULL DEFAULT ''
);

-- One row per account 1..8; writers only update them.
CREATE TABLE IF NOT EXISTS Accounts (
    account_id INTEGER PRIMARY KEY,
    Status TEXT NOT NULL DEFAULT 'off',
    name TEXT NOT NULL DEFAULT '',
    number TEXT NOT NULL DEFAULT '',
    registration TEXT NOT NULL DEFAULT 'off',
    registrar TEXT NOT NULL DEFAULT '',
    RegistrationTime TEXT NOT NULL DEFAULT 'NULL',
    expires INTEGER NOT NULL DEFAULT 0,
    proxy TEXT NOT NULL DEFAULT ''
);
INSERT OR IGNORE INTO Accounts (account_id) VALUES (1), (2), (3), (4), (5), (6), (7), (8);

-- Message-waiting subscription per account 1..8; updated only.
CREATE TABLE IF NOT EXISTS Subscriptions (
    Account INTEGER PRIMARY KEY,
    Event TEXT NOT NULL DEFAULT 'message-summary',
    State TEXT NOT NULL DEFAULT 'Not subscribe',
    Number TEXT NOT NULL DEFAULT '',
    Expires INTEGER NOT NULL DEFAULT 0
);
INSERT OR IGNORE INTO Subscriptions (Account) VALUES (1), (2), (3), (4), (5), (6), (7), (8);

-- Factory facts of the device: one row. The tests' device: each start of ./run.sh writes the
-- phone's identity (sim/identity.conf) into it.
CREATE TABLE IF NOT EXISTS Information (
    id INTEGER PRIMARY KEY,
    BoardType TEXT,
    ActiveImage INTEGER,
    ActiveImageVersion TEXT,
    FactoryBaseMac TEXT,
    FactorySerialNumber TEXT,
    HWRevision TEXT,
    HWPlatform TEXT,
    FirmwareVersionBank1 TEXT,
    FirmwareVersionBank2 TEXT
);
INSERT OR IGNORE INTO Information (id, BoardType, ActiveImage, ActiveImageVersion, FactoryBaseMac,
                                   FactorySerialNumber, HWRevision, HWPlatform, FirmwareVersionBank1,
                                   FirmwareVersionBank2)
    VALUES (1, 'ZD-270P', 1, '1.0.0 (sim)', '02:00:00:00:00:01', 'SIM0000001', 'A', 'aarch64', '1.0.0 (sim)',
            '0.9.0 (sim)');

-- DHCP options received by the network daemon (option number, value text).
CREATE TABLE IF NOT EXISTS DHCPOptions (
    optId INTEGER PRIMARY KEY,
    Value TEXT NOT NULL DEFAULT ''
);

-- LLDP voice policy learnt by the network daemon.
CREATE TABLE IF NOT EXISTS LLDP (
    id INTEGER PRIMARY KEY,
    Defined INTEGER,
    DSCP INTEGER
);

-- NTP servers in use, written by the provisioning program: one row.
CREATE TABLE IF NOT EXISTS NTP (
    id INTEGER PRIMARY KEY,
    NTPServers TEXT NOT NULL DEFAULT ''
);
INSERT OR IGNORE INTO NTP (id) VALUES (1);

-- Link state per Ethernet port.
CREATE TABLE IF NOT EXISTS PHY (
    iface TEXT PRIMARY KEY,
    link INTEGER NOT NULL DEFAULT 0,
    speed INTEGER NOT NULL DEFAULT 0,
    duplex TEXT NOT NULL DEFAULT ''
);

CREATE TABLE IF NOT EXISTS LAN (
    id INTEGER PRIMARY KEY,
    IPAddress TEXT NOT NULL DEFAULT '',
    Netmask TEXT NOT NULL DEFAULT '',
    Gateway TEXT NOT NULL DEFAULT '',
    DNS TEXT NOT NULL DEFAULT ''
);

-- What a phone on this machine reports: both ports linked at gigabit full duplex, the LAN
-- port on loopback.
INSERT OR IGNORE INTO PHY (iface, link, speed, duplex) VALUES ('pc', 1, 1000, 'full'), ('lan', 1, 1000, 'full');
INSERT OR IGNORE INTO LAN (id, IPAddress, Netmask) VALUES (1, '127.0.0.1', '255.0.0.0');

CREATE TABLE IF NOT EXISTS SYSLED (
    id INTEGER PRIMARY KEY,
    Event TEXT NOT NULL DEFAULT '',
    State TEXT NOT NULL DEFAULT ''
);

CREATE TABLE IF NOT EXISTS SIPCapabilities (
    id INTEGER PRIMARY KEY,
    Name TEXT NOT NULL DEFAULT '',
    Value TEXT NOT NULL DEFAULT ''
);

CREATE TABLE IF NOT EXISTS VoipCapabilities (
    id INTEGER PRIMARY KEY,
    Name TEXT NOT NULL DEFAULT '',
    Value TEXT NOT NULL DEFAULT ''
);

CREATE TABLE IF NOT EXISTS CodecsCapabilities (
    id INTEGER PRIMARY KEY,
    Name TEXT NOT NULL DEFAULT '',
    Value TEXT NOT NULL DEFAULT ''
);

-- Audio state the UI keeps across restarts: rows 'mute' and 'audio-mode'.
CREATE TABLE IF NOT EXISTS System (
    TypeInterface TEXT PRIMARY KEY,
    State INTEGER NOT NULL DEFAULT 0
);
INSERT OR IGNORE INTO System (TypeInterface, State) VALUES ('mute', 0), ('audio-mode', 0);

CREATE TABLE IF NOT EXISTS WiFiConnection (
    id INTEGER PRIMARY KEY,
    State TEXT NOT NULL DEFAULT 'disconnected',
    SSID TEXT NOT NULL DEFAULT ''
);
INSERT OR IGNORE INTO WiFiConnection (id) VALUES (1);

CREATE TABLE IF NOT EXISTS WiFiNetworks (
    id INTEGER PRIMARY KEY,
    SSID TEXT NOT NULL DEFAULT '',
    SignalLevel INTEGER NOT NULL DEFAULT 0,
    SecurityMode TEXT NOT NULL DEFAULT '',
    CipherType TEXT NOT NULL DEFAULT ''
);
