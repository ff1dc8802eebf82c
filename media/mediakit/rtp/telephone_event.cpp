// Telephone-event payload.
#include "telephone_event.h"

#include <cctype>
#include <cstring>

namespace mediakit {
namespace {
// Packs and unpacks the four-byte telephone-event payload and maps keys to codes; a key's index in
// this string is its event code, so the order matters.
const char kDigits[] = "0123456789*#ABCD";
}

void writeTelephoneEvent(const TelephoneEvent &ev, uint8_t *out)
{
    out[0] = ev.event;
    // End with volume 10 gives 0x8A; bit 0x40 is written as zero.
    out[1] = static_cast<uint8_t>((ev.end ? 0x80 : 0) | (ev.volume & 0x3F));
    out[2] = static_cast<uint8_t>(ev.duration >> 8);
    out[3] = static_cast<uint8_t>(ev.duration);
}

bool parseTelephoneEvent(const uint8_t *p, int len, TelephoneEvent *ev)
{
    if (len < kTelephoneEventSize)
        return false;
    ev->event = p[0];
    ev->end = p[1] & 0x80;
    ev->volume = p[1] & 0x3F;
    ev->duration = static_cast<uint16_t>(p[2] << 8 | p[3]);
    return true;
}

int telephoneEventForDigit(char digit)
{
    // strchr would match the terminating zero and yield 16.
    if (digit == 0)
        return -1;
    const char *at = std::strchr(kDigits, std::toupper(static_cast<unsigned char>(digit)));
    return at ? static_cast<int>(at - kDigits) : -1;
}

char digitForTelephoneEvent(int event)
{
    return event >= 0 && event < 16 ? kDigits[event] : 0;
}

}  // namespace mediakit
