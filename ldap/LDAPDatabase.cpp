// The Contacts table of ldap.db.
#include "LDAPDatabase.h"

#include <phone/run_root.h>

#include "service/ServiceLog.h"

namespace Ferrow {
namespace LDAP {

namespace {
// Stores directory search results in the Contacts table, each call running one SQL statement on
// the path fixed at construction. A phonebook search calls clear first and then insertContact once
// per number.
const char kLogSource[] = "LDAPDatabase";
}

Database::Database() : m_path(phone_path(kDevicePath)) {}

int Database::createTable()
{
    return exec(m_path,
                "CREATE TABLE IF NOT EXISTS Contacts (id INTEGER PRIMARY KEY AUTOINCREMENT, name VARCHAR(256) NOT "
                "NULL, number VARCHAR(256) NOT NULL, UNIQUE(name, number));");
}

int Database::clear()
{
    if (exec(m_path, "DELETE FROM Contacts;") != 0) {
        SLOG_ERROR("%s: SQL exec error", "clear");
        return -1;
    }
    return 0;
}

int Database::insertContact(const std::string &name, const std::string &number)
{
    // Name and number are passed as parameters, so quotes in directory data cannot alter the
    // statement.
    return exec(m_path, "INSERT INTO Contacts (name, number) VALUES (?1, ?2);", {name, number});
}

}  // namespace LDAP
}  // namespace Ferrow
