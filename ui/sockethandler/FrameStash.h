// Configuration frames too large for one package: the socket handler keeps the payload here
// and sends the configuration manager a package of the frame's type holding only a token
// ({0, token}); the manager takes the payload back (and so frees it) before loading it.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "ipcmessagequeue/MQPackage.h"

class FrameStash {
public:
    static FrameStash &instance();

    // Keeps payload; the token to send. At most a few frames wait: the oldest is dropped.
    uint64_t put(std::vector<uint8_t> payload);
    // The payload of token, removed from the stash; empty when unknown or already taken.
    std::optional<std::vector<uint8_t>> take(uint64_t token);

    // The package payload that names token, and its reading (false for other payloads).
    static std::vector<uint8_t> reference(uint64_t token);
    static bool readReference(const MQPackage *package, uint64_t *token);

private:
    FrameStash() = default;

    struct Entry {
        uint64_t token;
        std::vector<uint8_t> payload;
    };
    std::mutex m_lock;  // guards the two fields below
    std::deque<Entry> m_entries;
    uint64_t m_next = 1;
};
