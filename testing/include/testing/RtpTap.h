// A bare UDP socket on 127.0.0.1 that reads the RTP headers arriving at it: what a peer sees
// of a sender's source (SSRC, sequence, timestamp), read from the bytes as RFC 3550 lays them.
#ifndef TESTING_RTP_TAP_H
#define TESTING_RTP_TAP_H

#include <chrono>
#include <cstdint>

namespace phone_test {

struct RtpSeen {
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    uint8_t payloadType = 0;
};

class RtpTap {
public:
    RtpTap();  // binds an even port whose next port is free too (for the sender's RTCP)
    ~RtpTap();
    RtpTap(const RtpTap &) = delete;
    RtpTap &operator=(const RtpTap &) = delete;

    int port() const { return m_port; }
    // The next RTP packet, waiting at most limit; false when none came.
    bool next(RtpSeen *seen, std::chrono::milliseconds limit);
    // Reads what has arrived until nothing is left; the last packet read, or false when none.
    bool drain(RtpSeen *last);

private:
    int m_fd = -1;
    int m_port = -1;
};

}  // namespace phone_test

#endif
