// Broker connection and receive loop.
#include "service/IPC.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <phone/parley.h>

#include "service/Message.h"
#include "service/ServiceLog.h"
#include "service/Signals.h"

namespace SERVICE_NAMESPACE {

namespace {
const char kLogSource[] = "IPC";
IPC *g_ipc = nullptr;
const uint8_t kGroups[] = {SERVICE_GROUPS};
// How long an idle receive loop leaves the stop flag unread.
constexpr std::chrono::milliseconds kIdleWait(200);
}  // namespace

IPC *IPC::getInstance()
{
    if (!g_ipc)
        g_ipc = new IPC();
    return g_ipc;
}

void IPC::destroyInstance()
{
    delete g_ipc;
    g_ipc = nullptr;
}

IPC::IPC() : m_message(std::make_unique<Message>())
{
    InitLibParams(SERVICE_MODULE_ID, kGroups, static_cast<int>(sizeof(kGroups)), SERVICE_SOCKET_PATH);
    SetModuleLoop(0);
    ModulePeerStart();
}

IPC::~IPC()
{
    m_message.reset();
    ModulePeerStop();
}

int IPC::waitMessage(int awaited)
{
    return waitMessage(awaited, nullptr);
}

int IPC::waitMessage(int awaited, const std::function<bool()> &request)
{
    using Clock = std::chrono::steady_clock;
    auto nextSend = Clock::now();
    for (;;) {
        if (getStopFlag().load()) {
            SLOG_INFO("[%s] Exit by signal\n", SERVICE_LOG_IDENT);
            std::fflush(nullptr);
            // Not exit(): libparley's receive thread is still running and static
            // destructors would race with it.
            _exit(0);
        }
        if (m_tick)
            m_tick();
        if (request && Clock::now() >= nextSend) {
            bool sent = request();
            nextSend = Clock::now() + std::chrono::milliseconds(sent ? kResendMs : kRetrySendMs);
        }
        // Waiting on the queue takes a frame the moment it arrives; an idle program wakes
        // only to look at the stop flag and the time of the next request.
        auto wait = kIdleWait;
        if (request)
            wait = std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(nextSend - Clock::now()),
                              std::chrono::milliseconds(0), kIdleWait);
        uint8_t *raw = GetMsgFromQueue(static_cast<int>(wait.count()));
        if (!raw)
            continue;
        const auto *frame = reinterpret_cast<const broker_msg *>(raw);
        if (frame->len == 0) {
            SLOG_WARNING("Frame without payload from %u dropped", frame->src);
            std::free(raw);
            continue;
        }
        int id = m_message->processMessage(frame);
        std::free(raw);
        if (awaited != kServeForever && awaited == id)
            return id;
    }
}

}  // namespace SERVICE_NAMESPACE
