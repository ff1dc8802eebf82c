// The forward, DND, screen, group-listening, account and switch-account keys with their
// real commands on the main window's keys over the shipped menu description: keys and
// accounts set through sim-configd, the writes a press makes recorded on their way to the
// window and read back from the daemon's notices, call and registration rows written by the
// SIP program's own writer.
#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "UiCalls.h"
#include "UiChain.h"
#include "UiSettings.h"
#include "audio/Audio.h"
#include "menumanager/AccountManager.h"
#include "menumanager/ConfigEvent.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/ScreenFactory.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/command/CommandAccount.h"
#include "menumanager/command/CommandDND.h"
#include "menumanager/command/CommandForward.h"
#include "menumanager/command/CommandManager.h"
#include "menumanager/command/CommandScreen.h"
#include "menumanager/command/CommandSwitchAccount.h"
#include "menumanager/customwidgets/FuncButton.h"
#include "menumanager/customwidgets/FuncButtonsWidget.h"
#include "menumanager/led/Led.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/parser/MenuParser.h"
#include "testing/Files.h"
#include "testing/LogCapture.h"

using namespace phone_test;
using namespace ui_test;

namespace {

const char kLogFile[] = "ui-state-keys.log";
const char kMonitoringDb[] = "/var/lib/databases/monitoring.db";
// The values are zero-based key codes, so F5 is 4; node() adds one to get back to the number in
// the settings name.
enum Code { F5 = 4, F6, F7, F8, F9, F10 };

// Accounts count from 1 here: serviceNode(2, "CFNR") gives
// config.VoIP.Accounts.Account2.SupplementaryServices.CFNR.
std::string serviceNode(int account, const char *service)
{
    return "config.VoIP.Accounts.Account" + std::to_string(account) + ".SupplementaryServices." + service;
}

std::string commonNode(int account)
{
    return "config.VoIP.Accounts.Account" + std::to_string(account) + ".Common";
}

// The settings writes handed to the main window, one text of "node\tparam\tvalue\n" lines each.
class ConfigWrites : public QObject {
public:
    // Installed as an event filter, the object sees the window's events before the window does and
    // only reads them.
    explicit ConfigWrites(QObject *window) { window->installEventFilter(this); }
    // The swap leaves the list empty, so each call returns just the writes recorded since the last
    // one.
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(m_writes);
        return out;
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == CustomEventType::Config) {
            std::string text = static_cast<ConfigEvent *>(event)->getData().getText();
            // One trailing NUL is cut off, so that the text compares equal to what line() builds.
            if (!text.empty() && text.back() == '\0')
                text.pop_back();
            m_writes.push_back(text);
        }
        // Returning false lets the event go on to the window. Returning true would swallow the
        // write, and waitForStore() would then time out on a value that never reached the store.
        return false;
    }

private:
    std::vector<std::string> m_writes;
};

// A plain screen of that name that counts the actions it gets.
class RecordingScreen : public BaseScreen {
public:
    // The name given here is what getName() returns, so top() can tell the screen apart. Tests
    // read the counters before they go back to the root screen and flush deletes, and do not touch
    // the pointer afterwards.
    explicit RecordingScreen(const char *name) : m_name(name) {}
    QString getName() const override { return m_name; }
    void actionGroupListening() override { ++groupListening; }
    void actionAccount(int account) override { accounts.push_back(account); }
    int groupListening = 0;
    std::vector<int> accounts;

private:
    QString m_name;
};

