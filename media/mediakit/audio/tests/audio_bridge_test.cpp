// Conference mixer on a manual clock: links, loop-back, sums, removal, rate adaptation.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "audio_test_util.h"
#include "manual_clock.h"
#include "mediakit/conference_bridge.h"
#include "mediakit/tone_generator.h"

using mediakit::ConferenceBridge;
using audiotest::TestPort;
using audiotest::toneAmplitude;

namespace {

struct Link {
    int from, to;
    double gain;
};

struct MixCase {
    const char *name;
    std::vector<int16_t> gives;  // constant each slot gives
    std::vector<Link> links;
    std::vector<int16_t> expect;  // constant each slot receives
};

class AudioBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int s = 0; s < 5; ++s) {
            ports.push_back(std::make_unique<TestPort>());
            ASSERT_EQ(bridge.addPort(ports[s].get(), "port " + std::to_string(s), s), s);
        }
    }

    ConferenceBridge bridge;
    std::vector<std::unique_ptr<TestPort>> ports;
};

TEST_F(AudioBridgeTest, MixesLinksWithSumsAndClipping)
{
    const MixCase cases[] = {
        {"nothing linked: silence everywhere", {100, 200, 300, 400, 500}, {}, {0, 0, 0, 0, 0}},
        {"slot-0 loop-back", {100, 200, 300, 400, 500}, {{0, 0, 1}}, {100, 0, 0, 0, 0}},
        {"one way only", {100, 200, 300, 400, 500}, {{1, 2, 1}}, {0, 0, 200, 0, 0}},
        {"both ways", {100, 200, 300, 400, 500}, {{1, 2, 1}, {2, 1, 1}}, {0, 300, 200, 0, 0}},
        {"two sources summed", {100, 200, -300, 400, 500}, {{1, 0, 1}, {2, 0, 1}, {3, 0, 1}}, {300, 0, 0, 0, 0}},
        {"one source to many", {100, 200, 300, 400, 500}, {{4, 0, 1}, {4, 1, 1}, {4, 2, 1}}, {500, 500, 500, 0, 0}},
        {"clipped high", {30000, 20000, 0, 0, 0}, {{0, 2, 1}, {1, 2, 1}}, {0, 0, 32767, 0, 0}},
        {"clipped low", {-30000, -20000, 0, 0, 0}, {{0, 2, 1}, {1, 2, 1}}, {0, 0, -32768, 0, 0}},
        {"link gain", {1000, 2000, 0, 0, 0}, {{0, 2, 0.5}, {1, 2, 0.25}}, {0, 0, 1000, 0, 0}},
    };
    for (const MixCase &c : cases) {
        SCOPED_TRACE(c.name);
        for (int s = 0; s < 5; ++s) {
            for (int d = 0; d < 5; ++d)
                bridge.disconnect(s, d);
            ports[s]->giveConstant(c.gives[s]);
        }
        for (const Link &l : c.links)
            ASSERT_TRUE(bridge.connect(l.from, l.to, l.gain));
        bridge.tick();
        for (int s = 0; s < 5; ++s) {
            ASSERT_EQ(ports[s]->lastFrame.size(), size_t(mediakit::kMixFrameSamples));
            EXPECT_EQ(ports[s]->lastFrame.front(), c.expect[s]) << "slot " << s;
            EXPECT_EQ(ports[s]->lastFrame.back(), c.expect[s]) << "slot " << s;
        }
    }
}

TEST_F(AudioBridgeTest, OnlyHeardSlotsAreAskedForFrames)
{
    ASSERT_TRUE(bridge.connect(1, 2));
    bridge.tick();
    EXPECT_EQ(ports[1]->gets, 1);
    EXPECT_EQ(ports[3]->gets, 0);
    // A slot that does not receive does not make its sources heard.
    ASSERT_TRUE(bridge.setReceive(2, false));
    bridge.tick();
    EXPECT_EQ(ports[1]->gets, 1);
    EXPECT_EQ(ports[2]->puts, 1);
}

