// Oversized configuration frames waiting for the configuration manager.
#include "sockethandler/FrameStash.h"

#include <cstring>

#include "log/Log.h"

namespace {
// Holds payloads in a short queue under increasing tokens, and builds and recognises the small
// payload that carries a token. put hands out the token, reference wraps it for sending,
// readReference unwraps it at the receiver, and take moves the payload out, once. One mutex guards
// the queue and the counter, so the two ends may be on different threads.
const char kLogSource[] = "sockethandler/FrameStash";
const size_t kMaxEntries = 8;
const size_t kReferenceSize = 1 + sizeof(uint64_t);
}  // namespace

FrameStash &FrameStash::instance()
{
    static FrameStash *stash = new FrameStash;
    return *stash;
}

uint64_t FrameStash::put(std::vector<uint8_t> payload)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Entries stand in token order, so the front is the oldest: with 8 waiting, the ninth put
    // drops token 1, and take(1) then finds nothing.
    if (m_entries.size() >= kMaxEntries) {
        ULOG_WARNING("Large configuration frame %llu never taken, dropped",
                     static_cast<unsigned long long>(m_entries.front().token));
        m_entries.pop_front();
    }
    uint64_t token = m_next++;
    m_entries.push_back({token, std::move(payload)});
    return token;
}

std::optional<std::vector<uint8_t>> FrameStash::take(uint64_t token)
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->token != token)
            continue;
        std::vector<uint8_t> payload = std::move(it->payload);
        m_entries.erase(it);
        return payload;
    }
    return std::nullopt;
}

std::vector<uint8_t> FrameStash::reference(uint64_t token)
{
    std::vector<uint8_t> bytes(kReferenceSize, 0);
    // memcpy, because offset 1 is not aligned for a uint64_t; readReference copies it back in the
    // same byte order.
    memcpy(bytes.data() + 1, &token, sizeof(token));
    return bytes;
}

bool FrameStash::readReference(const MQPackage *package, uint64_t *token)
{
    // A configuration frame starts with its command byte (5 or 6), never with 0.
    if (package->length != kReferenceSize || package->payload[0] != 0)
        return false;
    memcpy(token, package->payload + 1, sizeof(*token));
    return true;
}
