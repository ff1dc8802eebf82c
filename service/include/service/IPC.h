// Broker connection and receive loop of a service program.
#ifndef SERVICE_IPC_H
#define SERVICE_IPC_H

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "service/Setting.h"

namespace SERVICE_NAMESPACE {

class Message;

class IPC {
public:
    // Awaiting this id serves messages until the stop flag ends the process.
    static constexpr int kServeForever = 162;
    // A start-up request is repeated every kResendMs while its answer is missing, and every
    // kRetrySendMs while it cannot be sent (broker not connected yet).
    static constexpr int kResendMs = 2000;
    static constexpr int kRetrySendMs = 100;

    // Process-wide; the first call registers with the broker.
    static IPC *getInstance();
    static void destroyInstance();

    virtual ~IPC();
    IPC(const IPC &) = delete;
    IPC &operator=(const IPC &) = delete;

    // Handles every frame in arrival order until one with the awaited command id has been
    // handled; returns that id. Ends the process (status 0) when the stop flag is set.
    int waitMessage(int awaited);
    // The same, for an answer to a request: request() sends it (true when sent) and is
    // called at once, then again while the answer is missing (a request lost, or sent
    // before the peer was up).
    int waitMessage(int awaited, const std::function<bool()> &request);

    Message *message() { return m_message.get(); }

    // tick runs on the receive loop after each frame and each idle pause (at least every
    // 20 ms): the place for the main thread's own timers.
    void setLoopTick(std::function<void()> tick) { m_tick = std::move(tick); }

private:
    IPC();

    std::unique_ptr<Message> m_message;
    std::function<void()> m_tick;
};

}  // namespace SERVICE_NAMESPACE

#endif
