// The ring-tone and image choosers in the real program, reached from the idle screen by keys
// of the `control` tool: a preview in the real media engine's playback state, a ring tone
// handed to the `control` stand-in, and a chosen background on the display under Xvfb.
#include <gtest/gtest.h>

#include <phone/parley.h>

#include "UiProgram.h"

using namespace phone_test;
using ui_test::UiProgramTest;

namespace {

class UiCatalogueChoosersProgramTest : public UiProgramTest {
protected:
    // Presses each key in turn (digits with their character), every one logged before the next.
    bool press(const std::vector<int> &keys)
    {
        for (int key : keys) {
            const char text = key >= Qt::Key_0 && key <= Qt::Key_9 ? char('0' + key - Qt::Key_0) : 0;
            if (!controlKey(6, key, text))
                return false;
            m_pressed++;
            if (!waitLog("Key Press", 10000, m_pressed))
                return false;
        }
        return true;
    }
    static std::string playbackState()
    {
        const std::string text = readFile(rootPath("/tmp/.sound_playback_state"));
        return text.substr(0, text.find('\0'));
    }

    size_t m_pressed = 0;
};

TEST_F(UiCatalogueChoosersProgramTest, RingtonePreviewAndChoiceAndABackgroundInTheRunningProgram)
{
    startDaemon();
    ASSERT_TRUE(m_media.start());
    startQuillon();
    ASSERT_TRUE(waitStarted()) << log();
    unlink(rootPath("/tmp/control.log").c_str());

    // Menu, Settings (6), Audio (2), Ring tones (3), Account 1 (1).
    ASSERT_TRUE(press({Qt::Key_F1, Qt::Key_6, Qt::Key_2, Qt::Key_3, Qt::Key_1})) << log();
    ASSERT_TRUE(waitLog("Enter to screen: Settings.Audio.Ringtones.Account1")) << log();
    EXPECT_TRUE(controlLogBecomes("[\"ringtone\", \"unpack\"]\n")) << readFile(rootPath("/tmp/control.log"));

    // The second row plays and shows Stop; Stop ends it.
    ASSERT_TRUE(press({Qt::Key_Down, Qt::Key_F3}));
    EXPECT_TRUE(waitFor([] { return playbackState() == "playing chime.wav"; }, 5000)) << playbackState();
    EXPECT_TRUE(screenshotOfTheDisplay("quillon-ringtone-preview"));
    ASSERT_TRUE(press({Qt::Key_F3}));
    EXPECT_TRUE(waitFor([] { return playbackState() == "stopped"; }, 5000)) << playbackState();

    // The third row goes to the tool.
    ASSERT_TRUE(press({Qt::Key_3}));
    EXPECT_TRUE(controlLogBecomes("[\"ringtone\", \"unpack\"]\n[\"ringtone\", \"set\", \"1\", \"bells.wav\"]\n"))
        << readFile(rootPath("/tmp/control.log"));

    // Back to Settings, then Display (1), Background (4): sunrise.png (2) becomes the idle
    // screen's background.
    ASSERT_TRUE(press({Qt::Key_Escape, Qt::Key_Escape, Qt::Key_Escape}));
    ASSERT_TRUE(waitLog("Enter to screen: Settings\n")) << log();
    ASSERT_TRUE(press({Qt::Key_1, Qt::Key_4}));
    ASSERT_TRUE(waitLog("Enter to screen: Settings.Display.Background")) << log();
    ASSERT_TRUE(press({Qt::Key_2}));
    EXPECT_TRUE(waitFor([] { return readFile(rootPath("/tmp/control.log")).find(
                                        "[\"image\", \"set\", \"phone\", \"background\", \"sunrise.png\"]") !=
                                    std::string::npos; },
                        5000))
        << readFile(rootPath("/tmp/control.log"));
    ASSERT_TRUE(press({Qt::Key_Escape, Qt::Key_Escape, Qt::Key_Escape, Qt::Key_Escape}));
    ASSERT_TRUE(waitLog("Exit from screen: Menu\n")) << log();
    // The sun of sunrise.png below the clock (the view is upside down on the framebuffer).
    EXPECT_TRUE(screenshotOfTheDisplay("quillon-background-sunrise", [](const QImage &frame) {
        return frame.pixel(799 - 400, 479 - 400) == qRgb(255, 220, 120);
    }));
    stopQuillon();
}

}  // namespace
