// The auto-provisioning program's table.
#include "eventhandler/PellamHandler.h"

#include "ipcmessagequeue/MQVocabulary.h"

// Gives CommandHandler a one-row table: command 138 becomes the event remoteBookUpdateResponse.
PellamHandler::PellamHandler(const MessageQueue &queue)
    : CommandHandler(queue, MQModule::pellam, ArrivalLog::TwoLines, {{138, MQType::remoteBookUpdateResponse}})
{
}
