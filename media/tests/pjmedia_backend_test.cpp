// The media back-end over the ALSA file plugins: tones, DTMF and ring-tone files in the
// speaker file, side-tone, echo canceller per connection, bridge dump, failure texts, log
// bridge levels.
#include <gtest/gtest.h>

#include <mediakit/log_bridge.h>

#include "PJMedia/PJMedia.h"
#include "PJMedia/PJMediaUtils.h"
#include "PJMediaTestSupport.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"

using namespace pjmedia_test;
using Mirth::PJMedia;
using Mirth::ToneEntry;

namespace {

// The first value is what toneKind() reports while the tone plays, the second its frequency, the
// last two its on and off times. Zeros there mean a continuous tone.
const ToneEntry kDial{1, 425, 0, 0};
// 400 on and 400 off make a period of 800, so the tone sounds for 400 / 800 = 0.5 of the time.
const ToneEntry kBusy{2, 425, 400, 400};

// The device files are shared by the whole suite, while each test gets a freshly initialised
// back-end. Tests can therefore rely on slot 0 being the open sound device, but not on a tone or
// link left by an earlier test.
class PJMediaBackendTest : public ::testing::Test {
protected:
    // Runs before the first fixture is built, so the device files exist by the time init() opens
    // the sound device.
    static void SetUpTestSuite() { s_alsa = new AlsaFiles(); }
    static void TearDownTestSuite()
    {
        delete s_alsa;
        s_alsa = nullptr;
    }

    void SetUp() override
    {
        // Starts the capture empty, so that what a test reads next comes from its own back-end's
        // init().
        m_log.take();
        m_media = std::make_unique<PJMedia>();
        ASSERT_EQ(m_media->init(), 0);
        // The streamed take() is evaluated only when the assertion fails. On success the init log
        // stays captured, and BridgeDumpListsPortsAndListeners reads it.
        ASSERT_EQ(m_media->portSlot(PJMedia::PORT_ZERO), 0) << m_log.take();
    }

