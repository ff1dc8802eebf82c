// Adaptive jitter buffer of encoded packets, keyed by RTP timestamp.
//
// The play position starts once the buffer holds the target delay, then moves forward by what
// the reader takes; while the buffer is dry it stays, so what is concealed meanwhile adds to
// the delay and the late packet still plays whole. The target starts at the initial delay,
// grows by one read (at least 10 ms, up to the maximum) when the buffer runs dry and shrinks
// by 10 ms (down to the minimum) after each second without that; audio held beyond the target
// for a whole second is dropped one packet at a time, and anything beyond the maximum delay at
// once. Not thread-safe: the owner locks.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace mediakit {

class JitterBuffer {
public:
    struct Config {
        int clockRate = 8000;      // RTP timestamp units per second
        int initialDelayMs = 0;    // 0: play from the first packet
        int minDelayMs = 0;
        int maxDelayMs = 0;        // 0: 200 ms
        int maxSizeMs = 0;         // audio kept at most; 0: twice the maximum delay, at least 500 ms
    };

    enum class PutResult { Stored, Late, Duplicate, Overflow, Resynced };

    struct Frame {
        enum class Kind { None, Packet, Lost };
        Kind kind = Kind::None;
        std::vector<uint8_t> payload;  // Packet: the payload
        int skip = 0;                  // Packet: timestamp units already played, to drop
        int span = 0;                  // Packet: its length; Lost: the length missing
    };

    struct Counters {
        uint64_t late = 0;       // arrived after their audio was played
        uint64_t duplicates = 0;
        uint64_t dropped = 0;    // thrown away to keep the delay or the size in bounds
        uint64_t lost = 0;       // gaps concealed, in timestamp units
        uint64_t underruns = 0;
    };

    explicit JitterBuffer(const Config &config);

    // Stores a packet of `span` timestamp units.
    PutResult put(uint32_t timestamp, int span, const uint8_t *payload, int len);
    // Gives what is at the play position: a packet (maybe already partly played), a gap of at
    // most `want` units to conceal, or nothing while filling up.
    void get(int want, Frame *out);
    void reset();

    int targetDelayMs() const { return toMs(m_target); }
    // Audio held ahead of the play position (ms).
    int levelMs() const;
    bool playing() const { return m_playing; }
    const Counters &counters() const { return m_counters; }

private:
    struct Packet {
        int span;
        std::vector<uint8_t> payload;
    };

    int64_t extend(uint32_t timestamp);
    int64_t bufferedEnd() const;
    int64_t level() const;
    void adapt();
    int toMs(int64_t units) const { return static_cast<int>(units * 1000 / m_clockRate); }
    int64_t toUnits(int ms) const { return static_cast<int64_t>(ms) * m_clockRate / 1000; }

    int m_clockRate;
    int64_t m_min;
    int64_t m_max;
    int64_t m_maxSize;
    int64_t m_initial;
    int64_t m_target;

    std::map<int64_t, Packet> m_packets;  // by extended timestamp
    bool m_haveReference = false;
    int64_t m_lastExtended = 0;
    bool m_playing = false;
    int64_t m_playPos = 0;
    int64_t m_concealedRun = 0;   // units concealed since the buffer ran dry
    int64_t m_windowStart = 0;    // play position where the adaptation window began
    int64_t m_windowMinLevel = 0;
    bool m_windowUnderrun = false;
    Counters m_counters;
};

}  // namespace mediakit