class UiStateKeysTest : public ::testing::Test {
protected:
    // Settings are started once for the whole suite, so a value set by one test is still there in
    // the next. That is why tests switch forwarding, DND and the language back when they are done
    // with them. Account 2 starts enabled because several tests use it beside account 1.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(UiSettings::start(std::string("config.Trace.Common Mode ") + kLogFile +
                                      "\nconfig.Trace.Quillon Debug true\n"
                                      "config.UserInterface.Common Language EN\n"
                                      "config.VoIP.Accounts.Account2.Common Enable true\n"
                                      "config.VoIP.Accounts.Account2.SupplementaryServices.CFNR Timeout 20\n"));
    }
    // The order counts: the parser must have read the menu before the window can be built on its
    // root screen, and the window must exist before the recorder can filter its events. The log is
    // emptied last, so that lines logged during the setup are not found by a test's own checks.
    void SetUp() override
    {
        clearCalls();
        sqlExec(kMonitoringDb, "UPDATE Accounts SET registration = 'off';");
        Monitoring::instance().getNetworkState().linkUp = true;
        Monitoring::instance().getNetworkState().ready = true;
        writeFile(rootPath("/proc/hook"), "1");
        Audio::getInstance().resetForTest();
        m_parser.reset(new MenuParser);
        m_parser->parse(rootPath("/etc/quillon/menu-config.yaml"));
        m_window.reset(new MenuWindow(m_parser->rootScreen()));
        UiSettings::setWindow(m_window.get());
        m_writes.reset(new ConfigWrites(m_window.get()));
        UiChain::drainVoip();
        m_log.take();
    }
    // Taken down in the reverse order of SetUp: the recorder, then the window, then the screens
    // the window was built on. Pending deletes are flushed between the window and the screens.
    void TearDown() override
    {
        m_writes.reset();
        m_window.reset();
        flushDeletes();
        if (m_parser)
            m_parser->deleteScreens();
        m_parser.reset();
    }

    // Looks on the left side first and falls back to the right one. press() and led() use the
    // result without a null check, so the code must belong to a key on one of the two sides.
    FuncButton *key(int code) const
    {
        FuncButton *left = m_window->getFuncBtnWidgetLeft()->button(code);
        return left ? left : m_window->getFuncBtnWidgetRight()->button(code);
    }
    // Turns a code into its settings node: F8 is 7, so the node ends in F8.
    static std::string node(int code) { return "config.UserInterface.Buttons.F" + std::to_string(code + 1); }
    // Both parameters go out in one request. A failed ASSERT leaves only this helper, not the
    // calling test, which carries on with the key as it was.
    static void configure(int code, const char *function, const char *params)
    {
        ASSERT_TRUE(UiSettings::set({{node(code).c_str(), "Params", params}, {node(code).c_str(), "Function", function}}))
            << node(code);
    }
    static void set(const std::string &node, const char *param, const char *value)
    {
        ASSERT_TRUE(UiSettings::set({{node.c_str(), param, value}})) << node << " " << param;
    }
    // Presses the key and waits until the daemon's notices of what it wrote came back to the
    // window's observers.
    std::vector<std::string> press(int code)
    {
        // The writes are taken straight after execute(), with no event loop run in between, so
        // only those that reach the window during the call are returned. Waiting for the store
        // comes after that, and lets a caller check the LED as soon as press() returns.
        key(code)->execute();
        std::vector<std::string> writes = m_writes->take();
        for (const std::string &text : writes)
            waitForStore(text);
        return writes;
    }
    // Every "node\tparam\tvalue" line of the text is in the store and its notice delivered.
    static void waitForStore(const std::string &text)
    {
        // Tries again for up to five seconds, handling incoming notices on each round, until every
        // line of the text matches the store. One line that does not match yet ends the round.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                UiSettings::pump();
                size_t start = 0;
                while (start < text.size()) {
                    const size_t end = text.find('\n', start);
                    const std::string line = text.substr(start, end - start);
                    // A last line without a newline moves start to the end of the text, which ends
                    // the loop.
                    start = end == std::string::npos ? text.size() : end + 1;
                    // The two tabs cut the line in three: in "node\tEnable\ttrue" a is the tab
                    // after node and b the one after Enable, so the value starts at b + 1. Without
                    // a tab, a + 1 wraps round to 0, the second search fails too and the line is
                    // skipped.
                    const size_t a = line.find('\t');
                    const size_t b = line.find('\t', a + 1);
                    if (a == std::string::npos || b == std::string::npos)
                        continue;
                    if (RConfiguration::optionalString(line.substr(0, a), line.substr(a + 1, b - a - 1)) !=
                        line.substr(b + 1))
                        return false;
                }
                return true;
            },
            5000))
            << text;
        // Only the first line's node and parameter are passed to deliverStored(). For the
        // eight-line DND write that is account 1, while the loop above has checked all eight
        // values in the store.
        const size_t a = text.find('\t');
        const size_t b = text.find('\t', a + 1);
        EXPECT_TRUE(a != std::string::npos && b != std::string::npos &&
                    UiSettings::deliverStored(text.substr(0, a), text.substr(a + 1, b - a - 1)))
            << text;
    }
    // Builds a line in the recorder's format, newline included, so expected and recorded writes
    // can be compared as whole strings.
    static std::string line(const std::string &node, const char *param, const char *value)
    {
        return node + "\t" + param + "\t" + value + "\n";
    }
    // Colour and mode are returned as a pair, so one comparison checks both.
    std::pair<int, int> led(int code) const { return {key(code)->ledColor(), key(code)->ledMode()}; }
    static void enterNamed(BaseScreen *screen) { ScreenStack::instance().enterScreen(screen, nullptr); }
    static std::string top() { return ScreenStack::instance().top()->getName().toStdString(); }

    LogCapture m_log{kLogFile};
    std::unique_ptr<MenuParser> m_parser;
    std::unique_ptr<MenuWindow> m_window;
    std::unique_ptr<ConfigWrites> m_writes;
};