TEST_F(AudioBridgeTest, RemovedPortLeavesItsLinksAndIsNotCalled)
{
    ports[2]->giveConstant(700);
    ports[1]->giveConstant(100);
    ASSERT_TRUE(bridge.connect(2, 0));
    ASSERT_TRUE(bridge.connect(1, 2));
    bridge.tick();
    EXPECT_EQ(ports[0]->lastFrame[0], 700);

    const int gets = ports[2]->gets, puts = ports[2]->puts;
    ASSERT_TRUE(bridge.removePort(2));
    bridge.tick();
    EXPECT_EQ(ports[2]->gets, gets);
    EXPECT_EQ(ports[2]->puts, puts);
    EXPECT_EQ(ports[0]->lastFrame[0], 0);
    EXPECT_FALSE(bridge.isConnected(2, 0));
    EXPECT_FALSE(bridge.isConnected(1, 2));

    // A new port on the slot starts without the old links.
    TestPort fresh;
    fresh.giveConstant(55);
    ASSERT_EQ(bridge.addPort(&fresh, "fresh", 2), 2);
    bridge.tick();
    EXPECT_EQ(ports[0]->lastFrame[0], 0);
    EXPECT_EQ(fresh.gets, 0);
    EXPECT_EQ(fresh.lastFrame[0], 0);
}

TEST_F(AudioBridgeTest, RefusesBadSlotsAndLinks)
{
    TestPort extra;
    EXPECT_EQ(bridge.addPort(&extra, "extra"), -1);  // all five taken
    EXPECT_NE(bridge.lastError().find("no free slot"), std::string::npos);
    EXPECT_EQ(bridge.addPort(&extra, "extra", 3), -1);
    EXPECT_NE(bridge.lastError().find("already holds port 3"), std::string::npos);
    EXPECT_EQ(bridge.addPort(&extra, "extra", 5), -1);
    EXPECT_EQ(bridge.addPort(nullptr, "none", -1), -1);

    ASSERT_TRUE(bridge.removePort(3));
    EXPECT_FALSE(bridge.removePort(3));
    EXPECT_FALSE(bridge.connect(1, 3));
    EXPECT_NE(bridge.lastError().find("sink slot 3"), std::string::npos);
    EXPECT_FALSE(bridge.connect(3, 1));
    EXPECT_FALSE(bridge.connect(-1, 1));
    EXPECT_FALSE(bridge.connect(1, 2, -1.0));
    EXPECT_FALSE(bridge.disconnect(1, 2));  // never linked
    EXPECT_EQ(bridge.addPort(&extra, "extra"), 3);  // first free slot from 1
}

