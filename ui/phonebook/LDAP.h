// The UI's side of the LDAP directory: the settings that switch it on, the caller look-up
// request to the LDAP lookup program, and the read of the results it stores in ldap.db.
#pragma once

#include <QList>
#include <QString>

#include <memory>

#include "database/BaseDatabase.h"
#include "phonebook/Contact.h"

// Makes the database of /var/lib/databases/ldap.db (id 4) in database.
void initLDAPDatabase(std::unique_ptr<BaseDatabase> &database);

// "Enable", "LookupForIncomingCall", "LookupForOutcomingCall" of
// config.UserInterface.PhoneBook.LDAP; false when missing.
bool isLDAPEnabled();
bool isLDAPLookupForIncomingCall();
bool isLDAPLookupForOutcomingCall();

// Asks the LDAP lookup program for the name of number (request and response type 1) when
// LDAP and the look-up for the call's direction are on. The answer comes back as
// rbuContactInfo, for PhoneBookManager::processSearchRequest. database is not used.
void ldapLookupCaller(BaseDatabase *database, const QString &number, bool incoming);

// The stored results whose name (or number) is text, or contains it when not exact (the
// user's '%' and '_' keep their LIKE meaning); by name. Empty on failure. Takes the LDAP
// mutex, never the phonebook mutex.
QList<Contact> ldapSearch(BaseDatabase *database, const QString &text, bool byNumber, bool exact);
