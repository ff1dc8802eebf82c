// Frames that reach this test process through libparley's receive queue.
#include "testing/ParleyFrames.h"

#include <stdlib.h>

#include "phone/parley.h"
#include "testing/Deadline.h"

namespace phone_test {

// Takes frames from the library's receive queue until one satisfies the caller's test or the time
// is up. Frames that do not match are consumed and gone for later calls.
std::optional<BusFrame> nextParleyFrame(const std::function<bool(const BusFrame &)> &wanted, int timeoutMs)
{
    Deadline deadline(timeoutMs);
    while (!deadline.expired()) {
        uint8_t *raw = GetMsgFromQueue(deadline.leftMs());
        if (!raw)
            break;
        const auto *h = reinterpret_cast<const broker_msg *>(raw);
        BusFrame f;
        f.src = h->src;
        f.dst = h->dst;
        f.len = h->len;
        f.seq = h->seq;
        // The payload is copied, because the raw message is freed right after.
        f.payload.assign(h->payload, h->payload + h->len);
        free(raw);
        if (wanted(f))
            return f;
    }
    return std::nullopt;
}

}  // namespace phone_test
