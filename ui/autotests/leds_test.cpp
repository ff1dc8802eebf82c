// The LED model, the driver file and the phone's LED controller: what each operation leaves
// in the run root's driver file, in order, and what it logs.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>

#include "LedWrites.h"
#include "UiChain.h"
#include "audio/Audio.h"
#include "menumanager/led/Led.h"
#include "menumanager/led/LedController.h"
#include "menumanager/led/LedDriver.h"
#include "testing/LogCapture.h"

using namespace phone_test;
using namespace ui_test;

namespace {

// Log lines are recognised by their source name. The colon makes this match the LED model itself
// and not other sources in the same directory whose names merely start with "Led", such as
// LedController.
const char kSource[] = "menumanager/led/Led:";

class UiLedsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UiChain::start());
        // Start-up may already have written to the driver file and the log. Both are emptied after
        // it, so that a test sees only its own effects.
        takeLedWrites();
        m_log.take();
    }
    // The LED model's lines since the last look.
    std::string ledLines()
    {
        std::string lines;
        // Taking the log empties it, so lines from other sources are dropped for good and the next
        // call starts after this point. A last line without a newline counts too: its end becomes
        // the text's size, and the next start lies beyond it, which ends the loop.
        std::string all = m_log.take();
        size_t start = 0;
        while (start < all.size()) {
            size_t end = all.find('\n', start);
            if (end == std::string::npos)
                end = all.size();
            const std::string line = all.substr(start, end - start);
            if (line.find(kSource) != std::string::npos || line.find("menumanager/led/LedDriver") != std::string::npos)
                lines += line + "\n";
            start = end + 1;
        }
        return lines;
    }

    LogCapture m_log{"ui-leds.log"};
};

}  // namespace

TEST_F(UiLedsTest, EachOperationWritesAndLogsOnlyWhatChanges)
{
    // The arguments are the green and the red channel, and -1 means there is no such channel.
    // Construction writes 0 to the channels that exist: two writes for F5, one for Message and
    // none for the LED without channels.
    LED::Led f5(16, 17);
    LED::Led f6(18, 19);
    LED::Led message(4, -1);
    LED::Led none;
    EXPECT_EQ((LedWrites{"16 0", "17 0", "18 0", "19 0", "4 0"}), takeLedWrites());
    EXPECT_EQ("", ledLines()) << "construction logs nothing";

    // Created after the writes above were taken, so anything it wrote would spoil the first step's
    // expectation.
    LED::ExtLed moduleKey(3, 1);
    std::map<std::string, LED::Led *> leds{{"F5", &f5}, {"F6", &f6}, {"Message", &message}, {"module", &moduleKey}};
    // The steps build on one another: each expects the state left by the earlier ones, so their
    // order matters. A write reads "channel mode". Turning F5 green gives "17 0" twice and then
    // "16 1", the red channel dark before the green one lights, and repeating the same call gives
    // nothing. Yellow drives both channels, while the variable green-red modes go to the red
    // channel alone. A refused colour or mode leaves the state unchanged, as with mode 3 on F5,
    // which stays at 6.
    const struct {
        const char *led;
        std::function<void(LED::Led &)> op;
        LedWrites writes;
        const char *logged;  // "" when the model logs nothing
        // Expected state after the step: 0 is green, 1 red, 2 yellow, 3 variable green-red and -1
        // dark. A dark LED has mode 0.
        int color;
        int mode;
    } steps[] = {
        {"F5", [](LED::Led &l) { l.onGreen(LED::freeze); }, {"17 0", "17 0", "16 1"}, "F5 On green, mode: freeze", 0, 1},
        {"F5", [](LED::Led &l) { l.onGreen(LED::freeze); }, {}, "", 0, 1},
        {"F5", [](LED::Led &l) { l.onGreen(LED::fastBlink); }, {"17 0", "17 0", "16 4"}, "F5 On green, mode: fastBlink", 0, 4},
        {"F6", [](LED::Led &l) { l.onYellow(LED::averageBlink); }, {"18 3", "19 3"}, "F6 On yellow, mode: averageBlink", 2, 3},
        {"F6", [](LED::Led &l) { l.off(); }, {"18 0", "19 0"}, "F6 Led Off", -1, 0},
        {"F5", [](LED::Led &l) { l.onGreenRedVariable(6); }, {"16 0", "17 0", "17 6"},
         "F5: on green, red variable mode: averageBlinkGreenRedVariable", 3, 6},
        {"F5", [](LED::Led &l) { l.onGreenRedVariable(3); }, {}, "onGreenRedVariable(): wrong mode", 3, 6},
        {"Message", [](LED::Led &l) { l.onRed(LED::freeze); }, {}, "Message No red color", -1, 0},
        {"Message", [](LED::Led &l) { l.onYellow(LED::freeze); }, {}, "Message No yellow color", -1, 0},
        {"Message", [](LED::Led &l) { l.on(LED::Green, LED::slowBlink); }, {"4 2"}, "Message On green, mode: slowBlink", 0, 2},
        {"F5", [](LED::Led &l) { l.on(LED::None, LED::fastBlink); }, {"16 0", "17 0"}, "F5 Led Off", -1, 0},
        {"F5", [](LED::Led &l) { l.on(7, 1); }, {}, "Unknown color 7 with mode 1", -1, 0},
        {"F5", [](LED::Led &l) { l.off(); }, {}, "", -1, 0},
        {"F5", [](LED::Led &l) { l.onRed(LED::slowBlink); }, {"16 0", "16 0", "17 2"}, "F5 On red, mode: slowBlink", 1, 2},
        {"F5", [](LED::Led &l) { l.offGreen(); }, {}, "", 1, 2},
        {"F5", [](LED::Led &l) { l.offColor(LED::Red); }, {"17 0"}, "F5 Off red", -1, 0},
        // A module key's LED keeps the states and writes nothing to the phone's driver.
        {"module", [](LED::Led &l) { l.onYellow(LED::freeze); }, {}, "On yellow, mode: freeze", 2, 1},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(std::string(s.led) + " -> " + s.logged);
        // The step's name must be a key of the map, since operator[] would add a null pointer for
        // an unknown one.
        LED::Led &led = *leds[s.led];
        s.op(led);
        EXPECT_EQ(s.writes, takeLedWrites());
        const std::string lines = ledLines();
        // A given text must occur exactly once. An empty one demands that neither the model nor
        // the driver logged a line.
        if (*s.logged)
            EXPECT_EQ(1u, countOf(lines, s.logged)) << lines;
        else
            EXPECT_EQ("", lines);
        EXPECT_EQ(s.color, led.color());
        EXPECT_EQ(s.mode, led.mode());
    }

    // A copy has the state and writes nothing.
    LED::Led copy = f5;
    copy = f6;
    EXPECT_EQ(f6.color(), copy.color());
    EXPECT_TRUE(takeLedWrites().empty());
    // The channel-less LED refuses every colour by the name "None".
    none.onGreen(LED::freeze);
    EXPECT_EQ(1u, countOf(ledLines(), "None No green color"));
    EXPECT_EQ(-1, none.color());
}

