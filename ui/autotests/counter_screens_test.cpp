// The step counters and the display backlight in the real window over the shipped menu, with
// the real broker and sim-configd: the value each counter shows and its soft keys, the lines
// OK writes (recorded at the window and seen in the daemon's tree), which counters leave, and
// the brightness file of the run root after each step of the brightness counter.
#include "UiSettingScreens.h"
#include "menumanager/BacklightController.h"
#include "menumanager/customwidgets/Label.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/menuconfig/ScreenConfigs.h"
#include "menumanager/screens/BaseCounterScreen.h"

#include <QLabel>

using namespace ui_test;

namespace {

// Steps the counter screens with real key events and compares three results: the text and soft
// keys on the counter, the configuration writes recorded in m_writes, and the state of the
// backlight controller with its brightness file. A test puts its starting values in the
// configuration before it opens a screen, because the counter starts from the stored value. Taking
// the recorded writes empties the record, so each check sees what came after the last one. The
// controller is a single instance shared by the tests, so a test that leaves it with changed
// levels affects those after it.
const char kBacklight[] = "config.UserInterface.Display.Backlight";

class UiCounterScreensTest : public UiSettingScreensTest {
protected:
    // The brightness counter keeps the controller disabled while it is open, and a test may end
    // with that counter still on top. Enabling the controller here, after the base tear-down,
    // stops the next test from starting with a display that ignores its configuration.
    void TearDown() override
    {
        UiSettingScreensTest::TearDown();
        BacklightController::instance().enable();
    }

    // Gives a marker text when the top screen is no counter, so a comparison fails with a readable
    // value instead of going through a null pointer.
    static std::string shown()
    {
        auto *counter = topAs<BaseCounterScreen>();
        return counter ? counter->counterLabel()->mainLabel()->text().toStdString() : "(no counter)";
    }
    static std::string brightnessFile()
    {
        return phone_test::readFile(phone_test::rootPath("/sys/class/backlight/backlight/brightness"));
    }
    // The backlight as the configuration gives it, applied by the controller.
    static void backlight(const char *time, const char *active, const char *inactive)
    {
        set(kBacklight, "Time", time);
        set(kBacklight, "BrightnessActive", active);
        set(kBacklight, "BrightnessInactive", inactive);
    }
};

using Steps = std::vector<std::string>;

// Each key of a row, then what the counter shows and its soft keys.
TEST_F(UiCounterScreensTest, CounterStepsBetweenItsBoundsAndStaysOpenAfterOk)
{
    const char *node = "config.UserInterface.Buttons.Common";
    // The bounds are changed on the factory's own configuration object and before the screen is
    // opened, which gives a short grid of 0, 3, 6 and 9 whose end, 10, is deliberately not on it.
    auto *config = dynamic_cast<MenuConfig::CounterScreenConfig *>(
        ScreenFactory::instance().getConfigObject("Settings.Notifications.DigitTimeout"));
    ASSERT_NE(nullptr, config);
    config->setBegin(0);
    config->setEnd(10);
    config->setStep(3);
    config->setBeginLabel(Localization::instance().value("loc.Off"));

    // Soft keys are compared by position; an empty text is a place without a key. The decrease key
    // goes away at the begin value, while the increase key stays even where a further step is
    // refused.
    const Steps both{"buttonBack", "buttonDecrease", "buttonIncrease", "buttonOk"};
    const Steps atBegin{"buttonBack", "", "buttonIncrease", "buttonOk"};
    // A row with a stored value opens the counter afresh on it. A row without one presses its key
    // on the counter as the previous row left it, so the rows depend on their order.
    const struct {
        const char *stored;
        int key;
        const char *shown;
        Steps softkeys;
    } rows[] = {
        {"0", 0, "Off", atBegin},  // the begin label, no decrease key
        {nullptr, Qt::Key_F3, "3", both},
        {nullptr, Qt::Key_F3, "6", both},
        {nullptr, Qt::Key_F3, "9", both},
        {nullptr, Qt::Key_F3, "9", both},  // 12 is past the end: off the grid, never at 10
        {nullptr, Qt::Key_F2, "6", both},
        {nullptr, Qt::Key_F2, "3", both},
        {nullptr, Qt::Key_F2, "Off", atBegin},
        {nullptr, Qt::Key_F2, "Off", atBegin},
        {"12", 0, "12", both},  // above the end: shown as stored
        {nullptr, Qt::Key_F3, "12", both},
        {nullptr, Qt::Key_F2, "9", both},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.stored ? r.stored : "") + " key " + std::to_string(r.key));
        if (r.stored) {
            // An open counter is left first, so that the new stored value is read by a fresh
            // screen. For the first row no counter is open yet.
            if (topAs<BaseCounterScreen>())
                key(Qt::Key_Escape);
            set(node, "DigitTimeout", r.stored);
            open("Settings.Notifications.DigitTimeout");
        } else {
            key(r.key);
        }
        EXPECT_EQ(r.shown, shown());
        EXPECT_EQ(r.softkeys, softkeys());
    }
    // Covers all the rows at once, including the Escape before the row that stores 12. It also
    // shows that the test's own set() calls are not recorded as writes.
    EXPECT_TRUE(m_writes->take().empty()) << "stepping and back store nothing";
    screenshot("settings-counter");

    // The last row stepped from 12 down to 9, so 9 is the value OK has to write.
    key(Qt::Key_Return);
    EXPECT_EQ((Steps{"config.UserInterface.Buttons.Common DigitTimeout 9"}), m_writes->take());
    EXPECT_TRUE(holds(node, "DigitTimeout", "9"));
    EXPECT_EQ("Settings.Notifications.DigitTimeout", top()) << "the plain counter stays open";
    key(Qt::Key_Escape);
    EXPECT_NE("Settings.Notifications.DigitTimeout", top());
    set(node, "DigitTimeout", "800");
}

