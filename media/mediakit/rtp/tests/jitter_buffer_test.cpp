// Jitter buffer: fill-up delay, order, loss, late and duplicate packets, bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "jitter_buffer.h"

using namespace mediakit;
using Kind = JitterBuffer::Frame::Kind;

namespace {

constexpr int kSpan = 160;  // 20 ms at 8 kHz
constexpr int kTick = 80;   // 10 ms

JitterBuffer::Config config(int initial, int min = 0, int max = 200, int size = 0)
{
    JitterBuffer::Config c;
    c.clockRate = 8000;
    c.initialDelayMs = initial;
    c.minDelayMs = min;
    c.maxDelayMs = max;
    c.maxSizeMs = size;
    return c;
}

JitterBuffer::PutResult put(JitterBuffer &jb, uint32_t ts, uint8_t mark)
{
    uint8_t payload[4] = {mark, 0, 0, 0};
    return jb.put(ts, kSpan, payload, 4);
}

// What the reader sees: 'P<mark>' per packet, 'L<units>' per gap, '-' for nothing.
std::string drain(JitterBuffer &jb, int reads)
{
    std::string seen;
    for (int i = 0; i < reads; ++i) {
        JitterBuffer::Frame f;
        jb.get(kTick, &f);
        if (f.kind == Kind::Packet) {
            seen += "P" + std::to_string(f.payload[0]);
            if (f.skip)
                seen += "+" + std::to_string(f.skip);
            seen += " ";
            // A packet covers two reads; the reader plays it from its own store.
            ++i;
        } else if (f.kind == Kind::Lost) {
            seen += "L" + std::to_string(f.span) + " ";
        } else {
            seen += "- ";
        }
    }
    return seen;
}

}  // namespace

TEST(JitterBuffer, WaitsForTheInitialDelayThenPlaysInTimestampOrder)
{
    JitterBuffer jb(config(40));
    const uint32_t base = 0xFFFFFF00u;  // the timeline wraps inside the test
    put(jb, base, 1);
    EXPECT_EQ(drain(jb, 1), "- ");
    put(jb, base + 2 * kSpan, 3);  // arrives before its predecessor
    put(jb, base + kSpan, 2);
    EXPECT_TRUE(jb.levelMs() >= 40);
    EXPECT_EQ(drain(jb, 6), "P1 P2 P3 ");
}

TEST(JitterBuffer, GapsAreReportedAsLossAndPacketsMayStartInsideAGap)
{
    JitterBuffer jb(config(0));
    put(jb, 1000, 1);
    put(jb, 1000 + 2 * kSpan, 3);  // packet 2 lost
    EXPECT_EQ(drain(jb, 6), "P1 L80 L80 P3 ");
    EXPECT_EQ(jb.counters().lost, 160u);

    // Ran dry: the reader conceals, then the packet arrives late and plays whole: the
    // concealment added to the delay.
    JitterBuffer dry(config(0));
    put(dry, 0, 1);
    EXPECT_EQ(drain(dry, 2), "P1 ");
    EXPECT_EQ(drain(dry, 1), "L80 ");
    put(dry, kSpan, 2);
    EXPECT_EQ(drain(dry, 2), "P2 ");
    EXPECT_EQ(dry.counters().underruns, 1u);
}

// Packets that each come just after the read that would play them (a sender whose clock
// ticks a little after the reader's): one underrun makes the delay that covers them, instead
// of an underrun and a half-played packet for every packet of the call.
TEST(JitterBuffer, PacketsJustAfterTheirTimeRunItDryOnlyOnce)
{
    JitterBuffer jb(config(0));
    std::vector<int16_t> decoded;  // units the reader has not played yet, as a stream keeps them
    int concealedReads = 0;
    put(jb, 0, 0);
    const int seconds = 10;
    for (int read = 0; read < seconds * 100; ++read) {
        if (decoded.empty()) {
            JitterBuffer::Frame f;
            jb.get(kTick, &f);
            ASSERT_NE(f.kind, Kind::None) << "read " << read;
            decoded.assign(static_cast<size_t>(f.kind == Kind::Packet ? f.span - f.skip : f.span), 0);
            concealedReads += f.kind == Kind::Lost;
        }
        decoded.erase(decoded.begin(), decoded.begin() + std::min<size_t>(kTick, decoded.size()));
        // The packet due at this read on the sender's clock arrives right after it.
        if (read > 0 && read % 2 == 0)
            put(jb, static_cast<uint32_t>(read / 2 * kSpan), 0);
    }
    // The buffer may give the delay back once a second and meet the next packet late again.
    EXPECT_LE(jb.counters().underruns, static_cast<uint64_t>(seconds + 1));
    EXPECT_LE(concealedReads, seconds + 1);
    EXPECT_EQ(jb.counters().late, 0u);
}

