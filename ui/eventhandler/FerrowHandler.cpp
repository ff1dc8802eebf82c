// The LDAP lookup program's table.
#include "eventhandler/FerrowHandler.h"

#include "ipcmessagequeue/MQVocabulary.h"
#include "log/Log.h"
#include "messagebuilder/MessageBuilder.h"

namespace {
// Supplies the command table for one source and handles the failed-search command itself, because
// that one needs a log line and an event built by hand.
const char kLogSource[] = "eventhandler/FerrowHandler";
}  // namespace

FerrowHandler::FerrowHandler(const MessageQueue &queue)
    : CommandHandler(queue, MQModule::Ferrow, ArrivalLog::TwoLines,
                     {{87, MQType::ldapChangedCredentials}, {136, MQType::rbuContactInfo}})
{
}

bool FerrowHandler::handleOther(uint8_t command, const MQPackage *package)
{
    // Returning false makes the base class log the command as ignored.
    if (command != kLdapSearchFailed)
        return false;
    // The length is tested first, so a frame without a reason byte counts as a plain failure.
    const bool off = package->length >= 2 && package->payload[1] == kLdapDirectoryOff;
    if (off)
        ULOG_INFO("LDAP search not run: the directory is switched off");
    else
        ULOG_WARNING("LDAP search failed: the lookup program could not run it");
    // The directory screen learns of it through the answer's event, marked by the code.
    const uint8_t event[2] = {kLdapSearchFailed, off ? kLdapDirectoryOff : uint8_t(0)};
    // Shares its event type with command 87, but unlike table events it keeps the command code as
    // first byte, followed by the reason or 0.
    MenuManagerMB builder;
    builder.build(MQType::ldapChangedCredentials, event, sizeof(event));
    builder.send(m_queue);
    return true;
}
