// RFC 2833 telephone-event payloads: what the parser reads must write back to the same bytes,
// and the key of every event code must map back to that code.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "telephone_event.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> payload(data, data + size);
    mediakit::TelephoneEvent ev;
    if (!mediakit::parseTelephoneEvent(payload.data(), static_cast<int>(payload.size()), &ev))
        return 0;
    uint8_t back[mediakit::kTelephoneEventSize];
    mediakit::writeTelephoneEvent(ev, back);
    // Bit 6 of the second byte is reserved: written as zero whatever arrived.
    uint8_t expected[mediakit::kTelephoneEventSize] = {payload[0], static_cast<uint8_t>(payload[1] & 0xBF),
                                                       payload[2], payload[3]};
    if (memcmp(back, expected, sizeof back) != 0)
        abort();
    char digit = mediakit::digitForTelephoneEvent(ev.event);
    if (digit && mediakit::telephoneEventForDigit(digit) != ev.event)
        abort();
    return 0;
}
