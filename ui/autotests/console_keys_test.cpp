// The keys of an expansion module: made on the main thread when the module's application
// starts, their records in the full configuration, what a command's change sends (label,
// icon, LED), presses, and the key event before any key. Over the module simulator's pty;
// the keys take a recording command for every function.
#include <gtest/gtest.h>

#include <QApplication>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ConsoleTestSupport.h"
#include "KeyTestSupport.h"
#include "UiTestSupport.h"
#include "configmanager/RConfiguration.h"
#include "console/ConsoleKeys.h"
#include "console/ExtBaseConsole.h"
#include "console/ExtButton.h"
#include "console/ExtConfigHandler.h"
#include "console/ExtConsoleManager.h"
#include "console/ExtConsoleMonitoring.h"
#include "console/ScanTimings.h"
#include "menumanager/ConsoleEvents.h"
#include "menumanager/led/Led.h"
#include "simulator.h"
#include "testing/Deadline.h"
#include "testing/LogCapture.h"
#include "testing/RunRoot.h"

using namespace ExtConsole;
using namespace console_test;
using ui_test::RecordingCommand;

namespace {

// Counts key widgets without a parent across the whole application. Keys left over from an earlier
// start show up here, though the console's own count() covers just its current set.
int liveKeys()
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        n += qobject_cast<ExtButton *>(w) != nullptr;
    return n;
}

class ConsoleKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        consoleDebug();
        ui_test::makeQueueKeyFile();
        ASSERT_TRUE(ui_test::layOutRunRoot());
        // The recording commands must be registered before any key is made, because a key takes
        // its command when it is created.
        RecordingCommand::registerAll();
        // F9 on page 2 is index (2 - 1) * 22 + (9 - 1) = 30, the key that the tests below work
        // with. It is set before the keys exist, so they read it when made.
        RConfiguration::instance().setValue("config.Console.Console1.Buttons.F9.Page2", "Function", "BLF");
        ExtButton::install();
        ASSERT_NO_FATAL_FAILURE(startIdleLine(sim, manager, 2));
    }
    void TearDown() override
    {
        console.reset();
        manager.reset();
        // No event loop runs here, so widgets waiting in deleteLater() are deleted by hand, while
        // their commands are still registered.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        RecordingCommand::unregisterAll();
    }
    // Boot mode, the application started by event 1003 as the scanner does, then running.
    void bringUp()
    {
        console = manager->createConsole(1);
        ASSERT_TRUE(console->updateInfo());
        QCoreApplication::postEvent(console.get(), new CustomEvent(CustomEventType::ExtConsoleState2));
        // 66 is 3 pages of 22 keys. The keys are widgets made on the main thread, so this wait has
        // to keep its events running.
        ASSERT_TRUE(spinUntil([&] { return console->keys()->count() == 66; }, 5000));
        ASSERT_TRUE(phone_test::waitFor([&] { return console->updateInfo() && console->isState(StateRunning); }, 5000));
        ASSERT_TRUE(spinUntil([&] { return console->isConfigured(); }, 5000));
        // The screensaver settings end the full configuration on the line.
        ASSERT_TRUE(spinUntil([&] { return sim->module(1).screensaverBlock.size() == 87; }, 5000));
    }
    // The cast keeps a null pointer null, so callers can check the result before using it.
    ExtButton *key(int index) { return static_cast<ExtButton *>(console->keys()->key(index)); }
    // The settings requests the module has seen, each once.
    std::vector<Tlv> requests() { return sim->module(1).settingsRequests; }
    // Waits until the module has seen count settings requests.
    bool seen(size_t count)
    {
        // At least count, not exactly: an extra request doesn't stall the wait, and the tests find
        // it by comparing positions and totals.
        return spinUntil([&] { return requests().size() >= count; }, 5000);
    }

    phone_test::LogCapture log;
    std::unique_ptr<consolesim::Simulator> sim;
    std::unique_ptr<ExtConsoleManager> manager;
    std::shared_ptr<ExtBaseConsole> console;
};

}  // namespace

