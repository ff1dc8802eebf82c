// Which RTP source a stream plays (RFC 3550 appendix A.1 probation, with a takeover rule).
//
// The first source is taken at once: there is no live source to protect and its first packet
// is not held back. Another SSRC takes over only after two packets in sequence and only while
// the current source has gone quiet, so a stranger's packets interleaved with a live source
// never replace it, while a real change of source (a transfer, a re-INVITE) still goes through.
// Not thread-safe: the owner locks.
#pragma once

#include <chrono>
#include <cstdint>

namespace mediakit {

class RtpSourceGate {
public:
    using Clock = std::chrono::steady_clock;
    enum class Verdict {
        Current,   // a packet of the source being played
        TakeOver,  // the first packet of a new current source
        Refused,   // another source's packet: drop it
    };

    // One packet's SSRC and sequence number at its arrival. quiet: how long the current
    // source must have sent nothing before another may take over.
    Verdict check(uint32_t ssrc, uint16_t sequence, Clock::time_point now, Clock::duration quiet);

    bool hasSource() const { return m_haveCurrent; }
    uint32_t ssrc() const { return m_current; }

private:
    bool m_haveCurrent = false;
    uint32_t m_current = 0;
    Clock::time_point m_lastHeard;

    bool m_haveCandidate = false;
    uint32_t m_candidate = 0;
    uint16_t m_candidateSeq = 0;
    int m_probation = 0;  // in-sequence packets the candidate still owes
};

}  // namespace mediakit
