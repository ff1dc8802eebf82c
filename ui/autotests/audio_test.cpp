// The audio control against its two kinds of peer: the real media engine (sound device in
// files, /proc/audio and the playback-state file of the run root) and a bus client in the
// media engine's slot for the exact frames; the configuration manager and sim-configd behind
// the store.
#include <gtest/gtest.h>

#include <QTest>

#include <cstring>
#include <functional>

#include "UiCalls.h"
#include "UiChain.h"
#include "audio/Audio.h"
#include "ipcmessagequeue/MQVocabulary.h"
#include "menumanager/AccountManager.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/screens/BaseCallScreen.h"
#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/LogCapture.h"

using namespace phone_test;
using namespace ui_test;

namespace {

const char kPlaybackState[] = "/tmp/.sound_playback_state";
const char kVolumeNode[] = "config.UserInterface.Audio.SpeakerVolume";
const char kRingtonesNode[] = "config.UserInterface.Audio.Ringtones";

// The default tree without the lines that contain any of drop.
std::string treeWithout(const std::vector<std::string> &drop, const std::string &overrides)
{
    std::istringstream in(configTree(overrides));
    std::string out;
    for (std::string line; std::getline(in, line);) {
        bool keep = true;
        for (const std::string &d : drop)
            keep = keep && line.find(d) == std::string::npos;
        if (keep)
            out += line + "\n";
    }
    return out;
}

class UiAudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UiChain::start());
        ASSERT_TRUE(m_configd.start(treeWithout({"Ringtones Account3 "}, "config.Trace.Mirth Debug true\n"
                                                                   "config.Trace.Common Mode ui-audio.log\n"
                                                                   "config.Trace.Quillon Debug true\n")));
        ASSERT_TRUE(UiChain::startConfigManager());
        ASSERT_TRUE(phone_test::waitFor([] { return RConfiguration::instance().hasNode(kRingtonesNode); }, 5000));
        // The `control` stand-in records the ring-tone unpacking of the first use (the
        // window's construction is that use).
        const std::string path = phone_test::sourcePath("sim/bin") + ":" + getenv("PATH");
        setenv("PATH", path.c_str(), 1);
        // The window takes the audio control's ConfigEvents (it is the EventSender's target).
        m_window.reset(new MenuWindow(nullptr));
        m_audio = &Audio::getInstance();
        m_audio->resetForTest();
        m_queue.clear();
    }

    // The real media engine on a sound device of files.
    void startMediaEngine() { ASSERT_TRUE(m_mirth.start()) << m_mirth.output(); }

    // The next UI event of type within timeoutMs; other events are passed over.
    std::optional<std::vector<uint8_t>> nextEvent(uint8_t type, int timeoutMs = 5000)
    {
        Deadline deadline(timeoutMs);
        while (!deadline.expired()) {
            auto got = nextPackage(m_queue, mqMenuManager, deadline.leftMs());
            if (got && pkg(*got)->type == type)
                return got;
        }
        return std::nullopt;
    }

    static std::string playbackState()
    {
        std::string text = readFile(rootPath(kPlaybackState));
        return text.substr(0, text.find('\0'));
    }

    // The frames the media engine was sent: the expected number first, however late the
    // broker hands them over on a loaded machine, then any more that follow within 300 ms.
    static std::vector<std::vector<uint8_t>> mediaFrames(size_t expected = 0)
    {
        std::vector<std::vector<uint8_t>> out;
        BusFrame f;
        while (out.size() < expected && recvFrame(UiChain::client(MODULE_MEDIA).fd(), &f, 10000))
            out.push_back(f.payload);
        while (recvFrame(UiChain::client(MODULE_MEDIA).fd(), &f, 300))
            out.push_back(f.payload);
        return out;
    }
    using Frames = std::vector<std::vector<uint8_t>>;
    static void expectFrames(const Frames &expected) { EXPECT_EQ(expected, mediaFrames(expected.size())); }

    LogCapture m_log{"ui-audio.log"};
    ConfigDaemon m_configd;
    MediaEngine m_mirth;
    std::unique_ptr<MenuWindow> m_window;
    Audio *m_audio = nullptr;
    MessageQueue m_queue;
};

