// Pellam's messages to other modules.
#pragma once

#include <cstdint>

namespace Pellam {

class MessageSender {
public:
    // {74, 0} to the network daemon (module 4); true when sent.
    static bool requestNetworkStatus();
    // {138, result} to the UI program (module 6): 0 failed, 1 updated, 2 unchanged.
    static bool sendRemoteBookResponse(uint8_t result);
};

}  // namespace Pellam
