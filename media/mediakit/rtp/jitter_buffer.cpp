// Adaptive jitter buffer.
#include "jitter_buffer.h"

#include <algorithm>

namespace mediakit {
namespace {
// Stores packets in a map sorted by a 64-bit extension of the RTP timestamp and reads them out
// along a play position in the same units. put() extends the timestamp, sorts out jumps, late
// packets and duplicates, then trims the size. get() first decides whether to start, then bounds
// the delay and adapts the target, and last hands out a packet, a gap or nothing. Both work on
// m_packets and m_playPos, so calls must not overlap.
constexpr int kDefaultMaxDelayMs = 200;
constexpr int kMinSizeMs = 500;
constexpr int kAdaptStepMs = 10;
// After this much concealment with nothing buffered the buffer fills up again first.
constexpr int kMaxDryConcealMs = 60;
}  // namespace

JitterBuffer::JitterBuffer(const Config &c) : m_clockRate(c.clockRate > 0 ? c.clockRate : 8000)
{
    int maxMs = c.maxDelayMs > 0 ? c.maxDelayMs : kDefaultMaxDelayMs;
    // The maximum is settled first and bounds the others: with a maximum of 0 and a minimum of
    // 300, all three delays become 200 ms and the size 500 ms.
    int minMs = std::clamp(c.minDelayMs, 0, maxMs);
    int initMs = std::clamp(c.initialDelayMs, minMs, maxMs);
    int sizeMs = c.maxSizeMs > 0 ? std::max(c.maxSizeMs, maxMs) : std::max(2 * maxMs, kMinSizeMs);
    m_min = toUnits(minMs);
    m_max = toUnits(maxMs);
    m_initial = toUnits(initMs);
    m_maxSize = toUnits(sizeMs);
    m_target = m_initial;
}

void JitterBuffer::reset()
{
    // The counters are kept, so they run on across resets.
    m_packets.clear();
    m_haveReference = false;
    m_playing = false;
    m_concealedRun = 0;
    m_target = m_initial;
}

int64_t JitterBuffer::extend(uint32_t timestamp)
{
    if (!m_haveReference) {
        m_haveReference = true;
        m_lastExtended = timestamp;
        return m_lastExtended;
    }
    // The signed 32-bit difference carries the timeline over a wrap: after 4294967200, timestamp
    // 64 is 160 units ahead and becomes 4294967360. An older packet gives a negative difference.
    int64_t ext = m_lastExtended + static_cast<int32_t>(timestamp - static_cast<uint32_t>(m_lastExtended));
    m_lastExtended = std::max(m_lastExtended, ext);
    return ext;
}

int64_t JitterBuffer::bufferedEnd() const
{
    if (m_packets.empty())
        return m_playPos;
    auto last = std::prev(m_packets.end());
    return last->first + last->second.span;
}

int64_t JitterBuffer::level() const
{
    if (m_packets.empty())
        return 0;
    int64_t start = m_playing ? m_playPos : m_packets.begin()->first;
    // Measured along the timeline, so holes between packets count as held audio.
    return std::max<int64_t>(0, bufferedEnd() - start);
}

int JitterBuffer::levelMs() const
{
    return toMs(level());
}

JitterBuffer::PutResult JitterBuffer::put(uint32_t timestamp, int span, const uint8_t *payload, int len)
{
    if (span <= 0 || len <= 0) {
        ++m_counters.dropped;
        return PutResult::Overflow;
    }
    int64_t ts = extend(timestamp);
    PutResult result = PutResult::Stored;
    int64_t reference = m_playing ? m_playPos : (m_packets.empty() ? ts : m_packets.begin()->first);
    if (ts - reference > m_maxSize || reference - ts > m_maxSize) {
        // A jump no jitter explains: the sender restarted its timeline.
        m_packets.clear();
        m_playing = false;
        m_concealedRun = 0;
        // Without this the new timestamp would be extended from the old timeline.
        m_haveReference = false;
        ts = extend(timestamp);
        result = PutResult::Resynced;
    } else if (m_playing && ts + span <= m_playPos) {
        // Only a packet wholly behind the play position is late; one partly behind is stored and
        // get() reports the part to skip.
        ++m_counters.late;
        return PutResult::Late;
    }
    if (m_packets.count(ts)) {
        ++m_counters.duplicates;
        return PutResult::Duplicate;
    }
    m_packets.emplace(ts, Packet{span, std::vector<uint8_t>(payload, payload + len)});

    while (m_packets.size() > 1 && level() > m_maxSize) {
        m_packets.erase(m_packets.begin());
        ++m_counters.dropped;
        // While playing, the level counts from the play position, so erasing a packet lowers it
        // only if the position moves up as well.
        if (m_playing)
            m_playPos = std::max(m_playPos, m_packets.begin()->first);
        result = PutResult::Overflow;
    }
    return result;
}

void JitterBuffer::adapt()
{
    m_windowMinLevel = std::min(m_windowMinLevel, level());
    // The window is one second of played audio, not of wall time; it stands still while the
    // position waits in a dry buffer.
    if (m_playPos - m_windowStart < m_clockRate)
        return;
    if (!m_windowUnderrun) {
        m_target = std::max(m_min, m_target - toUnits(kAdaptStepMs));
        // With a target of 320, a lowest level of 800 and a first packet of 160 units, the
        // position jumps 160.
        if (!m_packets.empty() && m_windowMinLevel > m_target) {
            // Held more than needed for a whole second: play one packet's worth less.
            int64_t step = std::min<int64_t>(m_windowMinLevel - m_target, m_packets.begin()->second.span);
            m_playPos += step;
            ++m_counters.dropped;
        }
    }
    m_windowStart = m_playPos;
    m_windowMinLevel = level();
    m_windowUnderrun = false;
}

void JitterBuffer::get(int want, Frame *out)
{
    out->kind = Frame::Kind::None;
    out->payload.clear();
    out->skip = 0;
    out->span = 0;
    if (want <= 0)
        return;

    if (!m_playing) {
        if (m_packets.empty())
            return;
        int64_t first = m_packets.begin()->first;
        // With a target of 0 a single packet is enough to start.
        if (bufferedEnd() - first < std::max<int64_t>(m_target, 1))
            return;
        m_playing = true;
        m_playPos = first;
        m_concealedRun = 0;
        m_windowStart = first;
        m_windowMinLevel = level();
        m_windowUnderrun = false;
    }

    if (level() > m_max) {
        // Far too much held: go on from the packet that leaves the target delay (at least
        // the newest packet) to play.
        auto last = std::prev(m_packets.end());
        int64_t keep = std::max<int64_t>(m_target, last->second.span);
        // Packets of 160 units ending at 3200 with a target of 480 resume at 2720. Between two
        // packet starts the later one is taken.
        auto from = m_packets.lower_bound(bufferedEnd() - keep);
        m_playPos = from == m_packets.end() ? last->first : from->first;
    }
    adapt();
    // Runs after the steps above because they may have moved the position past whole packets.
    while (!m_packets.empty() && m_packets.begin()->first + m_packets.begin()->second.span <= m_playPos) {
        m_packets.erase(m_packets.begin());
        ++m_counters.dropped;
    }

    if (!m_packets.empty() && m_packets.begin()->first <= m_playPos) {
        auto it = m_packets.begin();
        out->kind = Frame::Kind::Packet;
        // For a packet at 800 with the position at 880, skip is 80. The payload is still handed
        // over whole, and the position goes to the packet's end.
        out->skip = static_cast<int>(m_playPos - it->first);
        out->span = it->second.span;
        out->payload = std::move(it->second.payload);
        m_playPos = it->first + it->second.span;
        m_packets.erase(it);
        m_concealedRun = 0;
        return;
    }

    if (m_packets.empty()) {
        // Only the first read of a dry spell counts as an underrun and raises the target, so one
        // long spell does not push it up repeatedly.
        if (m_concealedRun == 0) {
            ++m_counters.underruns;
            m_windowUnderrun = true;
            m_target = std::min(m_max, m_target + std::max<int64_t>(want, toUnits(kAdaptStepMs)));
        }
        // At 8000 Hz this is 480 units: with reads of 80, six are concealed and the seventh stops
        // playing until the target delay is held again.
        if (m_concealedRun >= toUnits(kMaxDryConcealMs)) {
            m_playing = false;
            return;
        }
        m_concealedRun += want;
        // The play position waits for the audio that is late: the concealment adds to the
        // delay. Moving on instead would cut the late packet short and keep the delay where
        // it ran dry, so packets that come just after their time would run it dry each time.
        out->kind = Frame::Kind::Lost;
        out->span = static_cast<int>(want);
        m_counters.lost += static_cast<uint64_t>(want);
        return;
    }
    // A later packet is already here, so the hole is a loss and the position moves on. The gap
    // ends where that packet starts: with 160 wanted and the packet 80 ahead, 80 are concealed and
    // the next read can take the packet from its start.
    const int64_t gap = std::min<int64_t>(want, m_packets.begin()->first - m_playPos);
    out->kind = Frame::Kind::Lost;
    out->span = static_cast<int>(gap);
    m_playPos += gap;
    m_counters.lost += static_cast<uint64_t>(gap);
}

}  // namespace mediakit
