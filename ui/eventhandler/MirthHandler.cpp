// The media engine's table; the RTP status (129) and the rest are ignored.
#include "eventhandler/MirthHandler.h"

#include "ipcmessagequeue/MQVocabulary.h"

MirthHandler::MirthHandler(const MessageQueue &queue)
    : CommandHandler(queue, MQModule::mirth, ArrivalLog::OneLine, {{145, MQType::volumeInfo}})
{
}
