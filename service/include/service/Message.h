// Message dispatcher: the program's processMessage plus the configuration handling shared by
// every program. Owned by IPC; runs on the main thread.
#ifndef SERVICE_MESSAGE_H
#define SERVICE_MESSAGE_H

#include <cstdint>
#include <string>

#include <broker_msg.h>

#include "service/Setting.h"

#ifndef SERVICE_MESSAGE_MEMBERS
#define SERVICE_MESSAGE_MEMBERS
#endif

namespace SERVICE_NAMESPACE {

class Configuration;

class Message {
public:
    Message();
    virtual ~Message() = default;
    Message(const Message &) = delete;
    Message &operator=(const Message &) = delete;

    // Supplied by the program: handles one whole frame (header and payload) and returns its
    // command id. Never frees the frame.
    int processMessage(const broker_msg *frame);

    // Loads the current frame (command 5 or 6) into a config_object and applies it.
    void processConfig();

    SERVICE_MESSAGE_MEMBERS

private:
    // The frame being processed (only inside processMessage).
    const broker_msg *m_frame = nullptr;
    Configuration *m_config;
};

}  // namespace SERVICE_NAMESPACE

#endif
