// RFC 4733 (2833) telephone-event payload.
#pragma once

#include <cstdint>

namespace mediakit {

constexpr int kTelephoneEventSize = 4;
// Clock of the duration field: the SDP offers telephone-event/8000.
constexpr int kTelephoneEventClock = 8000;

struct TelephoneEvent {
    uint8_t event = 0;
    bool end = false;
    uint8_t volume = 0;  // -dBm0, 0..63
    uint16_t duration = 0;
};

void writeTelephoneEvent(const TelephoneEvent &ev, uint8_t *out);
bool parseTelephoneEvent(const uint8_t *payload, int len, TelephoneEvent *ev);

// Event code of a DTMF key ("0".."9", "*", "#", "A".."D"), -1 for any other character.
int telephoneEventForDigit(char digit);
// The key of an event code 0..15, 0 for other events.
char digitForTelephoneEvent(int event);

}  // namespace mediakit
