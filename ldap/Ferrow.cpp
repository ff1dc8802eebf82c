// Ferrow's application object and start sequence.
#include "Ferrow.h"

#include "LDAPDatabase.h"
#include "service/ServiceLog.h"

namespace Ferrow {

namespace {
const char kLogSource[] = "Ferrow";
}

Ferrow::Ferrow()
{
    LDAP::Database().createTable();
}

void Ferrow::run()
{
    startLogging();
    fetchPhoneConfig();
    notifyReady(true);
    SLOG_INFO("%s started", "Ferrow");
    serve();
}

}  // namespace Ferrow
