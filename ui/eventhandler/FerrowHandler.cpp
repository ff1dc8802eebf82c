// The LDAP lookup program's table.
#include "eventhandler/FerrowHandler.h"

#include "ipcmessagequeue/MQVocabulary.h"
#include "log/Log.h"
#include "messagebuilder/MessageBuilder.h"

namespace {
const char kLogSource[] = "eventhandler/FerrowHandler";
}  // namespace

FerrowHandler::FerrowHandler(const MessageQueue &queue)
    : CommandHandler(queue, MQModule::Ferrow, ArrivalLog::TwoLines,
                     {{87, MQType::ldapChangedCredentials}, {136, MQType::rbuContactInfo}})
{
}

bool FerrowHandler::handleOther(uint8_t command, const MQPackage *)
{
    if (command != kLdapSearchFailed)
        return false;
    ULOG_WARNING("LDAP search failed: the lookup program could not run it");
    // The directory screen learns of it through the answer's event, marked by the code.
    MenuManagerMB builder;
    builder.build(MQType::ldapChangedCredentials, &kLdapSearchFailed, 1);
    builder.send(m_queue);
    return true;
}
