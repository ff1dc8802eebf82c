// Reception statistics of one RTP source: sequence tracking, loss and interarrival jitter
// (RFC 3550 appendix A.1, A.3, A.8).
#pragma once

#include <cstdint>

#include "rtcp_packet.h"

namespace mediakit {

class RtpReceiveStats {
public:
    // Restarts the counts for a new source.
    void start(uint32_t ssrc, uint16_t sequence);
    bool started() const { return m_started; }
    uint32_t ssrc() const { return m_ssrc; }

    // One packet; arrival is the receive time in RTP timestamp units. Only audio packets feed
    // the jitter (an event repeats its start timestamp).
    void update(uint16_t sequence, uint32_t rtpTimestamp, uint32_t arrival, bool audio);

    // Report block for the source; the fraction lost covers the time since the last call.
    RtcpReportBlock reportBlock(uint32_t lastSr, uint32_t delaySinceLastSr);

    uint64_t received() const { return m_received; }
    int64_t cumulativeLost() const;
    uint32_t jitter() const { return static_cast<uint32_t>(m_jitter); }

private:
    uint32_t extendedMax() const { return m_cycles + m_maxSeq; }

    bool m_started = false;
    uint32_t m_ssrc = 0;
    uint16_t m_maxSeq = 0;
    uint32_t m_cycles = 0;
    uint32_t m_baseSeq = 0;
    uint64_t m_received = 0;
    uint32_t m_expectedPrior = 0;
    uint64_t m_receivedPrior = 0;
    bool m_haveTransit = false;
    int32_t m_transit = 0;
    double m_jitter = 0;
};

}  // namespace mediakit
