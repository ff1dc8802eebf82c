// The volume pop-up with the real media engine behind the audio control (its playback-state
// file tells which tone plays), sim-configd for the volumes and the SIP program's own
// writer for a call that rings in: how long it stays, the ring-tone sample of the idle
// phone and the icon of the audio path.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <QLabel>
#include <QSlider>

#include "UiSettings.h"
#include "audio/Audio.h"
#include "calls/CallsCacheList.h"
#include "menumanager/customwidgets/VolumeViewWidget.h"

using namespace phone_test;
using namespace ui_test;

namespace {

const char kVolumeNode[] = "config.UserInterface.Audio.SpeakerVolume";

std::string playbackState()
{
    std::string text = readFile(rootPath("/tmp/.sound_playback_state"));
    return text.substr(0, text.find('\0'));
}

class UiVolumeViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UiSettings::start("config.Trace.Mirth Debug true\n"));
        // One media engine for the binary, stopped at its end.
        static MediaEngine *media = nullptr;
        if (!media) {
            media = new MediaEngine;
            std::atexit([] { delete media; });
            ASSERT_TRUE(media->start()) << media->output();
        }
        m_window.reset(new MenuWindow(nullptr));
        UiSettings::setWindow(m_window.get());
        ASSERT_TRUE(UiSettings::set({{kVolumeNode, "Ringtone", "5"}}));
        m_audio = &Audio::getInstance();
        m_audio->resetForTest();
        m_audio->updateStandbyMode();
        ASSERT_TRUE(m_audio->isStandby());
        m_volume = new VolumeViewWidget(m_window.get());
        m_volume->volumeSlider()->setRange(0, 16);
        m_window->show();
    }
    void TearDown() override
    {
        m_audio->stopTone();
        m_window.reset();
    }

    std::unique_ptr<MenuWindow> m_window;
    VolumeViewWidget *m_volume = nullptr;
    Audio *m_audio = nullptr;
};

TEST_F(UiVolumeViewTest, StaysAfterTheLastKeyAndPlaysTheSampleWhileIdle)
{
    const int period = 600;
    m_volume->setDisplayPeriod(period);
    CustomQWidget *asBase = m_volume;
    QElapsedTimer sinceLast;
    for (int press = 0; press < 3; ++press) {
        // Started before the show arms the period, so the time seen is never short of it.
        sinceLast.start();
        asBase->show();
        EXPECT_FALSE(m_volume->isHidden());
        QTest::qWait(period / 3);
    }
    EXPECT_EQ(5, m_volume->volumeSlider()->value()) << "the configured ring-tone volume";
    EXPECT_TRUE(m_volume->isActive());
    EXPECT_TRUE(waitFor([] { return playbackState() == "playing default_ringtone.wav"; }, 5000)) << playbackState();
    EXPECT_EQ("volumeIconCall", m_volume->icon()->objectName().toStdString());
    EXPECT_NE(std::string::npos, m_volume->icon()->styleSheet().toStdString().find("lightVolumeCallIcon.png"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return m_volume->isHidden(); }, 10000));
    EXPECT_GE(sinceLast.elapsed(), period * 9 / 10) << "the period counts from the last key";
    EXPECT_FALSE(m_volume->isActive());
    EXPECT_TRUE(waitFor([] { return playbackState() == "stopped"; }, 5000)) << playbackState();
}

TEST_F(UiVolumeViewTest, SilencedRingerPlaysNothingAndARingingCallKeepsItsTone)
{
    ASSERT_TRUE(UiSettings::set({{kVolumeNode, "Ringtone", "0"}}));
    ASSERT_TRUE(m_audio->isRingerSilenced());
    m_volume->show();
    EXPECT_FALSE(m_volume->isActive());
    EXPECT_EQ(ToneType::Off, m_audio->getCurrentTone());
    EXPECT_EQ("volumeIconMute", m_volume->icon()->objectName().toStdString());
    m_volume->hide();
    EXPECT_EQ(ToneType::Off, m_audio->getCurrentTone()) << "nothing to stop";

    // With the ringer on, a call that rings in meanwhile keeps its ring tone.
    ASSERT_TRUE(UiSettings::set({{kVolumeNode, "Ringtone", "5"}}));
    m_volume->show();
    ASSERT_TRUE(m_volume->isActive());
    ASSERT_TRUE(waitFor([] { return playbackState() == "playing default_ringtone.wav"; }, 5000)) << playbackState();
    const std::vector<int> ids = voipRows({"call-in", "2001", "0"});
    ASSERT_FALSE(ids.empty());
    voipRows({"status", std::to_string(ids[0]), "ringing"});
    CallsCacheList::getInstance().update();
    m_volume->hide();
    EXPECT_EQ(ToneType::Ringtone, m_audio->getCurrentTone());
    EXPECT_TRUE(m_volume->isActive()) << "the sample became the call's ring tone";
    // hide() decides at once (checked above); a stop it sent would reach the engine's state
    // file within a few frames, and nothing later marks that none came.
    QTest::qWait(300);
    EXPECT_EQ("playing default_ringtone.wav", playbackState());
    voipRows({"delete", std::to_string(ids[0])});
    CallsCacheList::getInstance().update();
}

