// The LDIF that ldapsearch prints for a directory search, as Ferrow reads it: the first byte
// picks a caller-name lookup (the first contact kept) or a phonebook search (every contact
// written to the Contacts table of a run root of this process).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <sstream>
#include <string>

#include "LDAPDatabase.h"
#include "LDAPSearch.h"
#include "fuzz_run_root.h"
#include "phone/sundry.h"

namespace {

void put(Ferrow::StringSetting &cell, const char *text)
{
    memset(cell.value, 0, sizeof cell.value);
    strncpy(cell.value, text, sizeof cell.value - 1);
    cell.set = 1;
}

Ferrow::LDAPSettings settings()
{
    Ferrow::LDAPSettings s{};
    s.enable.value = 1;
    put(s.nameAttributes, "cn sn");
    put(s.numberAttributes, "telephoneNumber mobile");
    put(s.displayName, "displayName");
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::run_root();
    // Refused rows are logged: to standard output, which the runs close.
    logSetOutput(1, "Console");
    if (Ferrow::LDAP::Database().createTable() != 0)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    int responseType = data[0] & 1;
    std::istringstream in(std::string(reinterpret_cast<const char *>(data + 1), size - 1));
    Ferrow::LDAPSearch search(settings());
    if (responseType != 1)
        Ferrow::LDAP::Database().clear();
    search.parseStream(in, responseType);
    std::pair<std::string, std::string> contact = search.getContact();
    // A caller lookup names a contact only together with a number.
    if (contact.first.empty() != contact.second.empty())
        abort();
    return 0;
}
