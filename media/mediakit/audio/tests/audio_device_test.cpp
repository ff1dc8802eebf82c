// ALSA sound device through file plugins: the speaker and the microphone are files.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "audio_test_util.h"
#include "manual_clock.h"
#include "mediakit/conference_bridge.h"
#include "mediakit/sound_device.h"
#include "mediakit/log_bridge.h"
#include "mediakit/tone_generator.h"
#include "phone/sundry_signals.h"
#include "testing/Deadline.h"
#include "testing/RunRoot.h"

using audiotest::TestPort;
using audiotest::toneAmplitude;
using mediakit::ConferenceBridge;
using mediakit::SoundDevice;
using mediakit::ToneGenerator;

namespace {

constexpr int kRate = 16000;
constexpr int kBlock = 160;

class AudioDeviceTest : public ::testing::Test {
protected:
    // ALSA reads its configuration once per process, so all cases share one directory.
    static void SetUpTestSuite()
    {
        s_root = std::make_unique<phone_test::RunRoot>("audio_device");
        s_dir = s_root->path();
        // The microphone: 20 s of 1 kHz, more than any case reads.
        const std::vector<uint8_t> mic = audiotest::pcmBytes(audiotest::sine(1000, kRate, 20 * kRate, 6000));
        std::ofstream(s_dir + "/mic.raw", std::ios::binary).write(reinterpret_cast<const char *>(mic.data()),
                                                                  static_cast<std::streamsize>(mic.size()));
        // Each direction gets its own file plugin: the plugin also writes what it captures to
        // its output file, which would clobber the speaker file.
        std::ofstream(s_dir + "/asound.conf")
            << "<" << snd_config_topdir() << "/alsa.conf>\n"
            << "pcm.!sysdefault {\n"
            << "  type asym\n"
            << "  playback.pcm { type file slave.pcm \"null\" format \"raw\" file \"" << s_dir << "/speaker.raw\" }\n"
            << "  capture.pcm { type file slave.pcm \"null\" format \"raw\" file \"" << s_dir
            << "/captured.raw\" infile \"" << s_dir << "/mic.raw\" }\n"
            << "}\n"
            // The speaker into a pipe, as the chip's stand-in reads it in a run.
            << "pcm.pipe_device {\n"
            << "  type asym\n"
            << "  playback.pcm { type file slave.pcm \"null\" format \"raw\" file \"" << s_dir << "/speaker.fifo\" }\n"
            << "  capture.pcm { type file slave.pcm \"null\" format \"raw\" file \"" << s_dir
            << "/captured.raw\" infile \"" << s_dir << "/mic.raw\" }\n"
            << "}\n";
        mkfifo((s_dir + "/speaker.fifo").c_str(), 0600);
        setenv("ALSA_CONFIG_PATH", (s_dir + "/asound.conf").c_str(), 1);
    }

    static void TearDownTestSuite()
    {
        s_root.reset();
    }