TEST_F(UiCounterScreensTest, SettingCountersStoreAndLeave)
{
    // The shown text and the written value are separate columns because they differ: 30 plus a
    // step of 5 shows "35 s" but writes 35, and a ring volume of 1 lowered to 0 shows "Off" but
    // writes 0.
    const struct {
        const char *screen, *node, *param, *stored;
        int key;
        const char *shown, *written;
    } cases[] = {
        {"Settings.Display.BacklightTime", kBacklight, "Time", "30", Qt::Key_F3, "35 s", "35"},
        {"Settings.Audio.RingVolume", "config.UserInterface.Audio.SpeakerVolume", "Ringtone", "5", Qt::Key_VolumeUp, "6", "6"},
        {"Settings.Audio.RingVolume", "config.UserInterface.Audio.SpeakerVolume", "Ringtone", "1", Qt::Key_VolumeDown, "Off", "0"},
        {"Settings.Display.Transparency", "config.UserInterface.Common", "Transparency", "80", Qt::Key_F2, "70", "70"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.screen);
        set(c.node, c.param, c.stored);
        // The audio counter is opened over the display menu too, so all the cases have the same
        // screen to come back to after OK.
        open("Settings.Display");
        open(c.screen);
        ASSERT_EQ(c.screen, top());
        key(c.key);
        EXPECT_EQ(c.shown, shown());
        if (std::string(c.param) == "Time")
            screenshot("settings-backlight-time");
        key(Qt::Key_Return);
        EXPECT_EQ((Steps{std::string(c.node) + " " + c.param + " " + c.written}), m_writes->take());
        EXPECT_TRUE(holds(c.node, c.param, c.written));
        EXPECT_EQ("Settings.Display", top());
        // Each case begins from the root screen again; otherwise the next one would open its menus
        // on top of those left here.
        ScreenStack::instance().goToRoot();
        flushDeletes();
    }
    set(kBacklight, "Time", "30");
}

// A counter screen whose description is no counter: nothing to step, OK stores nothing.
TEST_F(UiCounterScreensTest, CounterWithoutConfigurationWritesNothing)
{
    MenuConfig::MenuScreen plain;
    m_log.take();
    // This counter is a local object that is never shown through the screen stack, so its actions
    // are called directly instead of through keys.
    BaseCounterScreen counter(&plain, m_window.get());
    EXPECT_NE(std::string::npos, m_log.take().find("Unknown config"));
    counter.show(nullptr);
    counter.actionIncrease();
    counter.actionOk();
    EXPECT_TRUE(m_writes->take().empty());
    // The 0 in the message shows that the increase before it did not move the value.
    EXPECT_NE(std::string::npos, m_log.take().find("No configuration parameter: 0 not saved"));
}