TEST_F(UiLedsTest, WithoutTheDriverFileTheModelStillChanges)
{
    const std::string file = ledDriverFile();
    const std::string away = file + ".away";
    // The driver opens its file once: closed here, it opens again at the next write.
    delete &LedDriver::instance();
    // Renaming comes after the driver is closed: a file that is already open stays reachable under
    // its new name, so writes would still have arrived.
    ASSERT_EQ(0, rename(file.c_str(), away.c_str()));
    LED::Led f7(20, 21);
    f7.onGreen(LED::freeze);
    f7.off();
    EXPECT_EQ(0, f7.color() + 1);
    f7.onRed(LED::averageBlink);
    EXPECT_EQ(LED::Red, f7.color());
    EXPECT_EQ(LED::averageBlink, f7.mode());
    const std::string lines = ledLines();
    // Construction and three operations all try to write, yet the failure is logged once. The
    // model's own state and log lines go on as usual.
    EXPECT_EQ(1u, countOf(lines, "File not open: /proc/kb_led")) << lines;
    EXPECT_EQ(1u, countOf(lines, "F7 On red, mode: averageBlink")) << lines;
    EXPECT_FALSE(fileExists(file)) << "the driver file is never created";

    ASSERT_EQ(0, rename(away.c_str(), file.c_str()));
    // The driver that failed to open has to go as well, and only after the file is back, so that
    // the next write opens it anew. F7 is still red in the model, so off() writes 0 to both
    // channels, and nothing from the time without the file turns up.
    delete &LedDriver::instance();
    f7.off();
    EXPECT_EQ((LedWrites{"20 0", "21 0"}), takeLedWrites());
}

TEST_F(UiLedsTest, ControllerStartsEveryChannelDarkInOrder)
{
    LED::Controller &controller = LED::Controller::instance();
    // These writes come from the controller's construction, so this has to be its first use in the
    // process. All 26 channels, 0 to 25, appear once, with the system LED's pair 25 and 24 in
    // front and the single-colour indicators 4 to 7 at the end.
    EXPECT_EQ((LedWrites{"25 0", "24 0", "16 0", "17 0", "18 0", "19 0", "20 0", "21 0", "22 0",
                         "23 0", "8 0",  "9 0",  "10 0", "11 0", "12 0", "13 0", "14 0", "15 0",
                         "0 0",  "1 0",  "2 0",  "3 0",  "4 0",  "5 0",  "6 0",  "7 0"}),
              takeLedWrites());
    for (int id = 0; id <= 14; ++id)
        EXPECT_EQ(-1, controller.led(id).color()) << id;

    // An id beyond the phone's gets a channel-less LED, kept from then on.
    LED::Led &extra = controller.led(20);
    // The same address both times shows that the LED is stored, not made anew for each request.
    EXPECT_EQ(&extra, &controller.led(20));
    extra.onGreen(LED::freeze);
    EXPECT_EQ(1u, countOf(ledLines(), "None No green color"));
    EXPECT_TRUE(takeLedWrites().empty());

    // The system LED.
    controller.setSystemLed(LED::GreenRedVariable, LED::fastBlinkGreenRedVariable);
    EXPECT_EQ((LedWrites{"25 0", "24 0", "24 7"}), takeLedWrites());
    controller.setSystemLed(LED::None, LED::freeze);
    EXPECT_EQ((LedWrites{"25 0", "24 0"}), takeLedWrites());
    controller.setSystemLed(LED::Yellow, LED::slowBlink);
    EXPECT_EQ((LedWrites{"25 2", "24 2"}), takeLedWrites());
}

