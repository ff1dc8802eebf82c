// The remote phonebook.
#include "phonebook/RemotePhoneBook.h"

#include "configmanager/RConfiguration.h"
#include "database/DatabaseIds.h"
#include "log/Log.h"

namespace {
// Opens the common phonebook code on the remote database, and tells from the configuration whether
// a remote phonebook is set up.
const char kLogSource[] = "phonebook/RemotePhoneBook";
const char kNode[] = "config.System.Autoprovision.PhoneBook.Remote";
}  // namespace

RemotePhoneBook::RemotePhoneBook() : PhoneBook(DatabasePath::remotebook, "Contacts", "Groups") {}

bool RemotePhoneBook::isEnabled()
{
    int enabled = 0;
    if (!RConfiguration::instance().getBool(kNode, "Enable", enabled) || !enabled)
        return false;
    // getString throws when it cannot deliver the URL: that counts as not enabled, is logged, and
    // does not reach the caller.
    try {
        return !RConfiguration::instance().getString(kNode, "URL").empty();
    } catch (const RConfiguration::Exeception &e) {
        ULOG_ERROR("%s", e.message().c_str());
        return false;
    }
}