TEST_F(UiAudioTest, ModesReachTheChipTheSystemRowAndTheStandbySetting)
{
    startMediaEngine();
    // Every mode switch starts by turning the speakers and microphones off; the chip file
    // grows while the media engine writes, so each switch is looked for after the last one.
    const std::string allOff = "21 1 0\n21 2 0\n21 3 0\n21 5 0\n21 4 0\n21 6 0\n";
    size_t seen = 0;
    auto nextSwitch = [&] {
        return waitFor([&] {
            const size_t at = readFile(rootPath("/proc/audio")).find(allOff, seen);
            if (at == std::string::npos)
                return false;
            seen = at + allOff.size();
            return true;
        }, 5000);
    };
    m_audio->updateStandbyMode();
    EXPECT_EQ(AudioMode::StandbyHandsfree, m_audio->getMode());
    ASSERT_TRUE(m_log.waitFor("--> Standby (Handsfree)\n", 5000)) << m_log.all();
    EXPECT_TRUE(nextSwitch());
    const struct {
        uint8_t mode;
        const char *name;
    } modes[] = {{2, "Handset"}, {3, "Handsfree"}, {4, "Headset"}};
    for (const auto &m : modes) {
        SCOPED_TRACE(m.name);
        m_audio->setMode(m.mode);
        // The media engine logs into the same file (the common trace mode).
        ASSERT_TRUE(m_log.waitFor(std::string("--> ") + m.name + "\n", 5000)) << m_log.all();
        EXPECT_TRUE(nextSwitch()) << readFile(rootPath("/proc/audio"));
        EXPECT_EQ(m.mode, Monitoring::instance().getAudioMode());
    }
    // The headset chosen in a call becomes the standby device.
    EXPECT_TRUE(m_configd.waitOutput("StandbyMode", 5000)) << m_configd.output();
    EXPECT_TRUE(waitFor([] {
        return readFile(ConfigDaemon::treeFile()).find("config.UserInterface.Common StandbyMode HeadsetAndHandsfree") !=
               std::string::npos;
    }, 5000));

    // The media engine answers a volume step with the new volume.
    m_audio->volumeUp();
    auto got = nextEvent(MQType::volumeInfo);
    ASSERT_TRUE(got) << m_mirth.output();
}

TEST_F(UiAudioTest, RingTonesPlayInTheMediaEngine)
{
    startMediaEngine();
    m_audio->updateStandbyMode();
    // Account 3 has no ring tone of its own.
    ASSERT_TRUE(m_audio->playRingtone(3));
    EXPECT_TRUE(waitFor([] { return playbackState() == "playing default_ringtone.wav"; }, 5000)) << playbackState();
    m_audio->stopTone();
    EXPECT_TRUE(waitFor([] { return playbackState() == "stopped"; }, 5000)) << playbackState();

    for (const char *name : {"../x.wav", "-x.wav", "a/b.wav"}) {
        SCOPED_TRACE(name);
        RConfiguration::instance().setValue(kRingtonesNode, "Account2", name);
        m_log.take();
        ASSERT_TRUE(m_audio->playRingtone(2));
        EXPECT_NE(std::string::npos, m_log.take().find(std::string("Ring tone name \"") + name +
                                                       "\" is not a file of the ring tone folder"));
        EXPECT_TRUE(waitFor([] { return playbackState() == "playing default_ringtone.wav"; }, 5000)) << playbackState();
        m_audio->stopTone();
        EXPECT_TRUE(waitFor([] { return playbackState() == "stopped"; }, 5000));
    }
    EXPECT_EQ(std::string(Audio::kDefaultRingtone), Audio::checkedRingtone(std::string(1003, 'a')));
    EXPECT_EQ(std::string(1002, 'a'), Audio::checkedRingtone(std::string(1002, 'a')));
    EXPECT_EQ(std::string(Audio::kDefaultRingtone), Audio::checkedRingtone(std::string("a\0b", 3)));
}