// Dark here also means no colour. A key that is off but keeps a colour, such as {Red, off}, does
// not equal kDark.
const std::pair<int, int> kDark{LED::None, LED::off};
const std::pair<int, int> kRed{LED::Red, LED::freeze};

}  // namespace

// The steps build on each other: the numbers and timeouts left in the store by one step decide
// what the next one sees, so they cannot be reordered freely.
TEST_F(UiStateKeysTest, ForwardKeysLightWhileTheAccountForwardsToTheirNumber)
{
    const std::string cfu = serviceNode(1, "CFU");
    configure(F5, "CFU", "Account=1,Number=200");
    EXPECT_EQ("200", key(F5)->text().toStdString());
    EXPECT_EQ(5, key(F5)->imageNumber);
    EXPECT_EQ(kDark, led(F5));

    // Lit by a change made elsewhere, only towards the key's number.
    set(cfu, "Number", "200");
    set(cfu, "Enable", "true");
    EXPECT_EQ(kRed, led(F5));
    set(cfu, "Number", "201");
    // Enable is still true, but 201 is not the key's 200. The key therefore counts as off, and the
    // next press switches forwarding on towards 200 rather than switching it off.
    EXPECT_EQ(kDark, led(F5));

    // A press re-targets the forwarding: Enable, then Number, each its own write.
    EXPECT_EQ((std::vector<std::string>{line(cfu, "Enable", "true"), line(cfu, "Number", "200")}), press(F5));
    EXPECT_EQ(kRed, led(F5));
    // Pressed while on: only Enable false; the number stays.
    EXPECT_EQ((std::vector<std::string>{line(cfu, "Enable", "false")}), press(F5));
    EXPECT_EQ(kDark, led(F5));
    EXPECT_EQ("200", RConfiguration::optionalString(cfu, "Number").value_or(""));

    // CFNR also compares and writes the timeout.
    const std::string cfnr = serviceNode(2, "CFNR");
    set(cfnr, "Timeout", "30");
    set(cfnr, "Number", "300");
    set(cfnr, "Enable", "true");
    // Account 2 already forwards to 300, but after 30 where the key says 20. That difference alone
    // keeps the key dark and makes the press below write all three values.
    configure(F6, "CFNR", "Label=Fwd home,Account=2,Number=300,Timeout=20");
    EXPECT_EQ("Fwd home", key(F6)->text().toStdString());
    EXPECT_EQ(7, key(F6)->imageNumber);
    EXPECT_EQ(kDark, led(F6)) << "the timeouts differ";
    EXPECT_EQ((std::vector<std::string>{line(cfnr, "Enable", "true"), line(cfnr, "Number", "300"),
                                        line(cfnr, "Timeout", "20")}),
              press(F6));
    EXPECT_EQ(kRed, led(F6));

    // Inert keys: no text, presses write nothing.
    const struct {
        const char *params;
        // Text expected once in the log; an empty one skips the log check.
        const char *logged;
    } inert[] = {
        {"Number=200", ""},
        {"Account=1", ""},
        {"Account=x,Number=5", "Exception in forward commander"},
        {"Account=9,Number=5", "Account 9 of the key is not 1 to 8"},
    };
    for (const auto &c : inert) {
        SCOPED_TRACE(c.params);
        configure(F7, "CFB", c.params);
        EXPECT_EQ("", key(F7)->text().toStdString());
        key(F7)->execute();
        EXPECT_TRUE(m_writes->take().empty());
        // The text taken covers both the configuring and the press, so a count of one means that
        // the press does not log the problem a second time.
        const std::string log = m_log.take();
        if (*c.logged)
            EXPECT_EQ(1u, countOf(log, c.logged)) << log;
    }
    // F7 still holds the last row of the table, the one with account 9.
    auto *nine = dynamic_cast<CommandForward *>(key(F7)->pressCommand());
    ASSERT_NE(nullptr, nine);
    EXPECT_EQ("", nine->node()) << "no node of an account 9";

    // On a menu screen: ignored, the keys still refreshed.
    ScreenStack::instance().showScreen(ScreenFactory::instance().create("Messages"), nullptr);
    key(F5)->execute();
    EXPECT_TRUE(m_writes->take().empty());
    EXPECT_NE(std::string::npos, m_log.take().find("Ignore Forward command"));
    ScreenStack::instance().goToRoot();
    flushDeletes();

    // Params read again with another account: the LED watches the new account's node.
    auto *command = dynamic_cast<CommandForward *>(key(F5)->pressCommand());
    ASSERT_NE(nullptr, command);
    setting(node(F5), "Params", "Account=2,Number=200");
    command->reloadParams();
    // The command object is the same one as before; only the node it works on has changed.
    EXPECT_EQ(serviceNode(2, "CFU"), command->node());
    set(serviceNode(2, "CFU"), "Number", "200");
    set(serviceNode(2, "CFU"), "Enable", "true");
    EXPECT_EQ(kRed, led(F5));
    set(serviceNode(2, "CFU"), "Enable", "false");
    EXPECT_EQ(kDark, led(F5));
    set(cfu, "Enable", "true");
    // Account 1 still has Number 200 from the first press, so switching its CFU on would light F5
    // if the old node were still being watched.
    EXPECT_EQ(kDark, led(F5)) << "account 1 is no longer this key's";
    set(cfu, "Enable", "false");
    set(cfnr, "Enable", "false");

    // Of two keys of one command, only the removed one goes dark.
    set(serviceNode(2, "CFU"), "Enable", "true");
    configure(F8, "CFU", "Account=2,Number=200");
    EXPECT_EQ(kRed, led(F8));
    configure(F9, "CFU", "Account=2,Number=200");
    // Keys with the same function and Params share one command object, so clearing one of them
    // must not touch the state that the other still shows.
    EXPECT_EQ(key(F8)->pressCommand(), key(F9)->pressCommand());
    configure(F9, "", "");
    EXPECT_EQ(kDark, led(F9));
    EXPECT_EQ(kRed, led(F8));
    // An update makes the command show its state again, which proves that F8 is red from that
    // state and not merely left over from before.
    key(F8)->pressCommand()->update();
    EXPECT_EQ(kRed, led(F8)) << "the command's own state stays";
    set(serviceNode(2, "CFU"), "Enable", "false");
}

