// The LDAP phonebook.
#include "phonebook/LDAP.h"

#include <QSqlError>
#include <QVariant>

#include <mutex>

#include "configmanager/RConfiguration.h"
#include "database/DBQuery.h"
#include "database/DatabaseIds.h"
#include "log/Log.h"
#include "menumanager/MessageSender.h"

namespace {
// Serves two separate paths to the directory. ldapLookupCaller() only posts a request through
// MessageSender and returns without waiting for an answer, while ldapSearch() reads rows that are
// already in the database. The database object is made by initLDAPDatabase(), belongs to the
// caller and is passed back in for each search.
const char kLogSource[] = "phonebook/LDAP";
const char kNode[] = "config.UserInterface.PhoneBook.LDAP";
// Request and response type of a caller look-up.
const int32_t kLookupByNumber = 1;

std::mutex s_ldapLock;  // the LDAP mutex: one ldapSearch statement at a time

bool setting(const char *param)
{
    int on = 0;
    // Both parts count: getBool() must succeed and the value it stored must be non-zero, so a
    // failed read counts as off.
    return RConfiguration::instance().getBool(kNode, param, on) && on;
}
}  // namespace

void initLDAPDatabase(std::unique_ptr<BaseDatabase> &database)
{
    database.reset(new BaseDatabase(DatabasePath::ldap, DatabaseId::ldap));
}

bool isLDAPEnabled() { return setting("Enable"); }
bool isLDAPLookupForIncomingCall() { return setting("LookupForIncomingCall"); }
bool isLDAPLookupForOutcomingCall() { return setting("LookupForOutcomingCall"); }

void ldapLookupCaller(BaseDatabase *, const QString &number, bool incoming)
{
    if (!isLDAPEnabled())
        return;
    // The call's direction picks which of the two switches is read; the other one has no say.
    if (incoming ? !isLDAPLookupForIncomingCall() : !isLDAPLookupForOutcomingCall())
        return;
    if (number.isEmpty())
        return;
    MessageSender::instance().ldapSearchContact(number.toUtf8().toStdString(), kLookupByNumber, kLookupByNumber);
}

QList<Contact> ldapSearch(BaseDatabase *database, const QString &text, bool byNumber, bool exact)
{
    QList<Contact> contacts;
    if (!database)
        return contacts;
    // Declared before the query, so the query is destroyed before the mutex is released.
    std::lock_guard<std::mutex> lock(s_ldapLock);
    // A column name cannot be a bound value, so it goes into the statement text, chosen from two
    // literals; the user's text is only ever bound.
    const char *column = byNumber ? "number" : "name";
    DBQuery query(database);
    if (exact) {
        query.prepare(QString("SELECT * FROM \"%1\" WHERE \"%2\" = :filter ORDER BY name ASC;").arg("Contacts", column));
        query.bindValue(":filter", text);
    } else {
        query.prepare(
            QString("SELECT * FROM \"%1\" WHERE \"%2\" LIKE :filter ORDER BY name ASC;").arg("Contacts", column));
        // "an" becomes "%an%" and finds "Ivanov"; an empty text becomes "%%", which fits every
        // non-NULL value.
        query.bindValue(":filter", QString("%" + text + "%"));
    }
    ULOG_DEBUG("SQLite: %s", qPrintable(query.lastQuery()));
    if (!query.exec())
        return contacts;
    while (query.next())
        contacts.append(Contact(query.value("id").toInt(), query.value("name").toString(),
                                query.value("number").toString(), 0));
    return contacts;
}
