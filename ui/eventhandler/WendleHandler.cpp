// The network daemon's table.
#include "eventhandler/WendleHandler.h"

#include "ipcmessagequeue/MQVocabulary.h"

// Gives CommandHandler the rows that turn a command into an event type, such as 75 into
// notifyConnectionStatus. Commands 54 and 141 have no row in FrameLayouts.cpp, so their minimum
// length there is 1.
WendleHandler::WendleHandler(const MessageQueue &queue)
    : CommandHandler(queue, MQModule::Wendle, ArrivalLog::TwoLines,
                     {{54, MQType::notifyWiFiScanResult},
                      {75, MQType::notifyConnectionStatus},
                      {76, MQType::notifyVPNUpdateConnect},
                      {141, MQType::notifyChangeDHCPOption2},
                      {154, MQType::notifyBluetoothUpdateProperties},
                      {155, MQType::notifyBluetoothUpdateConnect}})
{
}
