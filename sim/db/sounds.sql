-- Ring-tone catalogue (sounds.db): file names under /usr/sound/ringtones, written by the
-- control tool when it unpacks ring tones; read by the UI program's ring-tone chooser.
CREATE TABLE IF NOT EXISTS Ringtones (name TEXT NOT NULL UNIQUE);
INSERT OR IGNORE INTO Ringtones (name) VALUES ('default_ringtone.wav');
INSERT OR IGNORE INTO Ringtones (name) VALUES ('chime.wav');
INSERT OR IGNORE INTO Ringtones (name) VALUES ('bells.wav');
