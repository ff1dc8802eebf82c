// The function keys of the main window's two columns as the configuration drives them:
// "Function" values set through sim-configd reach the keys, which take their commands from
// the registry (a recording command entered as every type's row) and show what the
// commands write: label, LED, icon in the theme's colours, elision.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include "KeyTestSupport.h"
#include "configmanager/RConfiguration.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/StyleManager.h"
#include "menumanager/customwidgets/FuncButton.h"
#include "menumanager/customwidgets/FuncButtonsWidget.h"
#include "menumanager/led/LedController.h"
#include "testing/Files.h"
#include "testing/LogCapture.h"

using namespace phone_test;
using ui_test::ConfiguredWindow;
using ui_test::CommandScript;
using ui_test::RecordingCommand;
using Record = RecordingCommand::Record;

namespace {

// The capture and the window's start are both given this name, so the capture reads the log that
// the window writes.
const char kLogFile[] = "ui-function-keys.log";
// Ends with a dot, so that a key's name can be appended directly to give its node.
const std::string kButtons = "config.UserInterface.Buttons.";

// A key of a node of its own (as a module key sets one) whose node has no "Function".
class ProbeKey : public BaseFuncButton {
public:
    static constexpr const char *kNode = "config.UserInterface.Buttons.Probe";
    // The key has no code, so it names its node itself. The node and the list of watched keys are
    // filled in before subscribe() is called.
    ProbeKey() : BaseFuncButton(kNoKey, nullptr, nullptr)
    {
        m_node = kNode;
        m_keys = {m_node};
        subscribe();
    }
};

class UiFunctionKeysTest : public ::testing::Test {
protected:
    // The registry is filled before the window starts, because the window's keys take their
    // commands from it as they are made. F14 gets its function from the starting configuration;
    // the Probe node gets a parameter but no "Function".
    void SetUp() override
    {
        RecordingCommand::registerAll();
        m_window = ConfiguredWindow::start(kLogFile, "config.UserInterface.Buttons.F14 Function Screen\n"
                                                     "config.UserInterface.Buttons.Probe Params 1\n");
        // A fatal failure here makes the test framework skip the test body, so the tests can use
        // m_window without checking it.
        ASSERT_NE(nullptr, m_window);
        ui_test::logEveryLevel();
        StyleManager::instance().loadStyleSheet("/etc/quillon/styleLight.qss");
        // Drops what the start has logged, so that later checks do not match lines from before the
        // test.
        m_log.take();
    }
    // Looks in the left column, then in the right one. A code that neither has gives null.
    FuncButton *key(int code) const
    {
        FuncButton *left = m_window->getFuncBtnWidgetLeft()->button(code);
        return left ? left : m_window->getFuncBtnWidgetRight()->button(code);
    }
    // Codes count from 0 and names from 1: code 4 is "F5", code 13 is "F14".
    static std::string name(int code) { return "F" + std::to_string(code + 1); }
    // Sets a key's Function through the daemon and waits until the key has taken it.
    bool setFunction(int code, const std::string &value)
    {
        // Counting the earlier lines first lets the wait look for one more than before. A plain
        // search would be met at once by an old line with the same value, before the key has taken
        // the new one.
        const size_t before = countOf(m_log.all(), "Param: Function; Value: " + value);
        return ConfiguredWindow::set(kButtons + name(code), "Function", value) &&
               QTest::qWaitFor([&] { return countOf(m_log.all(), "Param: Function; Value: " + value) > before; }, 5000);
    }
    // Null when the key has no command in that role. A record stays readable after its command is
    // deleted, so tests may hold the pointer and check alive and removed afterwards.
    static const Record *press(const FuncButton *k) { return RecordingCommand::of(k->pressCommand()); }
    static const Record *indication(const FuncButton *k) { return RecordingCommand::of(k->indicationCommand()); }