TEST_F(UiStateKeysTest, ScreenKeysOpenTheirScreenFromTheIdleScreen)
{
    const struct {
        const char *params;
        const char *screen;
        // A null label means the expected text is the screen's own label, looked up below. A label
        // equal to the screen name marks a row whose press must stay on the idle screen.
        const char *label;
    } rows[] = {
        {"Screen=Status.Phone,Account=2", "Status.Accounts.Account2", nullptr},
        {"Screen=Status.Phone", "Status.Accounts", nullptr},
        {"Screen=Services,Account=1", "Services.Account1", nullptr},
        {"Screen=Status.Accounts.Account2", "Status.Accounts.Account2", nullptr},
        {"Screen=Status.Network,Account=2", "Status.Network", nullptr},
        {"Screen=Messages,Label=Mail", "Messages", "Mail"},
        {"Screen=No.Such.Screen", "No.Such.Screen", "No.Such.Screen"},
        {"Label=Nothing", "", ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.params);
        configure(F5, "Screen", row.params);
        auto *command = dynamic_cast<CommandScreen *>(key(F5)->pressCommand());
        ASSERT_NE(nullptr, command);
        EXPECT_EQ(row.screen, command->screen().toStdString());
        std::string label = row.label ? row.label : "";
        if (!row.label) {
            // Read from the screen's configuration and not spelled out here, so the check holds
            // whatever the menu description calls the screen.
            const std::string *own = ScreenFactory::instance().getConfigObject(row.screen)->label();
            ASSERT_NE(nullptr, own);
            label = *own;
        }
        EXPECT_EQ(label, key(F5)->text().toStdString());
        EXPECT_EQ(3, key(F5)->imageNumber);
        key(F5)->execute();
        flushDeletes();
        if (row.label && std::string(row.label) == row.screen) {
            EXPECT_EQ("RootState", top()) << "no such screen";
        } else if (*row.screen) {
            EXPECT_EQ(row.screen, top());
            // Only from the idle screen.
            key(F5)->execute();
            // The first press has already left the idle screen, so the second one must be refused.
            EXPECT_NE(std::string::npos, m_log.take().find("Ignore Screen command"));
        }
        ScreenStack::instance().goToRoot();
        flushDeletes();
    }

    // The system settings and every screen below them go through the access check.
    for (const char *name : {"Settings.System", "Settings.System.Network"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ("Settings.CheckAccess", CommandScreen::pressTarget(name).toStdString());
        configure(F6, "Screen", (std::string("Screen=") + name).c_str());
        // Drops what configuring the key logged, so the access check found below must come from
        // the press.
        m_log.take();
        key(F6)->execute();
        flushDeletes();
        EXPECT_NE(name, top());
        EXPECT_NE(std::string::npos, m_log.take().find("Settings.CheckAccess"));
        ScreenStack::instance().goToRoot();
        flushDeletes();
    }
    // A name that merely begins with the same letters is not below Settings.System: the match has
    // to end at a dot or at the end of the name.
    EXPECT_EQ("Settings.Systems", CommandScreen::pressTarget("Settings.Systems").toStdString());

    // The label follows the language unless the Params give one.
    configure(F5, "Screen", "Screen=Messages");
    configure(F6, "Screen", "Screen=Messages,Label=Mail");
    // Kept as a copy, because the key's text changes with the language. F6 has a Label of its own
    // and must stay the same through the change.
    const std::string english = key(F5)->text().toStdString();
    set("config.UserInterface.Common", "Language", "RU");
    EXPECT_NE(english, key(F5)->text().toStdString());
    EXPECT_EQ(*ScreenFactory::instance().getConfigObject("Messages")->label(), key(F5)->text().toStdString());
    EXPECT_EQ("Mail", key(F6)->text().toStdString());
    set("config.UserInterface.Common", "Language", "EN");
}

TEST_F(UiStateKeysTest, GroupListeningKeyHandsThePressToTheTopScreen)
{
    configure(F5, "GroupListening", "");
    EXPECT_EQ(Localization::instance().text("loc.groupListening", "?"), key(F5)->text().toStdString());
    EXPECT_EQ(8, key(F5)->imageNumber);
    configure(F6, "GroupListening", "Label=Speaker");
    EXPECT_EQ("Speaker", key(F6)->text().toStdString());
    // Different Params give different command objects, even for the same function.
    EXPECT_NE(key(F5)->pressCommand(), key(F6)->pressCommand());

    m_log.take();
    key(F5)->execute();
    std::string log = m_log.take();
    EXPECT_NE(std::string::npos, log.find("actionGroupListening(): [Screen: RootState] Ignore")) << log;
    // At least one and not exactly one, because a refresh of the command logs the same line as a
    // press.
    EXPECT_LE(1u, countOf(log, "Execute GroupListening command"));

    auto *call = new RecordingScreen("CallScreen");
    enterNamed(call);
    key(F6)->execute();
    EXPECT_EQ(1, call->groupListening);
    ScreenStack::instance().goToRoot();
    flushDeletes();
    // Every refresh logs the line too.
    m_log.take();
    // No key is pressed here, so the single line comes from the refresh alone.
    key(F6)->pressCommand()->reloadParams();
    EXPECT_EQ(1u, countOf(m_log.take(), "Execute GroupListening command"));
}

TEST_F(UiStateKeysTest, DndKeySwitchesAllAccountsAndShowsTheCurrentOne)
{
    AccountManager &accounts = AccountManager::instance();
    // The LED checks below depend on account 1 being current at the start.
    ASSERT_EQ(1, accounts.currentAccount());
    configure(F5, "DND", "");
    EXPECT_EQ("DND", key(F5)->text().toStdString());
    EXPECT_EQ(13, key(F5)->imageNumber);
    EXPECT_EQ(kDark, led(F5));

    // One write of eight lines, and the key red at once.
    std::string all;
    // The accounts must be in rising order, because the whole write is compared as one string.
    for (int account = 1; account <= 8; ++account)
        all += line(serviceNode(account, "DND"), "Enable", "true");
    EXPECT_EQ((std::vector<std::string>{all}), press(F5));
    EXPECT_EQ(kRed, led(F5));
    for (int account = 1; account <= 8; ++account)
        EXPECT_EQ("true", RConfiguration::optionalString(serviceNode(account, "DND"), "Enable").value_or(""));
    press(F5);
    EXPECT_EQ(kDark, led(F5));

    // The current account's DND only; a change of current account relights it.
    set(serviceNode(2, "DND"), "Enable", "true");
    // Account 2 has DND on, but account 1 is current and has it off.
    EXPECT_EQ(kDark, led(F5));
    // No setting is written here; the change of account alone must relight the key.
    accounts.changeCurrentAccount(2);
    EXPECT_EQ(kRed, led(F5));
    set(serviceNode(5, "DND"), "Enable", "true");
    EXPECT_EQ(kRed, led(F5));
    // Goes back to account 1, whose DND is off, so the key turns dark although accounts 2 and 5
    // still have it on.
    accounts.recoverCurrentAccount();
    EXPECT_EQ(kDark, led(F5));
    set(serviceNode(2, "DND"), "Enable", "false");
    set(serviceNode(5, "DND"), "Enable", "false");

    // Custom mode opens the per-account screen and writes nothing.
    set("config.UserInterface.Display.CustomDND", "Enable", "true");
    m_log.take();
    key(F5)->execute();
    flushDeletes();
    EXPECT_TRUE(m_writes->take().empty());
    const std::string log = m_log.take();
    EXPECT_TRUE(top() == "CustomDND" || log.find("CustomDND") != std::string::npos) << log;
    ScreenStack::instance().goToRoot();
    flushDeletes();
    set("config.UserInterface.Display.CustomDND", "Enable", "false");
    // With custom mode off again a press writes one text for all accounts; the second press
    // switches DND off, so that later steps and tests start without it.
    EXPECT_EQ(1u, press(F5).size());
    press(F5);

    // Elsewhere ignored; labels.
    ScreenStack::instance().showScreen(ScreenFactory::instance().create("Messages"), nullptr);
    key(F5)->execute();
    EXPECT_TRUE(m_writes->take().empty());
    EXPECT_NE(std::string::npos, m_log.take().find("Ignore DND command"));
    ScreenStack::instance().goToRoot();
    flushDeletes();
    configure(F6, "DND", "Label=Quiet");
    EXPECT_EQ("Quiet", key(F6)->text().toStdString());
    EXPECT_NE(key(F5)->pressCommand(), key(F6)->pressCommand());
    configure(F7, "DND", "Label=Quiet");
    // The same Label gives the same command object, while F5 without one has its own.
    EXPECT_EQ(key(F6)->pressCommand(), key(F7)->pressCommand());
}

TEST_F(UiStateKeysTest, AccountKeysShowTheAccountsStateByRule)
{
    configure(F5, "Account", "Account=2,Label=Office");
    EXPECT_EQ("Office", key(F5)->text().toStdString());
    EXPECT_EQ(1, key(F5)->imageNumber);
    set(commonNode(2), "Name", "");
    set(commonNode(2), "Number", "7002");
    configure(F6, "Account", "Account=2");
    EXPECT_EQ("7002", key(F6)->text().toStdString());
    set(commonNode(2), "Name", "Sales");
    // Without a Label the account's name comes before its number, so Sales replaces 7002 as soon
    // as it is set.
    EXPECT_EQ("Sales", key(F6)->text().toStdString());
    configure(F7, "Account", "Account=3");
    EXPECT_EQ("", key(F7)->text().toStdString()) << "account 3 is disabled";
    // Only the first equals sign separates key from value, so the label is "a=b". The unreadable
    // account number is logged but does not cost the key its label.
    configure(F8, "Account", "Account=x,Label=a=b");
    EXPECT_EQ("a=b", key(F8)->text().toStdString());
    EXPECT_NE(std::string::npos, m_log.take().find("Exception in Account commander"));

    auto *command = dynamic_cast<CommandAccount *>(key(F6)->pressCommand());
    ASSERT_NE(nullptr, command);
    // The call list is refreshed before the command, so that the LED is worked out from the rows
    // just written and not from an older list.
    auto state = [&] {
        CallsCacheList::getInstance().update();
        command->update();
        return led(F6);
    };
    const std::pair<int, int> blink{LED::Green, LED::averageBlink};
    const std::pair<int, int> green{LED::Green, LED::freeze};
    const std::pair<int, int> dark{LED::Green, LED::off};
    EXPECT_EQ(LED::off, state().second);

    // Calls of the account (index 1 is account 2); DND wins over all.
    const int ringing = incomingCall("501", 2, "ringing");
    EXPECT_EQ(blink, state());
    set(serviceNode(2, "DND"), "Enable", "true");
    // The call is still ringing, so red instead of the green blink shows that DND takes
    // precedence.
    EXPECT_EQ(kRed, state());
    set(serviceNode(2, "DND"), "Enable", "false");
    voipRows({"status", std::to_string(ringing), "holded"});
    // A held call blinks like a ringing one; only a call in progress is steady green.
    EXPECT_EQ(blink, state());
    voipRows({"status", std::to_string(ringing), "talking"});
    EXPECT_EQ(green, state());
    clearCalls();
    incomingCall("502", 1, "talking");
    EXPECT_EQ(LED::off, state().second) << "another account's call";
    clearCalls();

    // Registration states from the status table.
    const struct {
        const char *registration;
        std::pair<int, int> led;
    } registrations[] = {
        {"in progress", blink}, {"failed", kRed}, {"done", {LED::Red, LED::off}}, {"off", {LED::Red, LED::off}},
    };
    for (const auto &r : registrations) {
        SCOPED_TRACE(r.registration);
        voipRows({"registration", "1", r.registration});
        EXPECT_EQ(r.led, state());
    }
    voipRows({"registration", "1", "unknown"});
    // Emptied first, so the error found below was logged by this update.
    m_log.take();
    EXPECT_EQ(LED::off, state().second);
    EXPECT_NE(std::string::npos, m_log.take().find("Error: unknown registration status"));
    voipRows({"registration", "1", "done"});

    // Dialling on the account: the dial-number screen on top with account 2 current.
    AccountManager::instance().changeCurrentAccount(2);
    ScreenStack::instance().showScreen(ScreenFactory::instance().getDialNumber(), nullptr);
    EXPECT_EQ(green, state());
    ScreenStack::instance().goToRoot();
    flushDeletes();
    EXPECT_EQ(LED::off, state().second);
    (void)dark;

    // A press hands the account to the screen on top.
    auto *screen = new RecordingScreen("Menu");
    enterNamed(screen);
    key(F6)->execute();
    EXPECT_EQ((std::vector<int>{2}), screen->accounts);
    ScreenStack::instance().goToRoot();
    flushDeletes();
}

TEST_F(UiStateKeysTest, SwitchAccountKeyMovesTheDefaultAccountFromTheIdleScreen)
{
    // Leaves account 1 as the only enabled one, with nothing to switch to.
    for (int account = 2; account <= 8; ++account)
        set(commonNode(account), "Enable", "false");
    configure(F5, "SwitchAccount", "Label=Line");
    EXPECT_EQ("", key(F5)->text().toStdString()) << "one enabled account";
    EXPECT_EQ(16, key(F5)->imageNumber);
    set(commonNode(2), "Enable", "true");
    // The label was only hidden while a single account was enabled: with account 2 back, both the
    // text and the other picture return without the key being configured again.
    EXPECT_EQ("Line", key(F5)->text().toStdString()) << "the configured label comes back";
    EXPECT_EQ(4, key(F5)->imageNumber);
    configure(F6, "SwitchAccount", "");
    EXPECT_EQ(Localization::instance().text("loc.account", "?"), key(F6)->text().toStdString());

    AccountManager &accounts = AccountManager::instance();
    // The default account is remembered and not assumed to be 1, so the checks only ask whether it
    // moves and comes back.
    const int before = accounts.defaultAccount();
    ScreenStack::instance().showScreen(ScreenFactory::instance().create("Messages"), nullptr);
    key(F5)->execute();
    EXPECT_EQ(before, accounts.defaultAccount()) << "not from a menu screen";
    ScreenStack::instance().goToRoot();
    flushDeletes();
    const std::vector<std::string> writes = press(F5);
    EXPECT_NE(before, accounts.defaultAccount());
    ASSERT_EQ(1u, writes.size());
    // The expected value is read from the account manager after the press, so the written setting
    // and the manager must agree.
    EXPECT_EQ(line("config.VoIP.Accounts.Common", "DefaultAccount", std::to_string(accounts.defaultAccount()).c_str()),
              writes[0]);
    // With just two accounts enabled, the second press must lead back to the first default.
    press(F5);
    EXPECT_EQ(before, accounts.defaultAccount());
}
