-- /etc/certificates/certs.db: the catalogue of user-defined certificates, kept by the
-- control tool (one row per installed certificate; usage names what it is for).
CREATE TABLE IF NOT EXISTS Trusted (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL DEFAULT '',
    path TEXT NOT NULL DEFAULT '',
    usage TEXT NOT NULL DEFAULT ''
);
