// The Contacts table of ldap.db, where phonebook searches leave their results for the UI.
#pragma once

#include <string>

#include "service/BaseDatabase.h"

namespace Ferrow {
namespace LDAP {

class Database : public BaseDatabase {
public:
    static constexpr const char *kDevicePath = "/var/lib/databases/ldap.db";

    Database();
    int createTable();
    // "DELETE FROM Contacts;"; 0 or -1.
    int clear();
    // One row; a pair already present is refused by UNIQUE(name, number) and skipped. 0 or -1.
    int insertContact(const std::string &name, const std::string &number);

private:
    std::string m_path;
};

}  // namespace LDAP
}  // namespace Ferrow
