// The LDAP lookup program's table.
#include "eventhandler/FerrowHandler.h"

#include "ipcmessagequeue/MQVocabulary.h"
#include "log/Log.h"

namespace {
const char kLogSource[] = "eventhandler/FerrowHandler";
const uint8_t eError = 11;
}  // namespace

FerrowHandler::FerrowHandler(const MessageQueue &queue)
    : CommandHandler(queue, MQModule::Ferrow, ArrivalLog::TwoLines,
                     {{87, MQType::ldapChangedCredentials}, {136, MQType::rbuContactInfo}})
{
}

bool FerrowHandler::handleOther(uint8_t command, const MQPackage *)
{
    if (command != eError)
        return false;
    ULOG_WARNING("LDAP search failed: the lookup program could not run it");
    return true;
}