TEST_F(UiCounterScreensTest, BrightnessFollowsEachStepAndBackRestoresAutomaticControl)
{
    BacklightController &controller = BacklightController::instance();
    backlight("30", "80", "50");
    open("Settings.Display");
    // While this counter is open the controller is off and the file follows the counter: 80 on
    // opening, then 90 and 100 for the two steps. The stored levels stay at 80 and 50, which is
    // what Back returns to.
    open("Settings.Display.Brightness");
    EXPECT_FALSE(controller.isEnabled());
    EXPECT_EQ("80", brightnessFile());
    key(Qt::Key_F3);
    EXPECT_EQ("90", brightnessFile());
    key(Qt::Key_F3);
    EXPECT_EQ("Max", shown());
    EXPECT_EQ("100", brightnessFile());
    screenshot("settings-brightness");
    key(Qt::Key_Escape);
    EXPECT_TRUE(m_writes->take().empty()) << "back stores nothing";
    EXPECT_TRUE(controller.isEnabled());
    EXPECT_EQ(80u, controller.activeBrightness());
    EXPECT_EQ(50u, controller.inactiveBrightness());
    EXPECT_EQ("80", brightnessFile()) << "timer mode: bright at the old level";
    EXPECT_TRUE(controller.inactivityTimerActive());
}

TEST_F(UiCounterScreensTest, BrightnessOkStoresBothLevelsInASafeOrder)
{
    BacklightController &controller = BacklightController::instance();
    // Steps are 10 wide: five down from 80 give 30, and two up from 40 give 60. The inactive level
    // becomes the lower of its old value and the new active one, so 50 falls to 30 in the first
    // case and 30 stays in the second. Both parameters are written either way, in an order that
    // never leaves the active level below the inactive one: 80/30 then 30/30, or 60/30 after the
    // first write.
    const struct {
        const char *active, *inactive;
        int key, presses;
        Steps written;
        const char *file;
    } cases[] = {
        // Lowered below the stored inactive level: the lowered inactive level first.
        {"80", "50", Qt::Key_F2, 5,
         Steps{"config.UserInterface.Display.Backlight BrightnessInactive 30",
               "config.UserInterface.Display.Backlight BrightnessActive 30"},
         "30"},
        {"40", "30", Qt::Key_F3, 2,
         Steps{"config.UserInterface.Display.Backlight BrightnessActive 60",
               "config.UserInterface.Display.Backlight BrightnessInactive 30"},
         "60"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.active) + "/" + c.inactive);
        backlight("30", c.active, c.inactive);
        open("Settings.Display");
        open("Settings.Display.Brightness");
        for (int i = 0; i < c.presses; ++i)
            key(c.key);
        EXPECT_EQ(c.file, brightnessFile());
        key(Qt::Key_Return);
        EXPECT_EQ(c.written, m_writes->take());
        EXPECT_EQ("Settings.Display", top());
        EXPECT_TRUE(controller.isEnabled());
        // The same level is checked twice, first set by the counter with the controller off, and
        // now with the controller in charge again.
        EXPECT_EQ(c.file, brightnessFile());
        // The two writes come in either order, so the inactive one is picked by its name. Its
        // value is the text after the last space, "30" in both cases.
        const std::string newInactive = c.written[c.written[0].find("Inactive") != std::string::npos ? 0 : 1];
        EXPECT_TRUE(holds(kBacklight, "BrightnessActive", c.file));
        EXPECT_TRUE(holds(kBacklight, "BrightnessInactive", newInactive.substr(newInactive.rfind(' ') + 1)));
        ScreenStack::instance().goToRoot();
        flushDeletes();
    }
}

TEST_F(UiCounterScreensTest, BrightnessNotStoredWhenTheInactiveLevelCannotBeRead)
{
    BacklightController &controller = BacklightController::instance();
    // Usable levels go in first and "dim" replaces the inactive one afterwards. The controller
    // keeps the 50 it had, which is why 50 is expected below although the configuration holds
    // "dim".
    backlight("30", "80", "50");
    set(kBacklight, "BrightnessInactive", "dim");
    open("Settings.Display.Brightness");
    // Five steps bring 80 down to 30, below the inactive 50, a level at which the inactive one
    // would have to be lowered as well.
    for (int i = 0; i < 5; ++i)
        key(Qt::Key_F2);
    // Drops what was logged so far, so that the message found below comes from the OK key.
    m_log.take();
    key(Qt::Key_Return);
    EXPECT_TRUE(m_writes->take().empty());
    EXPECT_NE(std::string::npos, m_log.take().find("BrightnessInactive not readable: brightness not saved"));
    EXPECT_EQ("ErrorScreen", top()) << "the failure is shown";
    EXPECT_EQ(80u, controller.activeBrightness()) << "the levels are put back";
    EXPECT_EQ(50u, controller.inactiveBrightness());
    key(Qt::Key_Escape);
    EXPECT_EQ("Settings.Display.Brightness", top()) << "the counter is still open";
    set(kBacklight, "BrightnessInactive", "50");
}