TEST(JitterBuffer, LateDuplicateAndJumpingPackets)
{
    JitterBuffer jb(config(0));
    EXPECT_EQ(put(jb, 0, 1), JitterBuffer::PutResult::Stored);
    EXPECT_EQ(put(jb, 0, 9), JitterBuffer::PutResult::Duplicate);
    EXPECT_EQ(put(jb, kSpan, 2), JitterBuffer::PutResult::Stored);
    drain(jb, 4);
    EXPECT_EQ(put(jb, 0, 1), JitterBuffer::PutResult::Late);
    EXPECT_EQ(jb.counters().late, 1u);
    EXPECT_EQ(jb.counters().duplicates, 1u);
    // A timeline jump far beyond any jitter restarts the buffer on the new timeline.
    EXPECT_EQ(put(jb, 8000 * 60, 7), JitterBuffer::PutResult::Resynced);
    EXPECT_EQ(drain(jb, 2), "P7 ");
}

TEST(JitterBuffer, DryBufferConcealsBrieflyThenRefillsWithALongerTarget)
{
    JitterBuffer jb(config(0, 0, 200));
    put(jb, 0, 1);
    drain(jb, 2);
    int target = jb.targetDelayMs();
    EXPECT_EQ(drain(jb, 8), "L80 L80 L80 L80 L80 L80 - - ");
    EXPECT_GT(jb.targetDelayMs(), target);
    EXPECT_FALSE(jb.playing());
}

TEST(JitterBuffer, DelayIsKeptWithinTheMaximumAndSizeBound)
{
    JitterBuffer jb(config(0, 0, 100, 300));
    // A burst of a whole second arrives at once.
    for (int i = 0; i < 50; ++i)
        put(jb, static_cast<uint32_t>(i * kSpan), static_cast<uint8_t>(i));
    EXPECT_LE(jb.levelMs(), 300);
    JitterBuffer::Frame f;
    jb.get(kTick, &f);
    EXPECT_EQ(f.kind, Kind::Packet);
    EXPECT_LE(jb.levelMs(), 100);
    EXPECT_GT(jb.counters().dropped, 0u);
}

TEST(JitterBuffer, SteadySurplusShrinksTowardTheMinimum)
{
    JitterBuffer jb(config(120, 20, 200));
    uint32_t ts = 0;
    int reads = 0;
    // Fill to the target, then feed one packet per two reads for three seconds.
    for (int i = 0; i < 6; ++i, ts += kSpan)
        put(jb, ts, 0);
    for (; reads < 600; reads += 2) {
        put(jb, ts, 0);
        ts += kSpan;
        JitterBuffer::Frame f;
        jb.get(kTick, &f);
    }
    EXPECT_LT(jb.targetDelayMs(), 120);
    EXPECT_LT(jb.levelMs(), 120);
}

// The shipped settings (Delay 40, MaxDelay 120: an initial 80 ms) on a clean network: the
// buffer settles at its minimum within a few seconds and stays there.
TEST(JitterBuffer, CleanNetworkSettlesAtTheMinimum)
{
    JitterBuffer jb(config(80, 40, 120));
    uint32_t ts = 0;
    for (int i = 0; i < 4; ++i, ts += kSpan)
        put(jb, ts, 0);
    for (int packet = 0; packet < 500; ++packet, ts += kSpan) {  // ten seconds
        put(jb, ts, 0);
        JitterBuffer::Frame f;
        jb.get(kTick, &f);
        ASSERT_EQ(f.kind, Kind::Packet) << "packet " << packet;
    }
    EXPECT_EQ(jb.targetDelayMs(), 40);
    EXPECT_GE(jb.levelMs(), 40);
    EXPECT_LE(jb.levelMs(), 60);
    EXPECT_EQ(jb.counters().underruns, 0u);
}
