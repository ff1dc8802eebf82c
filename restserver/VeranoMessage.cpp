// Verano's dispatcher: configuration answers and change notices only.
#include <phone/config_object.h>
#include <phone/parley.h>

#include "service/Message.h"
#include "service/ServiceLog.h"

namespace Verano {

namespace {
const char kLogSource[] = "Message";
}

int Message::processMessage(const broker_msg *frame)
{
    // Valid only for the length of this call: every branch below falls through to the line that
    // clears it again.
    m_frame = frame;
    const uint8_t id = frame->payload[0];
    SLOG_INFO("Get message '%s' from queue, '%s' --> '%s' msg_len: %d", getStringIpcCmd(id),
              getStringIpcModule(frame->src), getStringIpcModule(frame->dst), static_cast<int>(frame->len));
    // The sender is checked only once the kind fits. The id is returned in all three cases, so it
    // doesn't tell the caller whether the message was used.
    if (id != eResponse && id != eNotify)
        SLOG_WARNING("Unknown message id - %d", id);
    else if (frame->src != MODULE_CONFIG)
        SLOG_WARNING("Message id %d from '%s' ignored", id, getStringIpcModule(frame->src));
    else
        processConfig();
    m_frame = nullptr;
    return id;
}

}  // namespace Verano