TEST_F(AudioBridgeTest, DumpListsSlotsAndListeners)
{
    ASSERT_TRUE(bridge.connect(0, 0));
    ASSERT_TRUE(bridge.connect(0, 2));
    ASSERT_TRUE(bridge.removePort(4));
    ASSERT_TRUE(bridge.setTransmit(3, false));
    const std::string text = bridge.dump();
    EXPECT_EQ(text.rfind("\n\nConference ports:\n", 0), 0u);
    EXPECT_NE(text.find("Port #00 port 0                              transmitting to: #0#2 (tx=1, rx=1)\n"),
              std::string::npos) << text;
    EXPECT_NE(text.find("Port #03 port 3                              transmitting to: -    (tx=0, rx=1)\n"),
              std::string::npos) << text;
    EXPECT_EQ(text.find("Port #04"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
}

// Slot 0 can be linked before anything sits there; a port placed there later takes over the
// links, and removing it drops them again.
TEST(AudioBridgeMaster, MasterSlotIsLinkableWithoutAPort)
{
    ConferenceBridge bridge;
    TestPort tone, speaker;
    tone.giveConstant(300);
    ASSERT_EQ(bridge.addPort(&tone, "Tone", 3), 3);
    EXPECT_FALSE(bridge.hasPort(0));
    ASSERT_TRUE(bridge.connect(3, 0));
    ASSERT_TRUE(bridge.connect(0, 3));
    bridge.tick();
    EXPECT_EQ(tone.lastFrame[0], 0);  // nothing comes out of an empty master slot
    EXPECT_NE(bridge.dump().find("Port #00 Master"), std::string::npos);

    ASSERT_EQ(bridge.addPort(&speaker, "Zero", 0), 0);
    EXPECT_EQ(bridge.addPort(&speaker, "Zero", 0), -1);
    bridge.tick();
    EXPECT_EQ(speaker.lastFrame[0], 300);

    ASSERT_TRUE(bridge.removePort(0));
    EXPECT_FALSE(bridge.removePort(0));
    EXPECT_FALSE(bridge.isConnected(3, 0));
    EXPECT_FALSE(bridge.isConnected(0, 3));
}

// Ports at 8 kHz with 20 ms frames and 48 kHz with 10 ms frames meet the 16 kHz mix.
TEST(AudioBridgeRates, AdaptsOtherRatesAndFrameSizes)
{
    ConferenceBridge bridge;
    TestPort narrow(8000, 160);  // 20 ms frames
    TestPort wide(48000, 480);
    TestPort mix;
    ASSERT_EQ(bridge.addPort(&mix, "mix", 0), 0);
    ASSERT_EQ(bridge.addPort(&narrow, "narrow"), 1);
    ASSERT_EQ(bridge.addPort(&wide, "wide"), 2);
    narrow.giveSine(1000, 8000);
    mix.giveSine(3000, 8000);
    ASSERT_TRUE(bridge.connect(1, 0));  // 8k -> 16k
    ASSERT_TRUE(bridge.connect(0, 2));  // 16k -> 48k
    ASSERT_TRUE(bridge.connect(0, 1));  // 16k -> 8k: 3 kHz still fits under 4 kHz

    for (int i = 0; i < 100; ++i)
        bridge.tick();

    // One second of mixing pulls 50 frames of 20 ms and hands out 100 frames of 10 ms.
    EXPECT_NEAR(narrow.gets, 50, 1);
    EXPECT_NEAR(narrow.puts, 50, 1);
    EXPECT_EQ(wide.puts, 100);
    EXPECT_EQ(wide.gets, 0);  // nobody listens to it

    const std::vector<int16_t> &up = mix.received;  // settled second half
    std::vector<int16_t> tail16(up.end() - 8000, up.end());
    EXPECT_NEAR(audiotest::toneAmplitude(tail16, 1000, 16000), 8000, 800);
    EXPECT_LT(audiotest::toneAmplitude(tail16, 7000, 16000), 200);  // no image of the 8k source

    std::vector<int16_t> tail48(wide.received.end() - 24000, wide.received.end());
    EXPECT_NEAR(audiotest::toneAmplitude(tail48, 3000, 48000), 8000, 800);
    EXPECT_LT(audiotest::toneAmplitude(tail48, 13000, 48000), 200);  // no image of the 16k mix

    std::vector<int16_t> tail8(narrow.received.end() - 4000, narrow.received.end());
    EXPECT_NEAR(audiotest::toneAmplitude(tail8, 3000, 8000), 8000, 1000);
}

// Hears what it is linked to but gives the clock no work of its own.
class IdleEar : public TestPort {
public:
    bool idle() const override { return true; }
};

bool waitUntil(const std::function<bool()> &done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A port removed while the timer clock runs is never called after removePort returns.
TEST(AudioBridgeClock, PortRemovedWhileTheClockRunsIsNotCalledAgain)
{
    class GuardedPort : public TestPort {
    public:
        bool getFrame(int16_t *s) override { note(); return TestPort::getFrame(s); }
        bool putFrame(const int16_t *s) override { note(); return TestPort::putFrame(s); }
        void note()
        {
            if (removed)
                calledAfterRemoval = true;
        }
        std::atomic<bool> removed{false};
        std::atomic<bool> calledAfterRemoval{false};
    };

    ConferenceBridge bridge;
    TestPort sink;
    ASSERT_EQ(bridge.addPort(&sink, "sink", 0), 0);
    ASSERT_TRUE(bridge.connect(0, 0));  // keeps the clock busy between the rounds
    bridge.startClock();
    for (int round = 0; round < 30; ++round) {
        auto port = std::make_unique<GuardedPort>();
        port->giveConstant(1);
        const int slot = bridge.addPort(port.get(), "guarded");
        ASSERT_GT(slot, 0);
        ASSERT_TRUE(bridge.connect(slot, 0));
        ASSERT_TRUE(bridge.connect(0, slot));
        ASSERT_TRUE(waitUntil([&] { return port->puts > 0; }));
        ASSERT_TRUE(bridge.removePort(slot));
        port->removed = true;
        // Two more frames: one whole tick ran after the removal.
        const int puts = sink.puts;
        ASSERT_TRUE(waitUntil([&] { return sink.puts >= puts + 2; }));
        EXPECT_FALSE(port->calledAfterRemoval);
    }
    bridge.stopClock();
}

// On its clock the timer mixes one frame per period; after a short stall it catches up, never
// beyond the clock's time; after a long stall it starts afresh instead of mixing a burst. It
// mixes nothing while asleep or stopped.
TEST(AudioBridgeClock, TimerMixesOneFramePerPeriodOfItsClock)
{
    using std::chrono::milliseconds;
    audiotest::ManualClock clock;
    ConferenceBridge bridge(ConferenceBridge::kDefaultSlots, clock);
    TestPort sink;
    ASSERT_EQ(bridge.addPort(&sink, "sink", 0), 0);
    bridge.startClock();
    ASSERT_TRUE(clock.settled());
    // The first frame finds nothing to mix (the sink alone, no loop-back): asleep after it.
    ASSERT_TRUE(clock.step(milliseconds(100)));
    EXPECT_EQ(sink.puts, 1);
    EXPECT_TRUE(bridge.clockSleeping());

    ASSERT_TRUE(bridge.connect(0, 0));  // wakes it
    ASSERT_TRUE(clock.settled());
    struct Step {
        int ms;
        int frames;
    } const steps[] = {
        {10, 1}, {10, 1}, {5, 0}, {5, 1}, {9, 0}, {1, 1},
        {40, 4},   // a stall within five periods: caught up
        {100, 1},  // a longer one: the schedule starts again from now
        {10, 1}, {30, 3},
    };
    int expected = 1;
    for (const Step &step : steps) {
        ASSERT_TRUE(clock.step(milliseconds(step.ms)));
        expected += step.frames;
        EXPECT_EQ(sink.puts, expected) << "after a step of " << step.ms << " ms";
    }

    ASSERT_TRUE(bridge.disconnect(0, 0));  // the next frame finds nothing to do
    ASSERT_TRUE(clock.step(milliseconds(10)));
    EXPECT_TRUE(bridge.clockSleeping());
    ASSERT_TRUE(clock.step(milliseconds(100)));
    EXPECT_EQ(sink.puts, expected + 1);

    ASSERT_TRUE(bridge.connect(0, 0));
    bridge.stopClock();
    clock.advance(milliseconds(100));
    EXPECT_EQ(sink.puts, expected + 1) << "stopped";
}

}  // namespace

// With only idle ports the clock sleeps; a tone given to an idle generator wakes it, and the
// very next frame carries the tone; when the tone has played out the clock sleeps again.
TEST(AudioBridgeClock, SleepsWhileIdleAndMixesTheNextFrameAfterAWakeUp)
{
    using std::chrono::milliseconds;
    audiotest::ManualClock clock;
    ConferenceBridge bridge(ConferenceBridge::kDefaultSlots, clock);
    mediakit::ToneGenerator tone;
    IdleEar ear;
    ASSERT_EQ(bridge.addPort(&tone, "Tone", 1), 1);
    ASSERT_EQ(bridge.addPort(&ear, "ear", 2), 2);
    ASSERT_TRUE(bridge.connect(1, 2));
    bridge.startClock();
    ASSERT_TRUE(clock.settled());
    ASSERT_TRUE(clock.step(milliseconds(10)));
    ASSERT_TRUE(bridge.clockSleeping());
    const int asleep = ear.puts;
    ASSERT_TRUE(clock.step(milliseconds(300)));
    EXPECT_EQ(ear.puts.load(), asleep) << "frames mixed while asleep";

    ASSERT_TRUE(tone.play({{1000, 0, 100, 0, 8000}}));
    ASSERT_TRUE(clock.settled());
    for (int step = 0; step < 20 && (step == 0 || !bridge.clockSleeping()); ++step)
        ASSERT_TRUE(clock.step(milliseconds(10)));
    EXPECT_TRUE(bridge.clockSleeping());
    bridge.stopClock();

    const size_t frame = mediakit::kMixFrameSamples;
    ASSERT_GE(ear.received.size(), (static_cast<size_t>(asleep) + 10) * frame);
    const int16_t *first = ear.received.data() + static_cast<size_t>(asleep) * frame;
    EXPECT_NEAR(toneAmplitude(first, frame, 1000, mediakit::kMixRate), 8000, 800) << "the first frame after waking";
    // The 100 ms tone, and not a frame more.
    EXPECT_EQ(ear.puts - asleep, 10);
}
