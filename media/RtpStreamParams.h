// The parameters of one voice stream: the call's RTP row, its account and that account's
// RTCP settings.
#pragma once

#include <cstdint>
#include <string>

namespace Mirth {

// Direction of a stream, as the RTP row names it ("none", "rx", "tx", "rxtx").
enum RtpDirection : uint8_t { RTP_DIRECTION_NONE = 0, RTP_DIRECTION_RX = 1, RTP_DIRECTION_TX = 2, RTP_DIRECTION_RXTX = 3 };

struct RtpStreamParams {
    int32_t callId = -1;
    int32_t account = 0;  // 1..8
    std::string remoteAddress;  // dotted IPv4
    int32_t remotePort = 0;
    int32_t localPort = 0;
    int32_t codec = 0;  // the SIP program's codec number
    int32_t payloadType = 0;
    int32_t codecBitrate = 0;  // read, not used
    int32_t packetTime = 0;    // ms
    int32_t telephoneEventPayloadType = 0;
    uint8_t rtcpEnabled = 0;
    int16_t rtcpTxInterval = 0;  // seconds
    uint8_t dropCallOnRtcpTimeout = 0;
    int16_t rtcpRxTimeout = 0;  // seconds
    uint8_t rtcpXr = 0;
    int32_t dscp = 0;
    int32_t srtpEnabled = 0;
    std::string srtpCryptoSuite;
    std::string srtpTxKey;  // base64; never logged
    std::string srtpRxKey;  // base64; never logged
    uint8_t direction = RTP_DIRECTION_NONE;
};

}  // namespace Mirth
