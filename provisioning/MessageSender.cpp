// Pellam's messages to the network daemon and the UI program.
#include "MessageSender.h"

#include <phone/parley.h>

#include "service/ServiceLog.h"

namespace Pellam {

namespace {
const char kLogSource[] = "MessageSender";
const uint8_t kGetNetworkConnectionStatus = 74;
const uint8_t kRemoteBookUpdateResponse = 138;

bool send(const uint8_t *payload, uint8_t destination, uint32_t length)
{
    // MsgSend reports success with 0, which is turned into true here. The payload needs at least
    // one byte, because its first byte is logged as the message id.
    if (MsgSend(payload, destination, length) == 0)
        return true;
    SLOG_ERROR("Cannot send message %d to %s", payload[0], getStringIpcModule(destination));
    return false;
}
}  // namespace

// True only means that the request went out. The answer comes later as message 75, which
// Message::processMessage hands to the engine; Pellam::waitForNetwork waits for it.
bool MessageSender::requestNetworkStatus()
{
    const uint8_t payload[2] = {kGetNetworkConnectionStatus, 0};
    return send(payload, MODULE_NETWORK, sizeof(payload));
}

bool MessageSender::sendRemoteBookResponse(uint8_t result)
{
    SLOG_DEBUG("Send remote book response to %s", getStringIpcModule(MODULE_PHONE));
    const uint8_t payload[2] = {kRemoteBookUpdateResponse, result};
    return send(payload, MODULE_PHONE, sizeof(payload));
}

}  // namespace Pellam
