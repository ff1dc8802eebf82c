-- LDAP directory results (ldap.db): filled by the LDAP lookup program, read by the UI program.
CREATE TABLE IF NOT EXISTS Contacts (id INTEGER PRIMARY KEY AUTOINCREMENT, name VARCHAR(256) NOT NULL, number VARCHAR(256) NOT NULL, UNIQUE(name, number));