TEST_F(ConsoleKeysTest, KeysAreMadeOnStartAndSentWithTheFullConfiguration)
{
    bringUp();
    ASSERT_TRUE(spinUntil([&] { return sim->module(1).keys.size() == 66; }, 5000));
    const struct {
        // The edges of the numbering: first and last key of page 1, first of page 2 and the last
        // of all, for instance F22 on page 3 at 2 * 22 + 21 = 65.
        int key, page, index;
    } places[] = {{1, 1, 0}, {22, 1, 21}, {1, 2, 22}, {22, 3, 65}};
    for (const auto &p : places) {
        SCOPED_TRACE(p.index);
        EXPECT_EQ(p.index, ExtButton::indexOf(p.key, p.page));
        ASSERT_NE(nullptr, key(p.index));
        EXPECT_EQ(p.index, key(p.index)->keyIndex());
        EXPECT_EQ("config.Console.Console1.Buttons.F" + std::to_string(p.key) + ".Page" + std::to_string(p.page),
                  key(p.index)->configNode());
    }
    // Record 30 is the BLF key configured in SetUp().
    const consolesim::KeyView blf = sim->module(1).keys[30];
    EXPECT_EQ("Key", blf.label) << "the command's label";
    EXPECT_EQ(2, blf.image);
    EXPECT_EQ(0x02, blf.led) << "green, freeze";
    EXPECT_EQ(BaseFuncButton::BLF, key(30)->function());
    EXPECT_EQ("console 2, button 30", LED::ExtLed(30, 2).name(0));

    QCoreApplication::postEvent(console.get(), new CustomEvent(CustomEventType::ExtConsoleState2));
    // Kept for its address only: once the keys are replaced the object may be gone, so it must not
    // be dereferenced.
    const ConsoleKey *first = console->keys()->key(0);
    ASSERT_TRUE(spinUntil([&] { return console->keys()->key(0) != first && console->keys()->count() == 66; }, 5000));
    EXPECT_EQ(66, liveKeys()) << "a second start replaces the keys";
}

TEST_F(ConsoleKeysTest, ChangesSendTheStateOrTheWholeKeyOnce)
{
    bringUp();
    ExtButton *k = key(30);
    ASSERT_NE(nullptr, k);
    // Waits for the complete key list, so that its requests aren't taken for those of the steps
    // below.
    ASSERT_TRUE(spinUntil([&] { return sim->module(1).keys.size() == 66; }, 5000));
    const struct {
        const char *what;
        std::function<void()> change;
        // The steps build on each other: each starts from the image, LED and label the one before
        // left, so their order matters.
        std::vector<int> sent;  // OP, value...
    } steps[] = {
        {"the watched line turns red",
         [&] {
             // The image sent is imageNumber plus the argument of updateImage(): 9 + 1 = 10 here,
             // and 9 + 0 = 9 in the next step. Red adds 0x40 to the LED mode, so a steady red is
             // 0x42 where a steady green is 0x02.
             k->imageNumber = 9;
             k->led->onRed(LED::freeze);
             k->updateImage(1);
             k->updateView();
         },
         {3, 30, 10, 0x42}},
        {"and green again",
         [&] {
             k->led->onGreen(LED::slowBlink);
             k->updateImage(0);
             k->updateView();
         },
         {3, 30, 9, 0x03}},
        {"an unchanged key sends nothing, the next change once",
         [&] {
             // If this call sent anything, that request would come first and still carry the
             // blinking LED 0x03 instead of 1.
             k->updateView();
             k->led->off();
             k->updateView();
             k->updateView();
         },
         {3, 30, 9, 1}},
        {"a new label sends the whole key",
         [&] {
             k->setText(QString("Reception"));
             k->updateView();
         },
         [] {
             // Op 2 carries the whole key: index, image, LED and a label field of 64 bytes.
             // "Reception" fills 9 of them and the other 55 stay zero; the 4 in the size counts
             // the op and the three numbers.
             std::vector<int> v{2, 30, 9, 1};
             for (char c : std::string("Reception"))
                 v.push_back(c);
             v.resize(4 + 64, 0);
             return v;
         }()},
        {"a reload sends once",
         [&] {
             RConfiguration::instance().setValue(k->configNode(), "Function", "Call");
             // The reload drops what the earlier steps set by hand: image 9, LED 1 and "Reception"
             // give way to image 2, LED 0x02 and the command's label "Key".
             k->configNotify({{k->configNode(), "Function"}});
         },
         [] {
             std::vector<int> v{2, 30, 2, 0x02, 'K', 'e', 'y'};
             v.resize(4 + 64, 0);
             return v;
         }()},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what);
        const size_t before = requests().size();
        s.change();
        ASSERT_TRUE(seen(before + 1));
        // The number of requests before the change is the index of the first one it causes.
        const Tlv got = requests()[before];
        std::vector<int> sent{got.op};
        sent.insert(sent.end(), got.value.begin(), got.value.end());
        EXPECT_EQ(s.sent, sent);
    }
    // A marker: anything sent twice above would stand before it.
    const size_t before = requests().size();
    console->config()->sendTransparency();
    ASSERT_TRUE(seen(before + 1));
    EXPECT_EQ(7, requests()[before].op);
    EXPECT_EQ(before + 1, requests().size());
    EXPECT_EQ(BaseFuncButton::Call, k->function());

    // Green gives the bare blink mode and red the mode plus 0x40, so averageBlink, 4, becomes
    // 0x44. Yellow and the green-red alternation have no state of their own here and give 1, as
    // off does.
    const struct {
        std::function<void(LED::Led &)> set;
        int state;
    } leds[] = {{[](LED::Led &l) { l.off(); }, 1},
                {[](LED::Led &l) { l.onYellow(LED::freeze); }, 1},
                {[](LED::Led &l) { l.onGreenRedVariable(LED::fastBlinkGreenRedVariable); }, 1},
                {[](LED::Led &l) { l.onGreen(LED::fastBlink); }, 0x05},
                {[](LED::Led &l) { l.onRed(LED::averageBlink); }, 0x44}};
    for (const auto &l : leds) {
        l.set(*k->led);
        EXPECT_EQ(l.state, k->ledState());
    }
}

