// Tones and DTMF through the mixer, measured with a Goertzel filter.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "audio_test_util.h"
#include "mediakit/conference_bridge.h"
#include "mediakit/tone_generator.h"

using audiotest::playThroughBridge;
using audiotest::TestPort;
using audiotest::toneAmplitude;
using mediakit::ConferenceBridge;
using mediakit::ToneGenerator;
using mediakit::ToneSegment;

namespace {

constexpr int kRate = mediakit::kMixRate;
constexpr int kBlock = mediakit::kMixFrameSamples;  // 10 ms

bool blockOn(const std::vector<int16_t> &s, size_t block, double freq)
{
    return toneAmplitude(s.data() + block * kBlock, kBlock, freq, kRate) > 2000;
}

struct CadenceCase {
    const char *name;
    int onMs, offMs;  // as the tone table gives them; 0/0 is continuous
};

// The call-progress tones of the tone table, 425 Hz.
TEST(AudioTones, CallProgressCadences)
{
    const CadenceCase cases[] = {
        {"Dial", 0, 0},
        {"Busy", 400, 400},
        {"Ringback", 800, 3200},
        {"Call waiting", 200, 5000},
    };
    for (const CadenceCase &c : cases) {
        SCOPED_TRACE(c.name);
        ToneGenerator tone(true);
        ToneSegment seg;
        seg.freq1 = 425;
        // Continuous: a short tone with no pause, looped.
        seg.onMs = c.onMs + c.offMs == 0 ? 20 : c.onMs;
        seg.offMs = c.offMs;
        ASSERT_TRUE(tone.play({seg}));
        const int cycle = seg.onMs + seg.offMs;
        const int total = c.offMs == 0 ? 2000 : 2 * cycle + 500;
        const std::vector<int16_t> out = playThroughBridge(tone, total);
        ASSERT_EQ(out.size(), size_t(total / 10 * kBlock));

        for (size_t b = 0; b < out.size() / kBlock; ++b) {
            const int t = static_cast<int>(b * 10) % cycle;
            if (c.offMs > 0 && (t == 0 || t == seg.onMs - 10 || t == seg.onMs))
                continue;  // blocks at an edge hold the fade
            const bool expectOn = c.offMs == 0 || t < seg.onMs;
            ASSERT_EQ(blockOn(out, b, 425), expectOn) << "at " << b * 10 << " ms";
            if (!expectOn) {
                EXPECT_LT(audiotest::rms(out.data() + b * kBlock, kBlock), 1.0) << "at " << b * 10 << " ms";
            }
        }
        if (c.offMs == 0) {
            // One unbroken sine: no step between samples beyond what 425 Hz can make.
            const double maxStep = 2 * audiotest::kPi * 425 / kRate * mediakit::kDefaultToneAmplitude;
            for (size_t i = 1 + kBlock; i < out.size(); ++i)
                ASSERT_LE(std::abs(out[i] - out[i - 1]), maxStep + 2) << "at sample " << i;
        }
    }
}

TEST(AudioTones, DtmfDigitsCarryTheirTwoFrequencies)
{
    const int lows[] = {697, 770, 852, 941};
    const int highs[] = {1209, 1336, 1477, 1633};
    for (char digit : std::string("0123456789*#ABCDd")) {
        SCOPED_TRACE(std::string(1, digit));
        int low = 0, high = 0;
        ASSERT_TRUE(ToneGenerator::dtmfFrequencies(digit, &low, &high));
        ToneGenerator dtmf;
        ASSERT_TRUE(dtmf.playDigits(std::string(1, digit), 100, 50));
        const std::vector<int16_t> out = playThroughBridge(dtmf, 200);
        // The steady middle of the digit: both its frequencies, none of the others.
        const int16_t *on = out.data() + 2 * kBlock;
        const size_t onCount = 6 * kBlock;
        for (int f : lows)
            EXPECT_EQ(toneAmplitude(on, onCount, f, kRate) > 4000, f == low) << f << " Hz";
        for (int f : highs)
            EXPECT_EQ(toneAmplitude(on, onCount, f, kRate) > 4000, f == high) << f << " Hz";
        // Silence after 100 ms on and 50 ms off; the generator is idle again.
        EXPECT_LT(audiotest::rms(out.data() + 11 * kBlock, 9 * kBlock), 1.0);
        EXPECT_FALSE(dtmf.isBusy());
    }
    int low, high;
    EXPECT_FALSE(ToneGenerator::dtmfFrequencies('E', &low, &high));
    EXPECT_FALSE(ToneGenerator::dtmfFrequencies('\0', &low, &high));
}

// The strongest of freqs in one block, or 0 when none stands out.
int strongest(const std::vector<int16_t> &out, size_t block, const int (&freqs)[4])
{
    int best = 0;
    double bestAmplitude = 2000;
    for (int f : freqs) {
        const double a = toneAmplitude(out.data() + block * kBlock, kBlock, f, kRate);
        if (a > bestAmplitude) {
            bestAmplitude = a;
            best = f;
        }
    }
    return best;
}

// Digit sequence heard in out: one character per run of blocks holding a digit's pair.
std::string decodeDigits(const std::vector<int16_t> &out)
{
    static const int lows[] = {697, 770, 852, 941};
    static const int highs[] = {1209, 1336, 1477, 1633};
    std::string digits;
    char previous = 0;
    for (size_t b = 0; b < out.size() / kBlock; ++b) {
        const int low = strongest(out, b, lows), high = strongest(out, b, highs);
        char found = 0;
        for (char d : std::string("0123456789*#ABCD")) {
            int l, h;
            ToneGenerator::dtmfFrequencies(d, &l, &h);
            if (l == low && h == high)
                found = d;
        }
        if (found && found != previous)
            digits += found;
        previous = found;
    }
    return digits;
}

TEST(AudioTones, DigitsQueuedWhilePlayingFromAnotherThread)
{
    ConferenceBridge bridge;
    TestPort speaker;
    ToneGenerator dtmf;
    ASSERT_EQ(bridge.addPort(&speaker, "speaker", 0), 0);
    ASSERT_EQ(bridge.addPort(&dtmf, "dtmf", 4), 4);
    ASSERT_TRUE(bridge.connect(4, 0));
    ASSERT_TRUE(dtmf.playDigits("1", 100, 50));

    std::atomic<bool> done{false};
    std::thread keys([&] {
        for (char d : std::string("23*#9"))
            ASSERT_TRUE(dtmf.playDigits(std::string(1, d), 100, 50));
        done = true;
    });
    // The clock runs while the other thread queues; each digit has its 50 ms pause. The bound
    // is on real time, not on ticks: a loaded machine may start the other thread late.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((!done || dtmf.isBusy()) && std::chrono::steady_clock::now() < giveUp) {
        bridge.tick();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    keys.join();
    EXPECT_EQ(decodeDigits(speaker.received), "123*#9");
    EXPECT_FALSE(dtmf.isBusy());
}

TEST(AudioTones, RefusesBadInputAndStops)
{
    ToneGenerator tone(true);
    ToneSegment bad;
    bad.freq1 = 425;
    EXPECT_FALSE(tone.play({bad}));  // no on and no off time: would never advance
    bad.onMs = 100;
    bad.freq1 = 9000;  // above half the rate
    EXPECT_FALSE(tone.play({bad}));
    bad.freq1 = 425;
    bad.offMs = -1;
    EXPECT_FALSE(tone.play({bad}));
    bad.offMs = 0;
    bad.amplitude = 40000;
    EXPECT_FALSE(tone.play({bad}));
    EXPECT_FALSE(tone.playDigits("12x", 100, 50));
    EXPECT_FALSE(tone.isBusy());  // nothing of a refused request was queued

    int16_t frame[kBlock];
    EXPECT_FALSE(tone.getFrame(frame));
    ASSERT_TRUE(tone.play({{425, 0, 100, 100, 0}}));
    EXPECT_TRUE(tone.getFrame(frame));
    tone.stop();
    EXPECT_FALSE(tone.isBusy());
    EXPECT_FALSE(tone.getFrame(frame));
}

TEST(AudioTones, AmplitudeAndSecondFrequency)
{
    ToneGenerator tone;
    ASSERT_TRUE(tone.play({{350, 440, 500, 0, 3000}}));
    const std::vector<int16_t> out = playThroughBridge(tone, 300);
    std::vector<int16_t> middle(out.begin() + 5 * kBlock, out.begin() + 25 * kBlock);
    EXPECT_NEAR(toneAmplitude(middle, 350, kRate), 3000, 150);
    EXPECT_NEAR(toneAmplitude(middle, 440, kRate), 3000, 150);
}

}  // namespace