    static AlsaFiles *s_alsa;
    mirth_test::ProcAudio m_proc;
    mirth_test::LogCapture m_log;
    // Declared last and so destroyed first: the back-end shuts down while the log capture and
    // m_proc still exist.
    std::unique_ptr<PJMedia> m_media;
};

AlsaFiles *PJMediaBackendTest::s_alsa = nullptr;

// Share of 20 ms windows in which the tone sounds.
double onShare(const std::vector<int16_t> &x, double freq)
{
    // 320 samples make 20 ms at 16 kHz.
    const size_t window = 320;
    int on = 0, total = 0;
    // A rest shorter than a window is left out. A window counts as on above 2000, a quarter of the
    // tone's level of 8000, so one that a cadence edge cuts through may still count.
    for (size_t i = 0; i + window <= x.size(); i += window, ++total)
        on += toneAmplitude(x.data() + i, window, freq) > 2000;
    // Input shorter than one window gives 0 rather than a division by zero.
    return total ? static_cast<double>(on) / total : 0;
}

TEST_F(PJMediaBackendTest, TonesPlayUntilStoppedAndReplaceEachOther)
{
    ASSERT_EQ(m_media->playTone(kDial), 0);
    EXPECT_EQ(m_media->toneKind(), 1);
    std::vector<int16_t> heard = s_alsa->listen(500);
    EXPECT_NEAR(toneAmplitude(heard, 425), 8000, 1000);
    EXPECT_LT(toneAmplitude(heard, kMicFrequency), 100);  // no loop-back without side-tone
    // 500 ms hold 25 windows, so one may miss the tone (24 / 25 = 0.96) but not two (0.92).
    EXPECT_GT(onShare(heard, 425), 0.95);                 // continuous

    // Busy replaces the dial tone on the same bridge: about half of the time on.
    const int toneSlot = m_media->portSlot(PJMedia::PORT_TONE);
    ASSERT_EQ(m_media->playTone(kBusy), 0);
    EXPECT_EQ(m_media->portSlot(PJMedia::PORT_TONE), toneSlot);
    EXPECT_EQ(m_media->toneKind(), 2);
    // Whole cadences: a window cut short on a slow machine would weigh one phase more.
    heard = s_alsa->record(1600);
    // 1600 ms are two periods of 800, or 80 windows with about 40 on. The tolerance of 0.15 allows
    // 12 windows either way.
    EXPECT_NEAR(onShare(heard, 425), 0.5, 0.15);

    EXPECT_EQ(m_media->stopTone(), 0);
    EXPECT_EQ(m_media->portSlot(PJMedia::PORT_TONE), -1);
    // 255 means nothing is playing. It differs from 0, which stands for a ring-tone file.
    EXPECT_EQ(m_media->toneKind(), 255);
    // The overall level is measured here, not the 425 Hz part, so a leftover of another frequency
    // would fail too.
    EXPECT_LT(rms(s_alsa->listen(300, 6)), 50);
    // Stopping again changes nothing.
    EXPECT_EQ(m_media->stopTone(), 0);
    EXPECT_EQ(m_media->toneKind(), 255);
}

TEST_F(PJMediaBackendTest, DigitAndRingtoneFileReachTheSpeaker)
{
    // The digit lasts 400 ms, longer than the 300 ms listened to. '5' is the DTMF pair 770 and
    // 1336 Hz.
    ASSERT_EQ(m_media->playDigit('5', 400), 0);
    std::vector<int16_t> heard = s_alsa->listen(300);
    EXPECT_GT(toneAmplitude(heard, 770), 3000);
    EXPECT_GT(toneAmplitude(heard, 1336), 3000);

    // Parents come before children, so each directory is made inside one that exists.
    for (const char *sub : {"/usr", "/usr/sound", "/usr/sound/ringtones"})
        phone_test::RunRoot::shared().make(sub);
    const std::string dir = phone_test::rootPath("/usr/sound/ringtones");
    ASSERT_TRUE(phone_test::fileExists(dir));
    writeWav(dir + "/ring.wav", 8000, sineBytes(2000, 8000, 8000, 7000));
    // Started only so that playFile() has a tone to replace; the 425 Hz check below depends on it.
    ASSERT_EQ(m_media->playTone(kDial), 0);
    // Takes a bare file name and looks it up in the ring-tone directory. The log shows the path
    // without the test's root in front.
    ASSERT_EQ(m_media->playFile("ring.wav"), 0);
    EXPECT_EQ(m_media->toneKind(), 0);
    EXPECT_NE(m_log.take().find("Play sound: /usr/sound/ringtones/ring.wav"), std::string::npos);
    heard = s_alsa->listen(600, 6);
    EXPECT_NEAR(toneAmplitude(heard, 2000), 7000, 1000);
    EXPECT_LT(toneAmplitude(heard, 425), 100);  // the dial tone went first

    EXPECT_EQ(m_media->stopTone(), 0);
    EXPECT_LT(toneAmplitude(s_alsa->listen(300, 6), 2000), 100);
}

TEST_F(PJMediaBackendTest, SidetoneLoopsTheMicrophoneOnce)
{
    // Drops what start-up wrote, so the final comparison sees the side-tone calls alone.
    m_proc.take();
    m_media->startSidetone();
    m_media->startSidetone();
    EXPECT_TRUE(m_media->sidetoneActive());
    // Slot 0 is both microphone and speaker, so side-tone is slot 0 linked to itself.
    EXPECT_TRUE(m_media->bridge()->isConnected(0, 0));
    std::vector<int16_t> heard = s_alsa->listen(400);
    // Linked once: the microphone at its own level, not doubled.
    EXPECT_NEAR(toneAmplitude(heard, kMicFrequency), kMicAmplitude, 800);

    m_media->stopSidetone();
    EXPECT_FALSE(m_media->bridge()->isConnected(0, 0));
    EXPECT_LT(toneAmplitude(s_alsa->listen(300, 6), kMicFrequency), 100);
    // The chip's side-tone path is ended whether or not a loop-back was active.
    m_media->stopSidetone();
    // One "9 5" for each stopSidetone() call; the two starts add nothing here.
    EXPECT_EQ(m_proc.take(), "9 5\n9 5\n");
}

TEST_F(PJMediaBackendTest, EchoCancellerFollowsEachReconnection)
{
    struct Step {
        const char *what;
        void (*run)(PJMedia &);
        bool expected;
    };
    // The steps run in order on one back-end, so each expected value depends on those before it.
    // The switch set in the second step stays on: the off flag, standby and side-tone suspend the
    // canceller for their own connection, and the next plain call connection has it again.
    const Step steps[] = {
        {"configured off, for a call", [](PJMedia &m) { m.connectSoundDeviceForCall(false); }, false},
        {"configured on: takes effect at the next reconnection",
         [](PJMedia &m) { m.setEchoCanceller(true); }, false},
        {"for a call", [](PJMedia &m) { m.connectSoundDeviceForCall(false); }, true},
        {"for a call with the off flag", [](PJMedia &m) { m.connectSoundDeviceForCall(true); }, false},
        {"for a call again", [](PJMedia &m) { m.connectSoundDeviceForCall(false); }, true},
        {"for standby", [](PJMedia &m) { m.connectSoundDeviceForStandby(); }, false},
        {"for a call after standby", [](PJMedia &m) { m.connectSoundDeviceForCall(false); }, true},
        {"side-tone", [](PJMedia &m) { m.startSidetone(); }, false},
        {"reopened device keeps the configured switch", [](PJMedia &m) { m.openSoundDevice(); }, true},
    };
    for (const Step &s : steps) {
        s.run(*m_media);
        // Fatal, because the checks below dereference the connection.
        ASSERT_NE(m_media->deviceConnection(), nullptr);
        EXPECT_EQ(m_media->deviceConnection()->device().echoCancellerEnabled(), s.expected) << s.what;
        EXPECT_EQ(m_media->deviceConnection()->echoCanceller() != 0, s.expected) << s.what;
        EXPECT_TRUE(m_media->bridge()->soundDeviceAttached()) << s.what;
        EXPECT_EQ(m_media->portSlot(PJMedia::PORT_ZERO), 0) << s.what;
    }
    EXPECT_TRUE(m_media->isEchoCancellerEnabled());
    // Audio still flows after all the reconnections.
    ASSERT_EQ(m_media->playTone(kDial), 0);
    EXPECT_NEAR(toneAmplitude(s_alsa->listen(400), 425), 8000, 1000);
}

TEST_F(PJMediaBackendTest, BridgeDumpListsPortsAndListeners)
{
    // Must come before any other take(), which would empty the capture and lose the init output.
    const std::string initLog = m_log.take();
    EXPECT_NE(initLog.find("PJMedia initialized successfully"), std::string::npos);
    m_media->setMediaLogLevel(0);
    ASSERT_EQ(m_media->playTone(kDial), 0);
    const std::string dump = m_media->bridge()->dump();
    // rfind() with position 0 matches only at the start, so this checks the dump's first lines.
    EXPECT_EQ(dump.rfind("\n\nConference ports:\n", 0), 0u) << dump;
    const int dtmf = m_media->portSlot(PJMedia::PORT_DTMF);
    const int tone = m_media->portSlot(PJMedia::PORT_TONE);
    char line[128];
    snprintf(line, sizeof line, "Port #%02d %-35s transmitting to: %-4s (tx=1, rx=1)\n", dtmf, "DTMF", "#0");
    EXPECT_NE(dump.find(line), std::string::npos) << dump;
    snprintf(line, sizeof line, "Port #%02d %-35s transmitting to: %-4s (tx=1, rx=1)\n", tone, "Tone", "#0");
    EXPECT_NE(dump.find(line), std::string::npos) << dump;
    // init and openSoundDevice write it to the log.
    EXPECT_NE(initLog.find("Conference ports:"), std::string::npos);
    // The init log is searched for the DTMF port only, as no tone was playing then.
    snprintf(line, sizeof line, "Port #%02d %-35s transmitting to: %-4s", dtmf, "DTMF", "#0");
    EXPECT_NE(initLog.find(line), std::string::npos) << initLog;
}

TEST_F(PJMediaBackendTest, FailuresAreLoggedWithTheirTexts)
{
    struct Case {
        const char *what;
        int (*run)(PJMedia &);
        const char *logged;
    };
    // Slots count from 0 but the messages count voices from 1: slot 0 appears as Voice 1, slot 1
    // as Voice 2.
    const Case cases[] = {
        {"connect an unknown slot", [](PJMedia &m) { return m.connectStreams(0, 7); },
         "Can't found voice port for stream slot 7"},
        {"connect slots without streams", [](PJMedia &m) { return m.connectStreams(0, 1); },
         "Attempt to connect Voice 1 source port, which is not active"},
        {"disconnect slots without streams", [](PJMedia &m) { return m.disconnectStreams(1, 0); },
         "Attempt to disconnect Voice 2 source port, which is not active"},
        {"in-band digit without a stream", [](PJMedia &m) { return m.startInbandDigit(0); },
         "Failed to play DTMF Inband"},
        {"stop in-band digit without a stream", [](PJMedia &m) { return m.stopInbandDigit(1); },
         "Failed to stop DTMF Inband"},
        {"RFC 2833 digit without a stream", [](PJMedia &m) { return m.sendRfc2833Digit(1, '5'); },
         "Failed to play DTMF RFC2833"},
        {"no DTMF character", [](PJMedia &m) { return m.playDigit('x', 100); }, "Unable to play digit"},
        {"stream without parameters", [](PJMedia &m) { return m.startStream(0); },
         "Unable to create voice stream: no stream parameters"},
        {"stream slot 2", [](PJMedia &m) { return m.startStream(2); }, "Can't found voice port for stream slot 2"},
        {"ring-tone name with a path", [](PJMedia &m) { return m.playFile("../../etc/passwd"); },
         "Unable to create wav player"},
        {"missing ring-tone file", [](PJMedia &m) { return m.playFile("none.wav"); },
         "Unable to create wav player: "},
        {"tone 0 is a file, not a tone", [](PJMedia &m) { return m.playTone({0, 425, 0, 0}); }, ""},
    };
    for (const Case &c : cases) {
        // Empties the capture, so a text from the case before cannot satisfy this one.
        m_log.take();
        EXPECT_EQ(c.run(*m_media), -1) << c.what;
        // An empty expected text is found in any log, so the tone 0 case checks only the return
        // value.
        EXPECT_NE(m_log.take().find(c.logged), std::string::npos) << c.what;
    }
    // None of the refused play calls has left a tone kind behind.
    EXPECT_EQ(m_media->toneKind(), 255);

    PJMedia bare;  // not initialised
    m_log.take();
    EXPECT_EQ(bare.playDigit('1', 100), -1);
    EXPECT_NE(m_log.take().find("DTMF media port isn't initialized"), std::string::npos);
}

TEST_F(PJMediaBackendTest, LogBridgePassesWhatPJLevelAllows)
{
    struct Case {
        int pjLevel;
        bool error, warning, info, debug;
    };
    // Each level lets through one more severity than the level below it, and 0 lets through none.
    const Case cases[] = {
        {0, false, false, false, false},
        {1, true, false, false, false},
        {2, true, true, false, false},
        {3, true, true, true, false},
        {4, true, true, true, true},
    };
    for (const Case &c : cases) {
        m_media->setMediaLogLevel(c.pjLevel);
        // Taken after the level change, so anything logged by the change itself is left out.
        m_log.take();
        MK_LOG(mediakit::kLogError, "layer error %d", c.pjLevel);
        MK_LOG(mediakit::kLogWarning, "layer warning %d", c.pjLevel);
        MK_LOG(mediakit::kLogInfo, "layer info %d", c.pjLevel);
        MK_LOG(mediakit::kLogDebug, "layer debug %d", c.pjLevel);
        // Through the log function alone, as the layer's threads call it.
        Mirth::PJMediaUtils::logFunction(0, "test", 1, "direct severity 0");
        // Taken once and kept, since a second take() would no longer hold these lines.
        const std::string log = m_log.take();
        const std::string n = std::to_string(c.pjLevel);
        EXPECT_EQ(log.find("layer error " + n) != std::string::npos, c.error) << n;
        EXPECT_EQ(log.find("layer warning " + n) != std::string::npos, c.warning) << n;
        EXPECT_EQ(log.find("layer info " + n) != std::string::npos, c.info) << n;
        EXPECT_EQ(log.find("layer debug " + n) != std::string::npos, c.debug) << n;
        // Severity 0 called directly passes exactly when layer errors do, from level 1 up.
        EXPECT_EQ(log.find("direct severity 0") != std::string::npos, c.error) << n;
    }
    // MK_LOG names no back-end, so the level reaches beyond this object; the last case's level 4
    // must not stay in force.
    m_media->setMediaLogLevel(0);
}

}  // namespace