TEST_F(UiAudioTest, FramesToTheMediaEngine)
{
    EXPECT_NE(std::string::npos, readFile(rootPath("/tmp/control.log")).find("[\"ringtone\", \"unpack\"]"));

    UiChain::client(MODULE_MEDIA);
    mediaFrames();
    RootState root(nullptr, m_window.get());
    root.show(nullptr);
    // The idle screen, when shown, puts the audio into the configured standby mode. The
    // microphone, whose state is not known yet, is left as it is: after a restart during a call
    // it is the call's.
    expectFrames({{123, 0}});

    // Busy twice: one frame and a warning; after the stop it plays again.
    m_log.take();
    m_audio->playTone(ToneType::Busy);
    m_audio->playTone(ToneType::Busy);
    m_audio->stopTone();
    m_audio->stopTone();
    m_audio->playTone(ToneType::Busy);
    expectFrames({{130, 2, 0}, {132}, {130, 2, 0}});
    EXPECT_EQ(1u, countOf(m_log.take(), "Tone 'Busy' is already playing! Filename: "));
    m_audio->stopTone();
    mediaFrames();

    // DTMF with the current account.
    Audio::playDTMF('5');
    const int32_t account = AccountManager::instance().currentAccount();
    expectFrames({Bytes(131).u8('5').i32(account)});

    // Ring-tone volume 0: the ringer is silenced and nothing is sent.
    RConfiguration::instance().setValue(kVolumeNode, "Ringtone", "0");
    m_audio->configNotify({{kVolumeNode, "Ringtone"}});
    EXPECT_TRUE(m_audio->isRingerSilenced());
    EXPECT_FALSE(m_audio->playRingtone(1));
    EXPECT_TRUE(mediaFrames().empty());

    // Volume down in standby at step 1: step 0 and the ringer silenced.
    RConfiguration::instance().setValue(kVolumeNode, "Ringtone", "1");
    m_audio->configNotify({{kVolumeNode, "Ringtone"}});
    EXPECT_FALSE(m_audio->isRingerSilenced());
    EXPECT_EQ(1, m_audio->getVolume());
    EXPECT_EQ(0, m_audio->volumeDown());
    EXPECT_TRUE(m_audio->isRingerSilenced());
    EXPECT_EQ(0, m_audio->volumeDown()) << "no lower in standby";
    EXPECT_EQ(1, m_audio->volumeUp());
    EXPECT_FALSE(m_audio->isRingerSilenced());
    m_audio->gainUp();
    m_audio->setMute(1);
    m_audio->setMute(1);
    expectFrames({{124, 1}, {124, 1}, {124, 0}, {125, 0}, {126, 1}});
    EXPECT_EQ(1, Monitoring::instance().getMute());
}

TEST_F(UiAudioTest, HookAndCallDevice)
{
    UiChain::client(MODULE_MEDIA);
    m_audio->updateStandbyMode();
    mediaFrames();
    const std::string hook = rootPath("/proc/hook");
    const struct {
        const char *content;  // null: no file
        bool offHook;
        uint8_t mode;
    } rows[] = {{"1", false, AudioMode::Handsfree},   {"0", true, AudioMode::Handset},
                {nullptr, true, AudioMode::Handset},  {"x", true, AudioMode::Handset},
                {" 1\n", false, AudioMode::Handsfree}, {"2", true, AudioMode::Handset},
                {"", true, AudioMode::Handset},       {"0\n", true, AudioMode::Handset}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.content ? r.content : "missing");
        m_audio->enterStandby();
        if (r.content)
            writeFile(hook, r.content);
        else
            unlink(hook.c_str());
        m_log.take();
        EXPECT_EQ(r.offHook, Audio::isOffHook());
        m_audio->selectCallDevice();
        EXPECT_EQ(r.mode, m_audio->getMode());
        EXPECT_EQ(r.content == nullptr, m_log.take().find("/proc/hook doesn't exist, hook detection won't be correct") !=
                                            std::string::npos);
    }
}

TEST_F(UiAudioTest, CallStateTones)
{
    UiChain::client(MODULE_MEDIA);
    m_audio->updateStandbyMode();
    const std::string ring = std::string(1, '\0') + "default_ringtone.wav";
    const struct {
        const char *what;
        std::vector<std::string> calls;  // "in:<status>" or "out:<status>"
        std::vector<std::vector<uint8_t>> frames;
    } rows[] = {
        {"only a ringing call", {"in:ringing"}, {Bytes(130).u8(0).str("default_ringtone.wav")}},
        {"a call waiting", {"in:talking", "in:ringing"}, {{130, 4, 0}}},
        {"an outgoing call ringing back", {"out:ringback"}, {{130, 3, 0}}},
        {"a talking call", {"in:talking"}, {}},
        {"a held call after ring back", {"out:ringback", "@", "in:holded"}, {{130, 3, 0}, {132}}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        clearCalls();
        m_audio->stopTone();
        mediaFrames();
        for (const std::string &c : r.calls) {
            if (c == "@") {
                // A state change: the call so far ends, another is held.
                m_audio->playCallStateTone();
                clearCalls();
                continue;
            }
            if (c.rfind("in:", 0) == 0) {
                incomingCall("4001", 1, c.substr(3));
            } else {
                const int id = voipRows({"call-out", "4002", "0", "0"})[0];
                voipRows({"status", std::to_string(id), c.substr(4)});
                CallsCacheList::getInstance().update();
            }
        }
        m_audio->playCallStateTone();
        expectFrames(r.frames);
    }
}

}  // namespace