TEST_F(UiVolumeViewTest, IconFollowsMuteAndThePathOnlyWhereItMust)
{
    ASSERT_TRUE(UiSettings::set({{kVolumeNode, "Ringtone", "1"}}));
    m_volume->show();
    ASSERT_EQ("volumeIconCall", m_volume->icon()->objectName().toStdString());
    EXPECT_EQ(0, m_audio->volumeDown());
    m_volume->changeVolume();
    EXPECT_EQ(0, m_volume->volumeSlider()->value());
    EXPECT_EQ("volumeIconMute", m_volume->icon()->objectName().toStdString()) << "1 to 0";
    EXPECT_NE(std::string::npos, m_volume->icon()->styleSheet().toStdString().find("lightVolumeCallMuteIcon.png"));
    EXPECT_EQ(1, m_audio->volumeUp());
    m_volume->changeVolume();
    EXPECT_EQ("volumeIconCall", m_volume->icon()->objectName().toStdString()) << "0 to 1";

    // Between other steps the icon is not chosen again, even after a change of path.
    m_audio->setMode(AudioMode::Handset);
    m_volume->setVolume(5);
    m_volume->setVolume(4);
    EXPECT_EQ(4, m_volume->volumeSlider()->value());
    EXPECT_EQ("volumeIconCall", m_volume->icon()->objectName().toStdString());
    m_volume->hide();

    // Hands-free in a call: its icon, never the light image.
    m_audio->setMode(AudioMode::Handsfree);
    m_volume->show();
    EXPECT_EQ("volumeIconHandsfree", m_volume->icon()->objectName().toStdString());
    EXPECT_TRUE(m_volume->icon()->styleSheet().isEmpty());
    m_volume->hide();
    m_volume->setVolume(9);
    EXPECT_NE(9, m_volume->volumeSlider()->value()) << "a hidden pop-up does not move";
}

// The idle screen switches the pop-up's look at every visit; while hidden that loads no image
// (counted as opens of the theme's volume icon), and the look is right once it shows.
TEST_F(UiVolumeViewTest, HiddenLookSwitchesLoadNoImageAndApplyAtTheNextShow)
{
    VolumeViewWidget *volume = m_window->volumeWidget();
    ASSERT_NE(nullptr, volume);
    ASSERT_TRUE(volume->isHidden());
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    const std::string icon = rootPath("/var/images/volume.svg");
    ASSERT_GE(inotify_add_watch(watch, icon.c_str(), IN_OPEN), 0) << icon;
    auto opens = [&] {
        QCoreApplication::processEvents();
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t got; (got = read(watch, buffer, sizeof buffer)) > 0;)
            for (char *at = buffer; at < buffer + got; at += sizeof(inotify_event) + reinterpret_cast<inotify_event *>(at)->len)
                count++;
        return count;
    };
    // The bar's own background, inside its border and above the slider.
    auto background = [&] { return volume->grab().toImage().pixelColor(volume->width() / 2, 3).name().toStdString(); };
    CustomQWidget *asBase = volume;

    opens();
    for (int visit = 0; visit < 3; ++visit) {
        m_window->setRootVolumeStyle();
        m_window->setMenuVolumeStyle();
    }
    EXPECT_EQ(0, opens()) << "restyled while hidden";
    asBase->show();
    EXPECT_GE(opens(), 1) << "the icon is drawn from the theme once shown";
    const std::string menuLook = background();
    asBase->hide();

    m_window->setRootVolumeStyle();
    EXPECT_EQ(0, opens());
    asBase->show();
    EXPECT_EQ("rootVolumeSlider", volume->volumeSlider()->objectName().toStdString());
    EXPECT_NE(menuLook, background()) << "the idle look applied at the show";
    asBase->hide();
    m_window->setMenuVolumeStyle();
    asBase->show();
    EXPECT_EQ(menuLook, background()) << "and the menu look again";
    asBase->hide();
    close(watch);
}

// Shown, the pop-up takes a switch of look at once.
TEST_F(UiVolumeViewTest, LookSwitchesWhileShownApplyAtOnce)
{
    VolumeViewWidget *volume = m_window->volumeWidget();
    ASSERT_NE(nullptr, volume);
    auto background = [&] { return volume->grab().toImage().pixelColor(volume->width() / 2, 3).name().toStdString(); };
    CustomQWidget *asBase = volume;
    m_window->setMenuVolumeStyle();
    asBase->show();
    const std::string menuLook = background();
    m_window->setRootVolumeStyle();
    EXPECT_TRUE(volume->lightIcons());
    EXPECT_NE(menuLook, background()) << "the idle look";
    m_window->setMenuVolumeStyle();
    EXPECT_EQ(menuLook, background()) << "and the menu look again";
    asBase->hide();
}

}  // namespace
