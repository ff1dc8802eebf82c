// The factory self-test's speaker and microphone tests against the real media engine on a
// sound device of files (the speaker a file the engine plays into, the microphone a 1 kHz
// tone), the real broker, sim-configd and the configuration manager: what each key does to
// the engine's mode and tone, what reaches the speaker file, and the volumes in sim-configd's
// tree during and after each test. The engine logs into this process's log file.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <map>

#include "FactoryTestSupport.h"
#include "UiBus.h"
#include "UiChain.h"
#include "menumanager/customwidgets/Label.h"
#include "testing/ChildProcess.h"
#include "testing/Screenshots.h"
#include "testing/Tone.h"
#include "tests/MicrophoneTest.h"
#include "tests/SpeakerTest.h"

using namespace phone_test;
using namespace ui_test;

namespace {

const char kVolumes[] = "config.UserInterface.Audio.SpeakerVolume";
const int kRate = 16000;
const double kDialHz = 425;
const double kMicHz = 1000;
// The saved volumes, each its own, so that a wrong one shows.
const std::map<std::string, std::string> kSaved{{"Ringtone", "3"}, {"Handset", "7"}, {"Handsfree", "9"}, {"Headset", "11"}};

void setMarker(bool present)
{
    const std::string marker = rootPath(TestUnit::markerPath());
    if (present)
        writeFile(marker, "");
    else
        unlink(marker.c_str());
}

class UiFactoryAudioTest : public ::testing::Test {
protected:
    // The device with the saved volumes; a tree line that contains drop is left out.
    void startDevice(const std::string &drop = "")
    {
        ASSERT_TRUE(UiChain::start());
        std::string overrides = "config.Trace.Mirth Debug true\nconfig.Trace.Common Mode factory-audio.log\n"
                                "config.Trace.Quillon Debug true\n";
        for (const auto &v : kSaved)
            overrides += std::string(kVolumes) + " " + v.first + " " + v.second + "\n";
        std::istringstream in(configTree(overrides));
        std::string tree;
        for (std::string line; std::getline(in, line);)
            if (drop.empty() || line.find(drop) == std::string::npos)
                tree += line + "\n";
        ASSERT_TRUE(m_configd.start(tree));
        ASSERT_TRUE(UiChain::startConfigManager());
        ASSERT_TRUE(waitFor([] { return RConfiguration::instance().hasNode(kVolumes); }, 5000));
        const std::string path = phone_test::sourcePath("sim/bin") + ":" + getenv("PATH");
        setenv("PATH", path.c_str(), 1);
        ASSERT_TRUE(layOutRunRoot());
        // The window takes the tests' ConfigEvents.
        m_window.reset(new MenuWindow(nullptr));
        m_window->show();
        Audio::getInstance().resetForTest();
        ASSERT_TRUE(m_mirth.startWithSound(rawSine(kMicHz, kRate, 120, 8000))) << m_mirth.output();
    }
    void TearDown() override
    {
        m_window.reset();
        flushDeletes();
    }

    // The volumes as sim-configd has them, read by the frame tool.
    static std::map<std::string, std::string> treeVolumes()
    {
        ChildProcess tool;
        std::map<std::string, std::string> out;
        if (!tool.start({buildPath("sim/frametool/frametool"), "--as", "cli", "--get", kVolumes},
                        rootPath("/var/log/frametool-get.out")) ||
            tool.exitCode(10000) != 0)
            return out;
        std::istringstream text(tool.output());
        for (std::string line; std::getline(text, line);) {
            const size_t a = line.find('\t');
            const size_t b = line.find('\t', a + 1);
            const std::string param = line.substr(a + 1, b - a - 1);
            if (a != std::string::npos && b != std::string::npos && param != "GroupListening")
                out[param] = line.substr(b + 1);
        }
        return out;
    }
    static std::map<std::string, std::string> all(const std::string &value, bool ringtone = true)
    {
        std::map<std::string, std::string> v{{"Handset", value}, {"Handsfree", value}, {"Headset", value}};
        v["Ringtone"] = ringtone ? value : kSaved.at("Ringtone");
        return v;
    }
    bool waitVolumes(const std::map<std::string, std::string> &wanted)
    {
        if (waitFor([&] { return treeVolumes() == wanted; }, 10000, 100))
            return true;
        std::string got;
        for (const auto &v : treeVolumes())
            got += v.first + "=" + v.second + " ";
        ADD_FAILURE() << "the tree has " << got;
        return false;
    }