// A negative stored level, which the controller refuses, is shown as stored but reaches
// neither the display nor the store (as unsigned it would be a huge level).
TEST_F(UiCounterScreensTest, NegativeStoredBrightnessReachesNeitherTheDisplayNorTheStore)
{
    BacklightController &controller = BacklightController::instance();
    backlight("30", "80", "50");
    set(kBacklight, "BrightnessActive", "-5");
    open("Settings.Display");
    open("Settings.Display.Brightness");
    EXPECT_EQ("-5", shown());
    // The file keeps 80, the last level the controller accepted, because opening the counter on -5
    // gives it nothing it can show.
    EXPECT_EQ("80", brightnessFile()) << "the controller's level while the counter is open";
    m_log.take();
    key(Qt::Key_Return);
    EXPECT_TRUE(m_writes->take().empty());
    EXPECT_NE(std::string::npos, m_log.take().find("Brightness -5 refused: brightness not saved"));
    EXPECT_EQ("ErrorScreen", top()) << "the failure is shown";
    EXPECT_EQ(80u, controller.activeBrightness());
    EXPECT_EQ(50u, controller.inactiveBrightness());
    EXPECT_EQ("80", brightnessFile());
    // The first Escape closes only the error box. The counter under it still stands at -5.
    key(Qt::Key_Escape);
    ASSERT_EQ("Settings.Display.Brightness", top());
    // One step of 10 from -5 gives 5, which can be shown, so the file is written again. The Escape
    // after it drops that level and the controller is back at 80.
    key(Qt::Key_F3);
    EXPECT_EQ("5", brightnessFile()) << "a step that leaves the negative range is shown";
    key(Qt::Key_Escape);
    EXPECT_TRUE(m_writes->take().empty());
    EXPECT_EQ(80u, controller.activeBrightness());
    set(kBacklight, "BrightnessActive", "80");
}

// Values the controller cannot use keep the previous ones; a change while a screen holds the
// controller off is taken but not applied until it is enabled again.
TEST_F(UiCounterScreensTest, BacklightKeepsUnusableValuesAndFollowsChangesWhileDisabled)
{
    BacklightController &controller = BacklightController::instance();
    backlight("30", "80", "20");
    const struct {
        const char *param, *value, *line;
    } bad[] = {
        {"Time", "-5", "Time -5 refused: 30 kept"},
        {"Time", "soon", ""},
        {"Time", "2147484", "Time 2147484 refused: 30 kept"},
        {"BrightnessActive", "-1", "BrightnessActive -1 refused: 80 kept"},
        {"BrightnessInactive", "dim", ""},
    };
    // The unusable values stay in the configuration from row to row. The controller still answers
    // 30, 80 and 20 each time because it holds on to the last usable ones.
    for (const auto &b : bad) {
        SCOPED_TRACE(std::string(b.param) + "=" + b.value);
        m_log.take();
        set(kBacklight, b.param, b.value);
        EXPECT_EQ(BacklightController::Timer, controller.mode());
        EXPECT_EQ(80u, controller.activeBrightness());
        EXPECT_EQ(20u, controller.inactiveBrightness());
        EXPECT_TRUE(controller.inactivityTimerActive()) << "still 30 s";
        const std::string log = m_log.take();
        EXPECT_NE(std::string::npos, log.find(b.line)) << log;
        EXPECT_NE(std::string::npos, log.find("ERROR")) << log;
    }
    // Replaces the unusable values still stored from the loop, so the second half starts from a
    // known configuration.
    backlight("30", "80", "20");

    // Disabling takes a level of its own, 55, which stays in the file until the controller is
    // enabled. The two changes that follow show in the getters at once but not in the file.
    controller.disable(55);
    set(kBacklight, "BrightnessActive", "70");
    set(kBacklight, "Time", "0");
    EXPECT_EQ(70u, controller.activeBrightness());
    EXPECT_EQ(BacklightController::AlwaysInactive, controller.mode());
    EXPECT_EQ("55", brightnessFile()) << "nothing applied while disabled";
    EXPECT_FALSE(controller.inactivityTimerActive());
    controller.enable();
    // A Time of 0 selects the always-inactive mode, so enabling applies the inactive level 20,
    // neither the new active 70 nor the 55 held until now.
    EXPECT_EQ("20", brightnessFile());
    set(kBacklight, "Time", "30");
}

}  // namespace