    // Created with the fixture, before SetUp() runs, so the capture is in place when the window
    // starts.
    LogCapture m_log{kLogFile};
    MenuWindow *m_window = nullptr;
};

TEST_F(UiFunctionKeysTest, FunctionValuesGiveTheirCommands)
{
    EXPECT_EQ(BaseFuncButton::Screen, key(13)->function()) << "read when the window made the key";
    ASSERT_NE(nullptr, press(key(13)));
    EXPECT_EQ(0, press(key(13))->type);

    // BLF uses two commands, one for the press and one for the indication, while Account uses a
    // single one for both. The names are case-sensitive: "blf" is no function and gives no
    // command.
    const struct {
        int code;
        const char *value;
        int pressType;       // -1: none
        int indicationType;  // -1: none
        bool oneCommand;
    } cases[] = {
        {4, "BLF", 2, 7, false},   {5, "Account", 3, 3, true}, {6, "blf", -1, -1, false},
        {7, "DND", 9, -1, false},  {8, "CFNR", 6, -1, false},  {9, "GroupPickup", 11, -1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        FuncButton *k = key(c.code);
        ASSERT_TRUE(setFunction(c.code, c.value));
        EXPECT_EQ(BaseFuncButton::functionOf(c.value), k->function());
        EXPECT_EQ(c.pressType, press(k) ? press(k)->type : -1);
        EXPECT_EQ(c.indicationType, indication(k) ? indication(k)->type : -1);
        // Two missing commands would compare equal as null pointers, so the first operand makes
        // sure there is a command at all. For "blf" the result is therefore false.
        EXPECT_EQ(c.oneCommand, k->pressCommand() && k->pressCommand() == k->indicationCommand());
        EXPECT_EQ(c.pressType < 0 ? "" : "Key", k->text().toStdString());
        // A key with a label takes the full 240 pixels; without one it shrinks to the narrow
        // width.
        EXPECT_EQ(c.pressType < 0 ? FuncButton::kNarrowWidth : 240, k->width());
        if (c.pressType >= 0) {
            EXPECT_EQ("100", k->number().toStdString());
            EXPECT_EQ(1, k->account());
        }
    }
    const std::string log = m_log.take();
    EXPECT_NE(std::string::npos, log.find("Node: config.UserInterface.Buttons.F5"));

    // The account key: one command in both roles.
    FuncButton *account = key(5);
    const Record *command = press(account);
    ASSERT_NE(nullptr, command);
    // The language change goes to each role in turn, so a command that serves both is told twice.
    // Giving it back further down counts once, however many roles it had.
    account->updateLanguage();
    EXPECT_EQ(2, command->languages);
    // "Nothing" is no function name, so the key gives its command back and returns to the empty,
    // narrow state.
    ASSERT_TRUE(setFunction(5, "Nothing"));
    EXPECT_EQ(1, command->removed);
    EXPECT_FALSE(command->alive) << "a command without keys is deleted";
    EXPECT_FALSE(account->hasCommand());
    EXPECT_TRUE(account->text().isEmpty());
    EXPECT_EQ(FuncButton::kNarrowWidth, account->width());

    // A key whose node has no "Function" logs that once and has no function.
    ProbeKey probe;
    // The node must have arrived first. Otherwise the log line could come from a missing node and
    // not from the missing parameter.
    ASSERT_TRUE(QTest::qWaitFor([] { return RConfiguration::instance().hasNode(ProbeKey::kNode); }, 5000));
    // Drops what creating the key and waiting have logged, so that the single line counted below
    // comes from loadConfig() alone.
    m_log.take();
    probe.loadConfig();
    EXPECT_EQ(BaseFuncButton::None, probe.function());
    EXPECT_FALSE(probe.hasCommand());
    const std::string missing = m_log.take();
    EXPECT_EQ(1u, countOf(missing, "customwidgets/BaseFuncButton")) << missing;
    EXPECT_EQ(1u, countOf(missing, "Param not found: Function")) << missing;
}

TEST_F(UiFunctionKeysTest, AccountChangesReloadAllButBlfKeys)
{
    ASSERT_TRUE(setFunction(8, "Call"));
    ASSERT_TRUE(setFunction(9, "BLF"));
    // The records are fetched before the notice, since the keys replace their commands on it and
    // could no longer lead to the old ones.
    const Record *call = press(key(8));
    const Record *blfPress = press(key(9));
    const Record *blf = indication(key(9));
    ASSERT_TRUE(call && blfPress && blf);
    // The notice is handed to the keys directly, without the daemon, so its effect can be checked
    // on return with no waiting.
    for (FuncButton *k : {key(8), key(9)})
        k->configNotify({{"config.VoIP.Accounts.Account3.Common", "Enable"}});
    EXPECT_EQ(1, call->reloaded);
    EXPECT_EQ(0, blf->reloaded + blfPress->reloaded);
    for (const Record *r : {call, blfPress, blf})
        EXPECT_FALSE(r->alive) << "every notice gives the commands back";
    // The old commands are gone, so a command found now is a new one taken from the registry.
    EXPECT_NE(nullptr, press(key(8)));
    EXPECT_NE(nullptr, indication(key(9)));
    EXPECT_EQ(std::string::npos, m_log.take().find("Node: config.VoIP")) << "an account notice reads nothing";
    // Only the eight accounts and the common node count.
    key(8)->configNotify({{"config.VoIP.Accounts.Account9.Common", "Enable"}});
    EXPECT_EQ(0, press(key(8))->reloaded);
}

TEST_F(UiFunctionKeysTest, EmptyLabelIgnoresPressAndState)
{
    CommandScript silent;
    silent.text = "";
    // Replaces the row that SetUp() registered for DND. It has to come before setFunction(),
    // because the key takes its command when the value arrives.
    RecordingCommand::registerType(BaseFuncButton::DND, silent);
    ASSERT_TRUE(setFunction(4, "DND"));
    ASSERT_TRUE(setFunction(9, "BLF"));
    FuncButton *dnd = key(4);
    FuncButton *blf = key(9);
    ASSERT_TRUE(press(dnd) && indication(blf));
    // The key does hold a command, but its label is empty, so the press must not reach it.
    dnd->execute();
    dnd->updateState(BaseFuncButton::DND);
    EXPECT_EQ(0, press(dnd)->pressed);
    EXPECT_EQ(FuncButton::kNarrowWidth, dnd->width()) << "a command without a label keeps the key narrow";

    blf->execute();
    EXPECT_EQ(1, press(blf)->pressed);
    blf->updateState(BaseFuncButton::Call);
    EXPECT_EQ(0, indication(blf)->refreshed) << "another function's state";
    // A state for the key's own function refreshes the command in the indication role; the one in
    // the press role stays untouched.
    blf->updateState(BaseFuncButton::BLF);
    EXPECT_EQ(1, indication(blf)->refreshed);
    EXPECT_EQ(0, press(blf)->refreshed);
}

TEST_F(UiFunctionKeysTest, PressesReachTheKeyOfTheirColumn)
{
    for (int code = 4; code <= 13; ++code)
        ASSERT_TRUE(setFunction(code, "Pickup"));
    FuncButtonsWidget *left = m_window->getFuncBtnWidgetLeft();
    FuncButtonsWidget *right = m_window->getFuncBtnWidgetRight();
    // Both columns are offered every code, from below the first key to past the last. A count of
    // exactly 1 for each key then shows that one column reacted and the other ignored the code.
    for (int code = -1; code <= 21; ++code) {
        left->pressButton(code);
        right->pressButton(code);
    }
    for (int code = 4; code <= 13; ++code)
        EXPECT_EQ(1, press(key(code))->pressed) << name(code);
    // The columns meet here: code 8 belongs to the left one and code 9 to the right one.
    EXPECT_EQ(nullptr, left->button(9));
    EXPECT_EQ(nullptr, right->button(8));
}

TEST_F(UiFunctionKeysTest, LedsAndIcons)
{
    CommandScript red;
    red.ledColor = 1;
    red.ledMode = 3;
    red.imageNumber = 9;
    red.colour = 1;
    RecordingCommand::registerType(BaseFuncButton::DND, red);
    for (int code = 4; code <= 13; ++code) {
        // One key shows the DND script set up above and the others the default one, so the checks
        // below can tell them apart.
        ASSERT_TRUE(setFunction(code, code == 5 ? "DND" : "Call"));
        // LEDs are numbered from 1 for the first key: code 4 has LED 1 and code 13 has LED 10.
        // Comparing addresses shows that the key uses the controller's own LED, not a copy.
        EXPECT_EQ(&LED::Controller::instance().led(code - 3), key(code)->led) << name(code);
    }
    EXPECT_EQ(0, key(4)->ledColor());
    EXPECT_EQ(1, key(4)->ledMode());
    EXPECT_EQ(1, key(5)->ledColor());
    EXPECT_EQ(3, key(5)->ledMode());
    // A key made without a code or command reports -1 as LED colour and 0 as mode.
    BaseFuncButton plain(nullptr);
    EXPECT_EQ(-1, plain.ledColor());
    EXPECT_EQ(0, plain.ledMode());

    // Icons in the theme's colours.
    m_window->show();
    const struct {
        int code;
        QString colour;
    } icons[] = {{4, StyleManager::instance().funcButtonIconColorGreen()},
                 {5, StyleManager::instance().funcButtonIconColorRed()}};
    for (const auto &i : icons) {
        // An empty colour would match no pixel, and the count below would fail for a misleading
        // reason.
        ASSERT_FALSE(i.colour.isEmpty());
        const QImage image = key(i.code)->grab().toImage();
        int drawn = 0;
        // Scans the 32 by 32 pixel square that holds the icon. Only pixels of the exact colour
        // count, as smoothed edges blend with the background, so the limit of 20 out of 1024 is
        // low on purpose. QColor::name() gives lower-case digits, hence toLower().
        for (int y = 12; y < 44; y++)
            for (int x = 10; x < 42; x++)
                drawn += QColor(image.pixel(x, y)).name() == i.colour.toLower();
        EXPECT_GT(drawn, 20) << name(i.code) << " in " << i.colour.toStdString();
    }

    // 16 means no icon, 10 is no icon of these keys: both keep the last picture.
    FuncButton *k = key(4);
    // Taken while the icon from the command is drawn, so that an icon cleared by one of the
    // numbers below would show as a difference.
    const QImage before = k->grab().toImage();
    for (int number : {16, 10, 99}) {
        k->imageNumber = number;
        k->updateImage(0);
    }
    EXPECT_EQ(before, k->grab().toImage());
    const std::string log = m_log.take();
    EXPECT_NE(std::string::npos, log.find("Image num (16) for funcButton"));
    EXPECT_NE(std::string::npos, log.find("Incorrect image num (10) for funcButton"));
    EXPECT_NE(std::string::npos, log.find("Incorrect image num (99) for funcButton"));
    m_window->hide();
}

TEST_F(UiFunctionKeysTest, LongLabelsAreElided)
{
    ASSERT_TRUE(setFunction(4, "Call"));
    ASSERT_TRUE(setFunction(9, "Call"));
    const QString longLabel = "Reception desk of the second floor";
    for (FuncButton *k : {key(4), key(9)}) {
        SCOPED_TRACE(k->objectName().toStdString());
        k->setText(longLabel);
        const QString shown = k->shownText();
        const QFontMetrics metrics(k->font());
        ASSERT_TRUE(shown.endsWith(QChar(0x2026)));
        // Cuts off the ellipsis to get the part of the label that was kept.
        const QString prefix = shown.left(shown.size() - 1);
        EXPECT_TRUE(longLabel.startsWith(prefix));
        EXPECT_LE(metrics.horizontalAdvance(shown), k->textWidth());
        // The kept part plus one more character and the ellipsis must be too wide, which proves
        // that the label was not cut shorter than needed.
        EXPECT_GT(metrics.horizontalAdvance(longLabel.left(prefix.size() + 1) + QChar(0x2026)), k->textWidth())
            << "the longest prefix that fits";
        EXPECT_EQ(Qt::AlignLeft, k->textFlags() & Qt::AlignHorizontal_Mask);
        k->setText("Desk");
        EXPECT_EQ("Desk", k->shownText().toStdString());
        // Only a short label follows the column: left in the left one, right in the right one. An
        // elided label is aligned left in both, as checked above.
        EXPECT_EQ(k == key(4) ? Qt::AlignLeft : Qt::AlignRight, k->textFlags() & Qt::AlignHorizontal_Mask);
    }
    EXPECT_EQ(240 - 1 - 70, key(4)->textWidth());
    EXPECT_EQ(240 - 1 - 71, key(9)->textWidth());
    key(4)->setButtonWidth(190);
    EXPECT_EQ(190, key(4)->width());
    key(4)->setText(longLabel);
    // The comma operator calls shownText() first, drops its result and compares the textWidth()
    // read after it: 190 - 1 - 70 = 119.
    EXPECT_EQ(190 - 1 - 70, (key(4)->shownText(), key(4)->textWidth()));
}

TEST_F(UiFunctionKeysTest, DestructionGivesTheCommandsBackAndUnsubscribes)
{
    ASSERT_TRUE(setFunction(4, "BLF"));
    // A second key for the same code, outside the window. It reads the function already set for F5
    // and takes commands of its own, so deleting it must leave the window's key alone.
    auto *k = new FuncButton("FuncBtnLeft", 4, nullptr, nullptr);
    const Record *call = press(k);
    const Record *blf = indication(k);
    ASSERT_TRUE(call && blf);
    // Kept aside now, because the key can no longer be asked for it after the delete.
    const ObserverToken token = k->observerToken();
    ObserverList observers;
    // Registering as an observer takes effect with a delay. Without waiting for it, the later
    // check that the token is gone could pass although it was never there.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return RConfiguration::instance().getObservers(kButtons + "F5", observers) &&
                   std::count(observers.begin(), observers.end(), token) == 1;
        },
        5000));
    delete k;
    EXPECT_EQ(1, call->removed);
    EXPECT_EQ(1, blf->removed);
    EXPECT_FALSE(call->alive || blf->alive);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            RConfiguration::instance().getObservers(kButtons + "F5", observers);
            return std::count(observers.begin(), observers.end(), token) == 0;
        },
        5000));
    EXPECT_NE(nullptr, press(key(4))) << "the window's own key keeps its commands";
}

}  // namespace
