// Pellam's dispatcher: configuration frames, the network status, and the requests that mark
// services pending.
#include <cstring>

#include <phone/config_object.h>
#include <phone/parley.h>

#include "Autoprovision.h"
#include "service/Message.h"
#include "service/ServiceLog.h"

namespace Pellam {

namespace {
const char kLogSource[] = "Message";

enum : uint8_t {
    kNetworkConnectionStatus = 75,
    kUpdateRemoteBook = 137,
    kDHCPOptionsChanged = 142,
    kCheckSync = 149,
};

struct Rule {
    uint8_t id;
    uint8_t sender;
    uint32_t minLength;  // payload bytes the handler reads
};

// Who may send what, and how long it must be.
const Rule kRules[] = {
    {eResponse, MODULE_CONFIG, 1},
    {eNotify, MODULE_CONFIG, 1},
    {kNetworkConnectionStatus, MODULE_NETWORK, 41},
    {kUpdateRemoteBook, MODULE_PHONE, 1},
    {kDHCPOptionsChanged, MODULE_NETWORK, 13},
    {kCheckSync, MODULE_VOIP, 4},
};

// The copy avoids an unaligned read, since the offsets used below, 33 and 37, are not multiples of
// four. The bytes are taken in the host's order, and the caller must have checked the length.
int32_t readInt32(const uint8_t *p)
{
    int32_t value;
    std::memcpy(&value, p, sizeof(value));
    return value;
}
}  // namespace

int Message::processMessage(const broker_msg *frame)
{
    // processConfig takes no argument, so the frame is kept in this member while it is handled and
    // cleared at the end, leaving no pointer to it behind.
    m_frame = frame;
    const uint8_t id = frame->payload[0];
    SLOG_INFO("Get message '%s' from queue, '%s' --> '%s' msg_len: %d", getStringIpcCmd(id),
              getStringIpcModule(frame->src), getStringIpcModule(frame->dst), static_cast<int>(frame->len));
    const Rule *rule = nullptr;
    for (const Rule &r : kRules) {
        if (r.id == id)
            rule = &r;
    }
    Autoprovision *engine = Autoprovision::getInstance();
    const uint8_t *p = frame->payload;
    // Sender and length are checked before any handler reads past the id. A kCheckSync frame of 3
    // bytes, for example, is dropped because its handler reads p[3].
    if (!rule) {
        SLOG_WARNING("Unknown message id - %d", id);
    } else if (frame->src != rule->sender) {
        SLOG_WARNING("Message id %d from '%s' ignored", id, getStringIpcModule(frame->src));
    } else if (frame->len < rule->minLength) {
        SLOG_WARNING("Message id %d too short (%u bytes)", id, frame->len);
    } else if (id == eResponse || id == eNotify) {
        processConfig();
    } else if (id == kNetworkConnectionStatus) {
        NetworkStatus status{};
        std::memcpy(status.iface, p + 1, sizeof(status.iface));
        // The two numbers take bytes 33 to 36 and 37 to 40, which is why the rule asks for 41
        // bytes.
        status.status = readInt32(p + 33);
        status.link = readInt32(p + 37);
        engine->setNetworkStatus(status);
    } else if (id == kUpdateRemoteBook) {
        engine->setUpdatePending(Autoprovision::REMOTEBOOK, true);
    } else if (id == kDHCPOptionsChanged) {
        // Only byte 12 is looked at, hence the minimum of 13 bytes; if it is zero, the message
        // changes nothing.
        if (p[12])
            engine->setUpdatePending(Autoprovision::NTP, true);
    } else if (id == kCheckSync) {
        // The three flags are independent: {149, 1, 1, 0} marks configuration and firmware as
        // pending but does not call requestUpdate.
        if (p[1])
            engine->setUpdatePending(Autoprovision::CONFIGURATION, true);
        if (p[2])
            engine->setUpdatePending(Autoprovision::FIRMWARE, true);
        if (p[3])
            engine->requestUpdate();
    }
    m_frame = nullptr;
    // The id is returned for ignored messages too, so it does not tell the caller whether the
    // message was acted on.
    return id;
}

}  // namespace Pellam
