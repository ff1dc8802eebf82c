// Which RTP source a stream plays.
#include "rtp_source_gate.h"

namespace mediakit {
namespace {
constexpr int kMinSequential = 2;  // RFC 3550 MIN_SEQUENTIAL
}  // namespace

RtpSourceGate::Verdict RtpSourceGate::check(uint32_t ssrc, uint16_t sequence, Clock::time_point now,
                                            Clock::duration quiet)
{
    if (m_haveCurrent && ssrc == m_current) {
        m_lastHeard = now;
        return Verdict::Current;
    }
    if (m_haveCurrent) {
        if (!m_haveCandidate || ssrc != m_candidate) {
            m_haveCandidate = true;
            m_candidate = ssrc;
            // The candidate's first packet already counts, leaving one to come: 7 then 8 passes, 7
            // then 9 starts over.
            m_probation = kMinSequential - 1;
        } else if (sequence == static_cast<uint16_t>(m_candidateSeq + 1)) {
            if (m_probation > 0)
                --m_probation;
        } else {
            m_probation = kMinSequential - 1;
        }
        m_candidateSeq = sequence;
        // A candidate past its probation still waits for the quiet time; its later packets in
        // sequence keep it ready. Without a current source this block is skipped and the packet is
        // taken at once.
        if (m_probation > 0 || now - m_lastHeard < quiet)
            return Verdict::Refused;
    }
    m_haveCurrent = true;
    m_current = ssrc;
    m_lastHeard = now;
    m_haveCandidate = false;
    return Verdict::TakeOver;
}

}  // namespace mediakit
