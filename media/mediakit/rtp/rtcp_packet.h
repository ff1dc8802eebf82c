// RTCP compound packets: sender/receiver reports, SDES CNAME and BYE (RFC 3550 section 6).
#pragma once

#include <cstdint>
#include <string>

namespace mediakit {

struct RtcpSenderInfo {
    uint64_t ntp = 0;        // NTP timestamp, 32.32 fixed point
    uint32_t rtpTimestamp = 0;
    uint32_t packets = 0;
    uint32_t octets = 0;
};

struct RtcpReportBlock {
    uint32_t ssrc = 0;
    uint8_t fractionLost = 0;
    int32_t cumulativeLost = 0;  // 24-bit signed on the wire
    uint32_t highestSequence = 0;
    uint32_t jitter = 0;         // RTP timestamp units
    uint32_t lastSr = 0;         // middle 32 bits of the last SR's NTP time
    uint32_t delaySinceLastSr = 0;  // 1/65536 s
};

// Builds SR (sender given) or RR, one report block when given, SDES CNAME, and BYE when
// asked. Returns the length, or -1 when cap is too small.
int buildRtcpCompound(uint8_t *out, int cap, uint32_t ssrc, const RtcpSenderInfo *sender,
                      const RtcpReportBlock *block, const std::string &cname, bool bye);

struct RtcpInfo {
    bool hasSenderReport = false;
    uint32_t senderSsrc = 0;
    RtcpSenderInfo sender;
    bool hasBlockForUs = false;  // a report block about the SSRC asked for
    RtcpReportBlock block;
    bool bye = false;
};

// Walks a compound packet. False when the first packet is not version 2 or a length runs past
// the end; packet types it does not know are skipped.
bool parseRtcpCompound(const uint8_t *packet, int len, uint32_t ourSsrc, RtcpInfo *info);

}  // namespace mediakit