    static std::vector<int16_t> speakerFile()
    {
        std::ifstream in(s_dir + "/speaker.raw", std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<int16_t> samples(bytes.size() / 2);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                              (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
        return samples;
    }

    static std::unique_ptr<phone_test::RunRoot> s_root;
    static std::string s_dir;
};

std::unique_ptr<phone_test::RunRoot> AudioDeviceTest::s_root;
std::string AudioDeviceTest::s_dir;

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Waits until the bridge has run n more cycles (each one a frame to the port and, with the
// device attached, a block to the speaker): how long that takes depends on the machine's load.
bool cycles(const TestPort &port, int n)
{
    const int from = port.puts;
    return phone_test::waitFor([&] { return port.puts >= from + n; }, 10000);
}

// A tone played into the device reaches the speaker file, the microphone file reaches a port,
// and the slot-0 loop-back puts the microphone on the speaker. The file plugin takes audio as
// fast as it is given, so the device soon runs ahead of its clock, finds that it does not pace,
// and from then on cycles once per 10 ms of its clock.
TEST_F(AudioDeviceTest, SpeakerAndMicrophoneThroughTheBridge)
{
    audiotest::ManualClock clock;
    mediakit::SoundDeviceParams params;
    params.clock = &clock;
    SoundDevice device;
    ASSERT_TRUE(device.open(params)) << device.lastError();
    // Linked before the device comes: it starts once and never finds itself idle.
    ConferenceBridge bridge;
    ToneGenerator tone(true);
    TestPort voice;
    ASSERT_TRUE(tone.play({{425, 0, 20, 0, 8000}}));
    ASSERT_EQ(bridge.addPort(&voice, "Voice 1", 1), 1);
    ASSERT_EQ(bridge.addPort(&tone, "Tone", 3), 3);
    ASSERT_TRUE(bridge.connect(3, 0));
    ASSERT_TRUE(bridge.connect(0, 1));
    ASSERT_TRUE(bridge.connect(0, 0));
    ASSERT_TRUE(bridge.attachSoundDevice(device, "Zero"));

    ASSERT_TRUE(clock.settled());
    EXPECT_FALSE(device.pacedByDevice());
    const int ahead = voice.puts;
    EXPECT_EQ(ahead, 7) << "runs ahead until it is more than 50 ms early, then waits for its clock";
    const int steps = 80;
    for (int i = 0; i < steps; ++i)
        ASSERT_TRUE(clock.step(std::chrono::milliseconds(10)));
    EXPECT_EQ(voice.puts, ahead + steps);
    bridge.detachSoundDevice();
    device.close();

    bool listed = false;
    for (const mediakit::SoundDeviceInfo &info : SoundDevice::list())
        listed |= info.name == "sysdefault" && info.capture && info.playback;
    EXPECT_TRUE(listed);

    const std::vector<int16_t> speaker = speakerFile();
    // Every cycle's frame after the two frames of silence the device starts with.
    EXPECT_EQ(speaker.size(), static_cast<size_t>(voice.puts + 2) * kBlock);

    ASSERT_GT(speaker.size(), 10u * kBlock);
    std::vector<int16_t> middle(speaker.begin() + 5 * kBlock, speaker.end() - 5 * kBlock);
    EXPECT_NEAR(toneAmplitude(middle, 425, kRate), 8000, 800);
    EXPECT_NEAR(toneAmplitude(middle, 1000, kRate), 6000, 600);  // loop-back
    ASSERT_GT(voice.received.size(), 10u * kBlock);
    std::vector<int16_t> heard(voice.received.begin() + 5 * kBlock, voice.received.end());
    EXPECT_NEAR(toneAmplitude(heard, 1000, kRate), 6000, 600);
    EXPECT_LT(toneAmplitude(heard, 425, kRate), 100);
}

// A device that cannot be opened leaves the bridge running on its own clock; it can be
// connected later, and the timer takes over again when it goes.
TEST_F(AudioDeviceTest, OpenFailureThenReconnect)
{
    ConferenceBridge bridge;
    TestPort voice;
    ToneGenerator tone(true);
    ASSERT_TRUE(tone.play({{1000, 0, 20, 0, 8000}}));
    ASSERT_EQ(bridge.addPort(&voice, "Voice 1", 1), 1);
    ASSERT_EQ(bridge.addPort(&tone, "Tone", 3), 3);
    ASSERT_TRUE(bridge.connect(3, 1));
    ASSERT_TRUE(bridge.connect(3, 0));  // waits on the master slot for a device
    bridge.startClock();

    SoundDevice device;
    mediakit::SoundDeviceParams missing;
    missing.name = "no_such_pcm";
    EXPECT_FALSE(device.open(missing));
    EXPECT_NE(device.lastError().find("cannot open no_such_pcm for playback"), std::string::npos)
        << device.lastError();
    EXPECT_FALSE(device.isOpen());
    EXPECT_FALSE(bridge.attachSoundDevice(device, "Zero"));
    EXPECT_FALSE(bridge.hasPort(0));
    EXPECT_TRUE(cycles(voice, 5));  // mixing goes on without a device

    ASSERT_TRUE(device.open()) << device.lastError();
    ASSERT_TRUE(bridge.attachSoundDevice(device, "Zero"));
    EXPECT_TRUE(bridge.soundDeviceAttached());
    EXPECT_FALSE(bridge.removePort(0));  // the device leaves by detaching
    ASSERT_TRUE(cycles(voice, 15));
    // Reconnection as for a call: out, echo canceller switched, in again; links stay.
    bridge.detachSoundDevice();
    device.setEchoCanceller(true);
    ASSERT_TRUE(bridge.attachSoundDevice(device, "Zero"));
    ASSERT_TRUE(cycles(voice, 15));
    bridge.detachSoundDevice();
    EXPECT_FALSE(bridge.hasPort(0));
    EXPECT_TRUE(bridge.isConnected(3, 0));
    device.close();
    const std::vector<int16_t> speaker = speakerFile();
    ASSERT_GT(speaker.size(), 20u * kBlock);
    EXPECT_NEAR(toneAmplitude(speaker.data() + 5 * kBlock, 10 * kBlock, 1000, kRate), 8000, 800);

    EXPECT_TRUE(cycles(voice, 5));  // the timer clock is back
    bridge.stopClock();
}

// The echo canceller switches on and off while audio runs; the microphone keeps arriving.
TEST_F(AudioDeviceTest, EchoCancellerSwitchesAtRunTime)
{
    SoundDevice device;
    ASSERT_TRUE(device.open()) << device.lastError();
    EXPECT_FALSE(device.echoCancellerEnabled());
    ConferenceBridge bridge;
    TestPort voice;
    ASSERT_TRUE(bridge.attachSoundDevice(device, "Zero"));
    ASSERT_EQ(bridge.addPort(&voice, "Voice 1", 1), 1);
    ASSERT_TRUE(bridge.connect(0, 1));
    ASSERT_TRUE(bridge.connect(1, 0));
    for (int i = 0; i < 3; ++i) {
        device.setEchoCanceller(true);
        EXPECT_TRUE(device.echoCancellerEnabled());
        sleepMs(60);
        device.setEchoCanceller(false);
        EXPECT_FALSE(device.echoCancellerEnabled());
        sleepMs(30);
    }
    ASSERT_TRUE(cycles(voice, 20));
    bridge.detachSoundDevice();
    device.close();
    ASSERT_GT(voice.received.size(), 20u * kBlock);
    std::vector<int16_t> late(voice.received.end() - 10 * kBlock, voice.received.end());
    EXPECT_NEAR(toneAmplitude(late, 1000, kRate), 6000, 600);  // off again: untouched
}

std::atomic<int> g_loudLines{0};

void countLoudLines(int severity, const char *, int, const char *)
{
    if (severity <= mediakit::kLogWarning)
        ++g_loudLines;
}

// What a pipe holds now, as samples.
std::vector<int16_t> drain(int fd)
{
    std::vector<int16_t> samples;
    int16_t buf[1024];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        samples.insert(samples.end(), buf, buf + n / 2);
    return samples;
}

// The speaker's reader goes, as when the chip's stand-in is killed: the write fails with
// EPIPE instead of ending the program, the device goes on with silence and says so once, and
// opens itself again within a second, so the new reader hears the sound again.
TEST_F(AudioDeviceTest, PipeReaderGoneThenBack)
{
    ignoreBrokenPipe();
    const std::string fifo = s_dir + "/speaker.fifo";
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    audiotest::ManualClock clock;
    mediakit::SoundDeviceParams params;
    params.name = "pipe_device";
    params.clock = &clock;
    params.pacing = mediakit::SoundDeviceParams::Pacing::Timer;
    SoundDevice device;
    ASSERT_TRUE(device.open(params)) << device.lastError();
    ConferenceBridge bridge;
    ToneGenerator tone(true);
    ASSERT_TRUE(tone.play({{425, 0, 20, 0, 8000}}));
    ASSERT_EQ(bridge.addPort(&tone, "Tone", 3), 3);
    ASSERT_TRUE(bridge.connect(3, 0));
    ASSERT_TRUE(bridge.attachSoundDevice(device, "Zero"));
    auto step = [&](int frames) {
        for (int i = 0; i < frames; ++i)
            if (!clock.step(std::chrono::milliseconds(10)))
                return false;
        return true;
    };
    ASSERT_TRUE(step(20));
    std::vector<int16_t> heard = drain(reader);
    ASSERT_GT(heard.size(), 10u * kBlock);
    EXPECT_NEAR(toneAmplitude(heard.data() + 5 * kBlock, heard.size() - 5 * kBlock, 425, kRate), 8000, 800);

    mediakit::setLogFunction(countLoudLines);
    mediakit::setLogLevel(4);
    g_loudLines = 0;
    close(reader);
    ASSERT_TRUE(step(50));
    EXPECT_TRUE(device.failed());
    EXPECT_EQ(0, device.reopens());
    // The device waits for a reader in an open of its own, not in its cycle: the cycle goes
    // on, and the device leaves the bridge and comes back as for a call.
    bridge.detachSoundDevice();
    ASSERT_TRUE(bridge.attachSoundDevice(device, "Zero"));
    ASSERT_TRUE(step(5));
    reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(phone_test::waitFor([&] { return step(1) && device.reopens() == 1; }, 10000));
    EXPECT_FALSE(device.failed());
    ASSERT_TRUE(step(20));
    // ALSA's line and the device's, not one per frame.
    EXPECT_EQ(2, g_loudLines.load());
    mediakit::setLogLevel(0);
    mediakit::setLogFunction(nullptr);
    heard = drain(reader);
    ASSERT_GT(heard.size(), 10u * kBlock);
    EXPECT_NEAR(toneAmplitude(heard.data() + 5 * kBlock, heard.size() - 5 * kBlock, 425, kRate), 8000, 800);
    bridge.detachSoundDevice();
    device.close();
    close(reader);
}

}  // namespace