    // The engine reported the switch to the mode of this name ("Handset", "Sidetone (Headset)").
    bool waitMode(const std::string &name, size_t count = 1)
    {
        const std::string line = "--> " + name + "\n";
        return waitFor([&] { return countOf(m_log.all(), line) >= count; }, 5000);
    }
    size_t count(const std::string &text) const { return countOf(m_log.all(), text); }
    // The amplitude of freq in half a second of the speaker file, from a quarter of a second
    // after sample from on (the switch has settled by then).
    static double heard(size_t from, double freq)
    {
        const size_t skip = kRate / 4, length = kRate / 2;
        if (!waitFor([&] { return rawSampleCount(MediaEngine::speakerPath()) >= from + skip + length; }, 10000))
            return -1;
        const std::vector<int16_t> samples = readRawSamples(MediaEngine::speakerPath(), from + skip);
        return toneAmplitude(samples.data(), length, freq, kRate);
    }
    static size_t now() { return rawSampleCount(MediaEngine::speakerPath()); }

    LogCapture m_log{"factory-audio.log"};
    ConfigDaemon m_configd;
    MediaEngine m_mirth;
    std::unique_ptr<MenuWindow> m_window;
};

TEST_F(UiFactoryAudioTest, SpeakerPlaysTheDialToneOnEachPathAndPutsTheVolumesBack)
{
    startDevice();
    SpeakerTest test(m_window.get());
    QSignalSpy done(&test, &TestUnit::testComplete);
    Label description(m_window->getMainWidget());
    test.showDescription(&description);
    test.start();
    ASSERT_TRUE(waitMode("Standby (Handsfree)")) << m_log.all();
    EXPECT_TRUE(waitVolumes(all("16", false))) << "the highest step during the test";
    EXPECT_TRUE(test.icon()->isVisible());
    EXPECT_FALSE(saveScreenshot(m_window.get(), "ui", "factory-speaker").empty());

    // F4 in standby does nothing; F1 twice plays once.
    test.getKeyPress(Qt::Key_F4);
    size_t from = now();
    test.getKeyPress(Qt::Key_F1);
    test.getKeyPress(Qt::Key_F1);
    ASSERT_TRUE(waitMode("Handset")) << m_log.all();
    EXPECT_GT(heard(from, kDialHz), 1000) << "the dial tone in the speaker file";
    EXPECT_NE("", readFile(rootPath("/proc/audio"))) << "the chip got the path";
    // F2 and F3 switch the path; the tone goes on there (the audio control sends no second
    // play of a tone that plays).
    for (const auto &p : {std::make_pair(Qt::Key_F2, "Handsfree"), std::make_pair(Qt::Key_F3, "Headset")}) {
        SCOPED_TRACE(p.second);
        from = now();
        test.getKeyPress(p.first);
        ASSERT_TRUE(waitMode(p.second)) << m_log.all();
        EXPECT_GT(heard(from, kDialHz), 1000);
    }
    EXPECT_EQ(1u, count("Play tone: Dial"));

    // The volume keys step the engine's volume.
    const size_t steps = count("VolumeSetting=");
    test.getKeyPress(Qt::Key_VolumeDown);
    test.getKeyPress(Qt::Key_VolumeUp);
    EXPECT_TRUE(waitFor([&] { return count("VolumeSetting=") >= steps + 2; }, 5000)) << m_log.all();
    EXPECT_NE(std::string::npos, m_log.all().find("direction=1"));

    // F4: the tone stops, standby.
    test.getKeyPress(Qt::Key_F4);
    ASSERT_TRUE(waitMode("Standby (Handsfree)", 2)) << m_log.all();
    EXPECT_EQ(1u, count("Stop tone")) << "the F4 in standby stopped nothing";
    from = now();
    EXPECT_LT(heard(from, kDialHz), 100) << "silence after the stop";

    test.getKeyPress(Qt::Key_Return);
    ASSERT_EQ(1, done.count());
    EXPECT_TRUE(done.at(0).at(0).toBool());
    test.stop();
    EXPECT_EQ(TestUnit::Success, test.result());
    EXPECT_EQ(nullptr, test.icon());
    EXPECT_EQ(AudioMode::StandbyHandsfree, Audio::getInstance().getMode());
    // Straight on to the microphone test and out: the volumes saved are still the tree's,
    // not the speaker test's on their way back.
    MicrophoneTest microphone(m_window.get());
    microphone.start();
    microphone.stop();
    test.start();
    test.stop();
    EXPECT_TRUE(waitVolumes(kSaved));
}

TEST_F(UiFactoryAudioTest, AVolumeMissingAtTheStartIsNotWrittenBack)
{
    startDevice("SpeakerVolume Headset ");
    SpeakerTest test(m_window.get());
    test.start();
    test.getKeyPress(Qt::Key_F1);
    ASSERT_TRUE(waitMode("Handset")) << m_log.all();
    test.getKeyPress(Qt::Key_Right);
    test.stop();
    EXPECT_EQ(TestUnit::Error, test.result());
    ASSERT_TRUE(m_log.waitFor("SpeakerTest: volume Headset was not read at the start, not written back", 3000))
        << m_log.all();
    // The others are back; Headset keeps what the test wrote.
    std::map<std::string, std::string> wanted = kSaved;
    wanted["Headset"] = "16";
    EXPECT_TRUE(waitVolumes(wanted));
    EXPECT_EQ(ToneType::Off, Audio::getInstance().getCurrentTone()) << "a tone left playing is stopped";
    EXPECT_TRUE(waitFor([&] { return count("Stop tone") == 1; }, 5000)) << m_log.all();
}

TEST_F(UiFactoryAudioTest, MicrophoneLoopsEachMicrophoneIntoASpeakerAtALowVolume)
{
    startDevice();
    setMarker(false);
    MicrophoneTest test(m_window.get());
    test.start();
    ASSERT_TRUE(waitMode("Standby (Handsfree)")) << m_log.all();
    EXPECT_TRUE(waitVolumes(all("5")));
    EXPECT_FALSE(saveScreenshot(m_window.get(), "ui", "factory-microphone").empty());

    // First run: the handset and hands-free microphones into the headset.
    size_t from = now();
    test.getKeyPress(Qt::Key_F1);
    ASSERT_TRUE(waitMode("Sidetone (Handset to Headset)")) << m_log.all();
    EXPECT_GT(heard(from, kMicHz), 1000) << "the microphone file in the speaker file";
    test.getKeyPress(Qt::Key_F4);
    ASSERT_TRUE(waitMode("Standby (Handsfree)", 2)) << m_log.all();
    from = now();
    EXPECT_LT(heard(from, kMicHz), 100) << "standby ends the loop";
    test.getKeyPress(Qt::Key_F2);
    ASSERT_TRUE(waitMode("Sidetone (Handsfree to Headset)")) << m_log.all();
    test.getKeyPress(Qt::Key_F3);
    ASSERT_TRUE(waitMode("Sidetone (Headset)")) << m_log.all();

    // The volume keys step the microphone gain.
    const size_t gains = count("Set microphone gain");
    test.getKeyPress(Qt::Key_VolumeUp);
    test.getKeyPress(Qt::Key_VolumeDown);
    EXPECT_TRUE(waitFor([&] { return count("Set microphone gain") >= gains + 2; }, 5000)) << m_log.all();
    test.getKeyPress(Qt::Key_Return);
    ASSERT_TRUE(waitMode("Standby (Handsfree)", 3)) << m_log.all();
    test.stop();
    EXPECT_EQ(TestUnit::Success, test.result());
    EXPECT_TRUE(waitVolumes(kSaved));

    // Re-run: each microphone into its own speaker; every way out returns to standby.
    setMarker(true);
    const struct {
        int key;
        int result;
        bool next;
    } exits[] = {{Qt::Key_Escape, TestUnit::Error, true}, {Qt::Key_Left, TestUnit::Error, false},
                 {Qt::Key_Right, TestUnit::Error, true}};
    size_t standby = 3, loops = 0;
    for (const auto &e : exits) {
        SCOPED_TRACE(e.key);
        QSignalSpy done(&test, &TestUnit::testComplete);
        test.start();
        ++loops;
        test.getKeyPress(Qt::Key_F1);
        ASSERT_TRUE(waitMode("Sidetone (Handset)", loops)) << m_log.all();
        test.getKeyPress(Qt::Key_F2);
        ASSERT_TRUE(waitMode("Sidetone (Handsfree)", loops)) << m_log.all();
        test.getKeyPress(e.key);
        ASSERT_TRUE(waitMode("Standby (Handsfree)", ++standby)) << m_log.all();
        ASSERT_EQ(1, done.count());
        EXPECT_EQ(e.next, done.at(0).at(0).toBool());
        EXPECT_EQ(e.result, test.result());
        test.stop();
    }
    EXPECT_EQ(0u, count("Play tone")) << "no tone in the microphone test";
    EXPECT_TRUE(waitVolumes(kSaved));
}

}  // namespace
