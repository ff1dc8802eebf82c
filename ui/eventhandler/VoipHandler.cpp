// The SIP program's command table.
#include "eventhandler/VoipHandler.h"

#include "calls/CallsCacheList.h"
#include "ipcmessagequeue/MQVocabulary.h"

namespace {

// 63, 106, 109, 113 and 114 are not here: they are logged as ignored. 89 and 158 never
// come this way (the socket handler routes them).
const std::vector<CommandRoute> kRoutes = {
    {87, MQType::callChangeCredential},
    {88, MQType::notifyRegStatus},
    {90, MQType::callTalking},
    {92, MQType::callEnd},
    {93, MQType::CallInternalError},
    {95, MQType::callReceiveInvite},
    {96, MQType::callSendInvite},
    {97, MQType::callTrying},
    {102, MQType::callNotifyResponse},
    {117, MQType::notifyVoiceMail},
    {119, MQType::NotifyBLF},
    {120, MQType::NotifyBLFs},
    {121, MQType::notifyCallStatus},
    // Do-not-disturb of an account: handled like a call status change, with the account in
    // the place of the call id.
    {152, MQType::notifyCallStatus},
    {139, MQType::callAutoAnswer},
    {140, MQType::hold},
    {151, MQType::CallForwarded},
    {161, MQType::NotifyDialog},
};

}  // namespace

VoipHandler::VoipHandler(const MessageQueue &queue)
    : CommandHandler(queue, MQModule::voip, ArrivalLog::OneLine, kRoutes)
{
}

void VoipHandler::beforeCommand()
{
    CallsCacheList::getInstance().update();
}