TEST_F(ConsoleKeysTest, PressesRunTheKeysCommandAndKeyEventsBeforeTheKeysAreIgnored)
{
    // Module 2 runs its application without event 1003: no keys.
    std::shared_ptr<ExtBaseConsole> bare = manager->createConsole(2);
    ASSERT_TRUE(bare->updateInfo());
    // Started directly rather than by the event, so the module gets to its running state and is
    // configured while the console has no keys.
    ASSERT_TRUE(bare->monitoring()->startApplication());
    ASSERT_TRUE(phone_test::waitFor([&] { return bare->updateInfo() && bare->isState(StateRunning); }, 5000));
    ASSERT_TRUE(spinUntil([&] { return bare->isConfigured(); }, 5000));
    QCoreApplication::postEvent(bare.get(), new ExtConfigButtonEvent(0, 1));
    // A marker behind the event in the console's queue.
    QCoreApplication::postEvent(bare.get(), new ExtEnableScreenSaverEvent(1));
    // Events posted to one object are handled in order, so once the screensaver is on, the key
    // event before it has been dealt with and the requests can be checked.
    ASSERT_TRUE(spinUntil([&] { return sim->module(2).screensaver == 1; }, 5000));
    for (const Tlv &request : sim->module(2).settingsRequests) {
        EXPECT_NE(2, request.op) << "event 1007 before any key";
        EXPECT_NE(3, request.op);
        EXPECT_NE(1, request.op) << "no key list without keys";
    }
    bare.reset();

    bringUp();
    const RecordingCommand::Record *press = RecordingCommand::of(key(30)->pressCommand());
    ASSERT_NE(nullptr, press);
    // The count is read straight after the call, so the command has to run before pressButton()
    // returns.
    manager->pressButton(1, 30);
    EXPECT_EQ(1, press->pressed);
    // 66 is one past the last index and -1 one before the first; neither may reach a command, so
    // the count stays at 1.
    manager->pressButton(1, 66);
    manager->pressButton(1, -1);
    EXPECT_EQ(1, press->pressed);
}
