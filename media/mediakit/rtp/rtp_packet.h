// RTP fixed header: writing and parsing (RFC 3550 section 5.1).
#pragma once

#include <cstdint>

namespace mediakit {

constexpr int kRtpHeaderSize = 12;

struct RtpHeader {
    bool marker = false;
    uint8_t payloadType = 0;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
};

// Writes a 12-byte header (no CSRC, no extension, no padding).
void writeRtpHeader(const RtpHeader &header, uint8_t *out);

// Parses a packet; on success gives where the payload starts and how long it is once CSRCs,
// the header extension and padding are taken off. False for anything not RTP version 2 or
// whose declared lengths run past the packet.
bool parseRtp(const uint8_t *packet, int len, RtpHeader *header, int *payloadOffset, int *payloadLen);

}  // namespace mediakit