TEST_F(UiLedsTest, AllLedSwitchesOfTheSelfTest)
{
    LED::Controller &controller = LED::Controller::instance();
    // Drops the writes from the controller's construction, in case it happened just now.
    takeLedWrites();
    controller.redLed();
    // Eleven two-colour LEDs take three writes each: green dark twice, then red on. The four
    // indicators have no red channel and don't appear.
    EXPECT_EQ((LedWrites{"16 0", "16 0", "17 1", "18 0", "18 0", "19 1", "20 0", "20 0", "21 1", "22 0", "22 0", "23 1",
                         "8 0",  "8 0",  "9 1",  "10 0", "10 0", "11 1", "12 0", "12 0", "13 1", "14 0", "14 0", "15 1",
                         "0 0",  "0 0",  "1 1",  "2 0",  "2 0",  "3 1",  "25 0", "25 0", "24 1"}),
              takeLedWrites());
    const std::string red = ledLines();
    EXPECT_EQ(0u, countOf(red, "No red color")) << "the indicators without red stay dark quietly";
    for (int id : {11, 12, 13, 14})
        EXPECT_EQ(-1, controller.led(id).color()) << id;

    controller.greenLed();
    const LedWrites green = takeLedWrites();
    // Eleven two-colour LEDs with three writes each plus one write for each of the four
    // indicators: 33 + 4 = 37. The system LED comes last.
    EXPECT_EQ(37u, green.size());
    EXPECT_EQ((LedWrites{"17 0", "17 0", "16 1"}), LedWrites(green.begin(), green.begin() + 3));
    EXPECT_EQ((LedWrites{"7 1", "5 1", "4 1", "6 1", "24 0", "24 0", "25 1"}), LedWrites(green.end() - 7, green.end()));

    controller.noneLed();
    // Going dark takes one write per channel, 11 × 2 + 4 = 26. A second call finds everything dark
    // and writes nothing.
    EXPECT_EQ(26u, takeLedWrites().size());
    controller.noneLed();
    EXPECT_TRUE(takeLedWrites().empty());
}

TEST_F(UiLedsTest, IndicatorsFollowTheAudioControl)
{
    // The controller must exist before the audio state changes, because it is what turns those
    // changes into LED writes.
    LED::Controller::instance();
    Audio &audio = Audio::getInstance();
    takeLedWrites();
    // Each row starts from the mode before it, so a write appears only where an indicator changes.
    // Channel 7 is the handsfree indicator and 5 the headset one: group listening keeps 7 lit and
    // writes nothing, adding the headset lights 5, and headset mode then darkens 7. The last two
    // fields are the expected colours, 0 for green and -1 for dark.
    const struct {
        uint8_t mode;
        LedWrites writes;
        int headset;
        int handsfree;
    } modes[] = {
        {AudioMode::Handset, {}, -1, -1},
        {AudioMode::Handsfree, {"7 1"}, -1, 0},
        {AudioMode::GroupListening, {}, -1, 0},
        {AudioMode::GroupListeningHeadset, {"5 1"}, 0, 0},
        {AudioMode::Headset, {"7 0"}, 0, -1},
        {AudioMode::Handset, {"5 0"}, -1, -1},
        {AudioMode::Handsfree, {"7 1"}, -1, 0},
    };
    for (const auto &m : modes) {
        // The cast makes the trace show a number; a uint8_t would be printed as a character.
        SCOPED_TRACE(int(m.mode));
        audio.setMode(m.mode);
        EXPECT_EQ(m.writes, takeLedWrites());
        EXPECT_EQ(m.headset, LED::Controller::instance().led(LED::Headset).color());
        EXPECT_EQ(m.handsfree, LED::Controller::instance().led(LED::Handsfree).color());
    }

    audio.setMute(1);
    EXPECT_EQ((LedWrites{"6 1"}), takeLedWrites());
    EXPECT_EQ(1u, countOf(ledLines(), "Mute On green, mode: freeze"));
    audio.setMute(0);
    EXPECT_EQ((LedWrites{"6 0"}), takeLedWrites());
    EXPECT_EQ(1u, countOf(ledLines(), "Mute Led Off"));
    // Announces the mute state again without a change. The indicator is already dark, so the
    // controller must neither write nor log.
    emit audio.muteUpdated();
    EXPECT_TRUE(takeLedWrites().empty());
    EXPECT_EQ("", ledLines());
}
