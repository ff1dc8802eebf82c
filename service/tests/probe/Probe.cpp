// The probe's hooks and start sequence.
#include "Probe.h"

#include <cstdlib>

#include <phone/parley.h>

#include "service/Configuration.h"
#include "service/Message.h"
#include "service/ServiceLog.h"

namespace Probe {

namespace {
const char kLogSource[] = "Probe";
}

void Configuration::applyConfig(config_object *object)
{
    beginApply(object);
    if (applySection("config.System.Probe"))
        readString(m_settings.name, "Name");
    endApply();
}

// Clears only the set byte, so the name text stays readable after an apply. The trace cells are
// not touched here.
void Configuration::resetFlags()
{
    m_settings.name.set = 0;
}

int Message::processMessage(const broker_msg *frame)
{
    m_frame = frame;
    const uint8_t id = frame->payload[0];
    SLOG_INFO("Get message '%s' from queue, '%s' --> '%s' msg_len: %d", getStringIpcCmd(id),
              getStringIpcModule(frame->src), getStringIpcModule(frame->dst), static_cast<int>(frame->len));
    switch (id) {
    case 5:
    case 6:
        processConfig();
        break;
    case kCrashSegv:
        *static_cast<volatile int *>(nullptr) = 1;
        break;
    case kCrashAbort:
        // abort() does not return, so this case needs no break before the next label.
        std::abort();
    case kEcho:
        // The whole payload goes back to its sender, command byte included: 202, 'o', 'k' returns
        // as 0xCA, 'o', 'k'.
        MsgSend(frame->payload, frame->src, frame->len);
        break;
    default:
        SLOG_WARNING("Unknown message id - %d", id);
    }
    m_frame = nullptr;
    return id;
}

// Readiness is reported only after logging is set up and the phone configuration fetched. As run()
// is declared noreturn, serve() must never come back.
void ProbeApp::run()
{
    startLogging();
    fetchPhoneConfig();
    notifyReady(true);
    SLOG_INFO("%s started", "Probe");
    serve();
}

}  // namespace Probe
