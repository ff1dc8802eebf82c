-- Image catalogue (images.db): file names and their kind ("phone", "console" or "custom",
-- the last under /usr/images/custom), written by the control tool; read by the UI program.
CREATE TABLE IF NOT EXISTS Images (name TEXT NOT NULL, type TEXT NOT NULL, UNIQUE(name, type));
INSERT OR IGNORE INTO Images (name, type) VALUES ('phone_default.png', 'phone');
INSERT OR IGNORE INTO Images (name, type) VALUES ('sunrise.png', 'phone');
INSERT OR IGNORE INTO Images (name, type) VALUES ('console_default.png', 'console');
INSERT OR IGNORE INTO Images (name, type) VALUES ('slate.png', 'console');
INSERT OR IGNORE INTO Images (name, type) VALUES ('waves.png', 'custom');
