// Reception statistics of one RTP source.
#include "rtp_receive_stats.h"

#include <algorithm>
#include <cstdlib>

namespace mediakit {
namespace {
constexpr uint16_t kMaxDropout = 3000;
constexpr uint16_t kMaxMisorder = 100;
}  // namespace

void RtpReceiveStats::start(uint32_t ssrc, uint16_t sequence)
{
    *this = RtpReceiveStats();
    // The assignment above also cleared the packet count, jitter and report intervals. The packet
    // that led here is not counted yet; update() does that.
    m_started = true;
    m_ssrc = ssrc;
    m_maxSeq = sequence;
    m_baseSeq = sequence;
}

void RtpReceiveStats::update(uint16_t sequence, uint32_t rtpTimestamp, uint32_t arrival, bool audio)
{
    // Distance ahead of the highest number, modulo 65536: from 65535 to 1 is 2. A packet up to 100
    // behind gives 65436 or more, matches no branch below, and is counted without moving the
    // maximum.
    uint16_t delta = static_cast<uint16_t>(sequence - m_maxSeq);
    if (m_received == 0) {
        // first packet of the source: start() set the base
    } else if (delta < kMaxDropout) {
        // A smaller number that is still ahead means the 16-bit counter wrapped.
        if (sequence < m_maxSeq)
            m_cycles += 65536;
        m_maxSeq = sequence;
    } else if (delta <= 65535 - kMaxMisorder) {
        // A jump no loss explains: the source restarted its numbering.
        uint32_t ssrc = m_ssrc;
        start(ssrc, sequence);
    }
    ++m_received;
    if (!audio)
        return;

    int32_t transit = static_cast<int32_t>(arrival - rtpTimestamp);
    if (m_haveTransit) {
        // The two clocks' unknown offset is in both transit values and cancels in the difference.
        int32_t d = std::abs(transit - m_transit);
        // Moves a sixteenth of the way to the new difference: from 0, a difference of 160 gives
        // 10.
        m_jitter += (static_cast<double>(d) - m_jitter) / 16.0;
    }
    m_transit = transit;
    m_haveTransit = true;
}

int64_t RtpReceiveStats::cumulativeLost() const
{
    if (!m_started)
        return 0;
    int64_t expected = static_cast<int64_t>(extendedMax()) - m_baseSeq + 1;
    // Negative when duplicates outnumber losses. Base 10, maximum 19 and 8 packets received give
    // 10 - 8 = 2.
    return expected - static_cast<int64_t>(m_received);
}

RtcpReportBlock RtpReceiveStats::reportBlock(uint32_t lastSr, uint32_t delaySinceLastSr)
{
    RtcpReportBlock b;
    b.ssrc = m_ssrc;
    uint32_t expected = extendedMax() - m_baseSeq + 1;
    uint32_t expectedInterval = expected - m_expectedPrior;
    uint64_t receivedInterval = m_received - m_receivedPrior;
    // Moves the interval's start, so an extra call to this method would shorten what the next
    // report covers.
    m_expectedPrior = expected;
    m_receivedPrior = m_received;
    int64_t lostInterval = static_cast<int64_t>(expectedInterval) - static_cast<int64_t>(receivedInterval);
    // In 1/256 units: 5 lost of 50 gives 1280 / 50 = 25. A total loss would be 256 and is capped
    // to fit the byte.
    if (expectedInterval > 0 && lostInterval > 0)
        b.fractionLost = static_cast<uint8_t>(std::min<int64_t>(255, (lostInterval << 8) / expectedInterval));
    int64_t lost = cumulativeLost();
    b.cumulativeLost = static_cast<int32_t>(lost > 0x7FFFFF ? 0x7FFFFF : (lost < -0x800000 ? -0x800000 : lost));
    b.highestSequence = extendedMax();
    b.jitter = jitter();
    b.lastSr = lastSr;
    b.delaySinceLastSr = delaySinceLastSr;
    return b;
}

}  // namespace mediakit
