// The per-account dial-plan engine driven key by key and tick by tick over the real calls
// manager: the Calls rows and key-phone frames it leaves at the SIP program's slot, and the
// errors it shows.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "UiCalls.h"
#include "UiChain.h"
#include "ipcmessagequeue/MQVocabulary.h"
#include "testing/Screenshots.h"
#include "dialplan/Dialplan.h"
#include "menumanager/AccountManager.h"
#include "menumanager/screens/Forward.h"
#include "menumanager/menuconfig/Localization.h"
#include "testing/LogCapture.h"

using namespace phone_test;
using namespace ui_test;

namespace {

// Ticks are run by the tests themselves.
const int kNoTick = 3600 * 1000;

std::string accountNode(int account, const char *tail)
{
    return "config.VoIP.Accounts.Account" + std::to_string(account) + tail;
}

std::string localised(const char *key)
{
    const std::string *text = Localization::instance().value(key);
    return text ? *text : "";
}

class UiDialplanEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UiChain::start());
        clearCalls();
        for (int account : {1, 3}) {
            setting(accountNode(account, ".Common"), "Enable", "true");
            setting(accountNode(account, ".SIP.Proxy.Common"), "ProxyServerMode", "outbound");
            setting(accountNode(account, ".SupplementaryServices.StopDialAtHash"), "Enable", "false");
        }
        Localization::instance().reload(rootPath("/etc/quillon/loc_eng.yaml"));
        Monitoring::instance().getNetworkState().ready = true;
        CallsManager &calls = CallsManager::getInstance();
        calls.stopTransfer();
        calls.setTransferMode(false);
        calls.setAutoDial(false);
        calls.setCurrentCallId(-1);
        AccountManager::instance().changeCurrentAccount(1);
        m_screens.reset();
        m_screens.reset(new PhoneScreens);
        drain();
        m_log.take();
    }
    void TearDown() override
    {
        m_plan.reset();
        m_screens.reset();
    }

    // An engine of account over plan (the plan written to the store first).
    Dialplan &plan(const std::string &text, int account = 1)
    {
        setting(accountNode(account, ".Dialplan"), "regexp", text);
        m_plan = std::make_unique<Dialplan>(account);
        m_plan->setTickInterval(kNoTick);
        return *m_plan;
    }
    // The number typed key by key: what analyzeNumber answered after each key.
    std::vector<bool> type(const std::string &number)
    {
        std::vector<bool> out;
        for (size_t n = 1; n <= number.size(); ++n)
            out.push_back(m_plan->analyzeNumber(number.substr(0, n)));
        return out;
    }
    void tick(int times)
    {
        for (int i = 0; i < times; ++i)
            m_plan->timerProcess();
    }
    static void drain() { UiChain::drainVoip(); }
    static std::vector<std::vector<uint8_t>> frames() { return UiChain::voipFrames(); }
    // The call placed since SetUp: its number, with its make-call frame checked.
    std::string placed()
    {
        const int id = CallsManager::getInstance().getCurrentCallId();
        if (id < 0)
            return "";
        EXPECT_EQ((std::vector<std::vector<uint8_t>>{Bytes(80).i32(7).i32(id).u8(0)}), frames());
        EXPECT_TRUE(ScreenStack::instance().isCallScreenOnTop());
        return column(id, "number");
    }
    std::string errorShown() const
    {
        if (ScreenStack::instance().top() != m_screens->error)
            return "(none)";
        return m_screens->error->text().toStdString();
    }

    LogCapture m_log{"ui-dialplan-engine.log"};
    std::unique_ptr<PhoneScreens> m_screens;
    std::unique_ptr<Dialplan> m_plan;
};

}  // namespace

TEST_F(UiDialplanEngineTest, ARouteThatTakesNoMoreKeysDialsOnItsLastKey)
{
    struct {
        const char *plan;
        const char *number;
        std::vector<bool> answers;
        const char *dialled;
    } cases[] = {
        {"(112)", "112", {true, true, false}, "112"},
        // Both complete the number: the route written first is dialled.
        {"(12@10.0.0.1|1X@10.0.0.2:5070)", "12", {true, false}, "12@10.0.0.1:0"},
        {"(1X@10.0.0.2:5070|12@10.0.0.1)", "12", {true, false}, "12@10.0.0.2:5070"},
        {"(<00:+>XX)", "0049", {true, true, true, false}, "+49"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.plan);
        SetUp();
        plan(c.plan);
        EXPECT_EQ(c.answers, type(c.number));
        EXPECT_EQ(c.dialled, placed());
        EXPECT_TRUE(CallsManager::getInstance().isAutoDial());
        EXPECT_TRUE(m_plan->candidates().empty());
        EXPECT_FALSE(m_plan->isTiming());
    }
}

TEST_F(UiDialplanEngineTest, NumbersThatCannotBeDialledShowTheirErrorAndReset)
{
    const std::string noRoute = localised("loc.mNoRouteToDestination");
    const std::string forbidden = localised("loc.mForbiddenNumber");
    ASSERT_FALSE(noRoute.empty());
    ASSERT_FALSE(forbidden.empty());
    struct {
        const char *what;
        const char *plan;
        const char *proxyMode;
        const char *number;
        std::string error;
        const char *logged;
    } cases[] = {
        {"no route takes the key", "(112)", "outbound", "5", "5\n" + noRoute, "No final route"},
        {"forbidden", "(!900X.S0|9XXX)", "outbound", "9001", "9001\n" + forbidden, "Can not dial forbidden rule"},
        // No proxy: only routes with a host are candidates, whatever the word's case.
        {"proxy off", "(5)", "off", "5", "5\n" + noRoute, "SIP proxy is off"},
        {"proxy Off", "(5)", "Off", "5", "5\n" + noRoute, "SIP proxy is off"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        setting(accountNode(1, ".SIP.Proxy.Common"), "ProxyServerMode", c.proxyMode);
        plan(c.plan);
        type(c.number);
        EXPECT_EQ(c.error, errorShown());
        EXPECT_NE(std::string::npos, m_log.take().find(c.logged));
        EXPECT_TRUE(frames().empty());
        EXPECT_TRUE(m_plan->candidates().empty());
        EXPECT_FALSE(m_plan->isTiming());
    }

    // A route with a host is dialled without a proxy.
    SetUp();
    setting(accountNode(1, ".SIP.Proxy.Common"), "ProxyServerMode", "off");
    plan("(5|5@10.0.0.1)");
    type("5");
    EXPECT_EQ("5@10.0.0.1:0", placed());
}

TEST_F(UiDialplanEngineTest, TimersOfTheWorkedExample)
{
    const std::string text = "L:10,S:2 (0[1-9]XXXXXXXX|8XXX. S3|112)";
    const std::string noRoute = localised("loc.mNoRouteToDestination");

    // 8123 is complete but may go on: the short timer of 3 s dials it.
    plan(text);
    EXPECT_EQ((std::vector<bool>{true, true, true, true}), type("8123"));
    tick(2);
    EXPECT_EQ("", placed());
    tick(1);
    EXPECT_EQ("8123", placed());

    // 81 and nothing more: the long timer of 10 s drops the route.
    SetUp();
    plan(text);
    type("81");
    tick(9);
    EXPECT_EQ("(none)", errorShown());
    EXPECT_EQ(1u, m_plan->candidates().size());
    tick(1);
    EXPECT_EQ("\n" + noRoute, errorShown());
    EXPECT_NE(std::string::npos, m_log.take().find("Account 1: Dialplan timeout. No route for this number"));
    EXPECT_TRUE(m_plan->candidates().empty());

    // 812 and the dial key: not complete, so the error at once.
    SetUp();
    plan(text);
    type("812");
    EXPECT_FALSE(m_plan->processDigit(false, "812"));
    EXPECT_EQ("\n" + noRoute, errorShown());
    EXPECT_TRUE(frames().empty());

    // A long timer of 0 is no long timer.
    SetUp();
    plan("(8XXX. L0)");
    type("81");
    tick(300);
    EXPECT_EQ(1u, m_plan->candidates().size());
    EXPECT_EQ("(none)", errorShown());
}

TEST_F(UiDialplanEngineTest, TheDialKeyDialsACompleteRouteThatTheTimersLeave)
{
    // 12 completes route 0, which may take more keys and has no short timer, while route 1
    // is still open: the timers dial nothing, the dial key dials route 0.
    plan("(1X.S0|1234)");
    type("12");
    tick(4);
    EXPECT_EQ("", placed());
    EXPECT_EQ(2u, m_plan->candidates().size());
    EXPECT_FALSE(m_plan->processDigit(false, "12"));
    EXPECT_EQ("12", placed());

    // '#' with StopDialAtHash off is the caller's.
    SetUp();
    plan("(1X.S0|1234)");
    type("12");
    EXPECT_TRUE(m_plan->processDigit(true, "12"));
    EXPECT_TRUE(frames().empty());
}

TEST_F(UiDialplanEngineTest, AccountsAndPlanChanges)
{
    // ACCOUNT:3 makes account 3 current before the call.
    plan("(5(ACCOUNT:3))");
    type("5");
    EXPECT_EQ(3, AccountManager::instance().currentAccount());
    const int id = CallsManager::getInstance().getCurrentCallId();
    EXPECT_EQ("5", placed());
    EXPECT_EQ("3", column(id, "account"));

    // A disabled account finds no candidate; the next tick ends the number.
    SetUp();
    setting(accountNode(1, ".Common"), "Enable", "false");
    plan("(5X)");
    EXPECT_EQ((std::vector<bool>{true}), type("5"));
    EXPECT_NE(std::string::npos, m_log.take().find("Account 1: disable"));
    tick(1);
    EXPECT_EQ("\n" + localised("loc.mNoRouteToDestination"), errorShown());

    // A plan re-loaded mid-number resets the engine; a cleared plan disables it.
    SetUp();
    Dialplan &engine = plan("(8XXX|9)");
    type("8");
    EXPECT_EQ(1u, engine.candidates().size());
    setting(accountNode(1, ".Dialplan"), "regexp", "(9)");
    engine.configNotify({{accountNode(1, ".Dialplan"), "regexp"}});
    EXPECT_TRUE(engine.candidates().empty());
    EXPECT_FALSE(engine.isTiming());
    EXPECT_EQ(1u, engine.routes().size());
    // A notice for another account's plan changes nothing.
    setting(accountNode(1, ".Dialplan"), "regexp", "");
    engine.configNotify({{accountNode(2, ".Dialplan"), "regexp"}});
    EXPECT_TRUE(engine.isEnabled());
    engine.configNotify({{accountNode(1, ".Dialplan"), "regexp"}});
    EXPECT_FALSE(engine.isEnabled());
    EXPECT_TRUE(engine.analyzeNumber("9"));
    EXPECT_TRUE(frames().empty());
    // A plan that fails to compile keeps the routes it had.
    setting(accountNode(1, ".Dialplan"), "regexp", "(1A)");
    engine.configNotify({{accountNode(1, ".Dialplan"), "regexp"}});
    EXPECT_TRUE(engine.isEnabled());
    EXPECT_EQ(1u, engine.routes().size());
    EXPECT_EQ("9", engine.routes().front().regexStr());
}

TEST_F(UiDialplanEngineTest, TheDialNumberScreenHandsItsKeysToTheCurrentAccountsPlan)
{
    Dialplan *engine = AccountManager::instance().dialplan(1);
    ASSERT_NE(nullptr, engine);
    EXPECT_EQ(engine, AccountManager::instance().currentDialplan());
    EXPECT_EQ(nullptr, AccountManager::instance().dialplan(9));
    auto load = [&](const char *text) {
        setting(accountNode(1, ".Dialplan"), "regexp", text);
        engine->configNotify({{accountNode(1, ".Dialplan"), "regexp"}});
    };
    auto press = [&](const std::string &keys) {
        ScreenStack::instance().enterDialNumber(nullptr);
        for (char c : keys)
            m_screens->dialNumber->pressDigit(c);
    };

    load("(112|2X.)");
    press("112");
    EXPECT_EQ("112", placed());

    // The dial key on a number its route does not yet complete.
    SetUp();
    press("2");
    m_screens->dialNumber->actionOk();
    EXPECT_EQ("\n" + localised("loc.mNoRouteToDestination"), errorShown());
    EXPECT_TRUE(frames().empty());

    // '#' ends the number when the account says so.
    SetUp();
    setting(accountNode(1, ".SupplementaryServices.StopDialAtHash"), "Enable", "true");
    press("21#");
    EXPECT_EQ("21", placed());

    // Without a plan the dial key calls the number as typed.
    SetUp();
    load("");
    press("77");
    m_screens->dialNumber->actionOk();
    EXPECT_EQ("77", placed());
}

TEST_F(UiDialplanEngineTest, InTransferModeTheNumberGoesToTheCallInTransfer)
{
    CallsManager &calls = CallsManager::getInstance();
    struct {
        const char *what;
        const char *plan;
        const char *number;
        bool dialKey;
    } cases[] = {
        // Completed by its last key: auto-dial, the calls manager's make-call road.
        {"auto-dial", "(112)", "112", false},
        // Dialled by the dial key: auto-dial off, the number handed to the transfer.
        {"dial key", "(1X.S0|1234)", "12", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        const int ringing = incomingCall("2040", 1, "ringing");
        drain();
        calls.setTransferMode(true);
        calls.setTransferCallId(ringing);
        plan(c.plan);
        type(c.number);
        if (c.dialKey) {
            EXPECT_FALSE(m_plan->processDigit(false, c.number));
        }
        EXPECT_EQ((std::vector<std::vector<uint8_t>>{Bytes(80).i32(5).i32(ringing).text(c.number, 256)}), frames());
        EXPECT_EQ(1, calls.getHiddenCallType(ringing));
    }
    calls.setTransferMode(false);
}

TEST_F(UiDialplanEngineTest, DigitsTypedInTheWindowDialThroughThePlan)
{
    m_screens.reset();
    PhoneWindow phone;
    setting(accountNode(1, ".Dialplan"), "regexp", "(3XX)");
    AccountManager::instance().dialplan(1)->configNotify({{accountNode(1, ".Dialplan"), "regexp"}});
    QTest::keyClicks(phone.window.get(), "301");
    const int id = CallsManager::getInstance().getCurrentCallId();
    EXPECT_EQ("301", placed());
    EXPECT_EQ("outgoing", column(id, "direction"));
    EXPECT_EQ("trying", column(id, "status"));
    EXPECT_EQ(BaseScreen::outcomingCall, ScreenStack::instance().callScreen()->currentScreenType());
    saveScreenshot(phone.window.get(), "ui", "dialplan_outgoing_call");
    setting(accountNode(1, ".Dialplan"), "regexp", "");
    AccountManager::instance().dialplan(1)->configNotify({{accountNode(1, ".Dialplan"), "regexp"}});
}

TEST_F(UiDialplanEngineTest, AccountAndEditingKeysOnTheDialNumberScreen)
{
    AccountManager &accounts = AccountManager::instance();
    auto load = [&](int account, const char *text) {
        setting(accountNode(account, ".Dialplan"), "regexp", text);
        accounts.dialplan(account)->configNotify({{accountNode(account, ".Dialplan"), "regexp"}});
    };
    load(1, "(8XXX L3)");
    load(3, "(8XXX L3)");
    Dialplan &first = *accounts.dialplan(1);
    Dialplan &third = *accounts.dialplan(3);
    ScreenStack::instance().enterDialNumber(nullptr);
    m_screens->dialNumber->pressDigit('8');
    EXPECT_EQ(1u, first.candidates().size());

    // The account key: account 1's number is forgotten, account 3's plan takes the typed 8.
    m_screens->dialNumber->actionAccount(3);
    EXPECT_EQ(3, accounts.currentAccount());
    EXPECT_TRUE(first.candidates().empty());
    EXPECT_FALSE(first.isTiming());
    EXPECT_EQ(1u, third.candidates().size());

    // An editing key that keeps the number gives the long timer its full time again.
    m_screens->dialNumber->pressDigit('1');
    EXPECT_EQ(1u, third.candidates().size());
    third.timerProcess();
    third.timerProcess();
    m_screens->dialNumber->moveLeft();
    third.timerProcess();
    third.timerProcess();
    EXPECT_EQ(1u, third.candidates().size());
    third.timerProcess();
    EXPECT_TRUE(third.candidates().empty());
    EXPECT_EQ("\n" + localised("loc.mNoRouteToDestination"), errorShown());
    load(1, "");
    load(3, "");
}

TEST_F(UiDialplanEngineTest, TheForwardScreenHandsItsNumberToTheTransfer)
{
    CallsManager &calls = CallsManager::getInstance();
    Dialplan *engine = AccountManager::instance().dialplan(1);
    auto load = [&](const char *text) {
        setting(accountNode(1, ".Dialplan"), "regexp", text);
        engine->configNotify({{accountNode(1, ".Dialplan"), "regexp"}});
    };
    // The incoming-call screen's road to the screen: the ringing call is the transfer call.
    auto open = [&](int ringing) {
        calls.stopTransfer();
        calls.setTransferCallId(ringing);
        auto *forward = new Forward(nullptr, nullptr);
        ScreenFactory::placeWidgets(forward, m_screens->window.get());
        ScreenStack::instance().showScreen(forward, nullptr);
        EXPECT_TRUE(calls.isTransferMode());
        return forward;
    };
    // Showing the screen holds the talking calls only: the ringing one is not asked.
    auto forwarded = [](int callId, const std::string &number) {
        return std::vector<std::vector<uint8_t>>{Bytes(80).i32(5).i32(callId).text(number, 256)};
    };

    // A plan in force: the key that completes the route forwards the call.
    load("(3XX)");
    int ringing = incomingCall("2040", 1, "ringing");
    m_screens->callScreen->addIncomingCall(ringing);
    drain();
    Forward *forward = open(ringing);
    for (char key : std::string("301"))
        forward->pressDigit(key);
    EXPECT_EQ(forwarded(ringing, "301"), frames());
    EXPECT_EQ(1, calls.getHiddenCallType(ringing));
    EXPECT_FALSE(ScreenStack::instance().contains("Forward"));
    EXPECT_FALSE(calls.isTransferMode());

    // No plan: OK forwards the number as typed; the screen is left.
    SetUp();
    load("");
    ringing = incomingCall("2041", 1, "ringing");
    m_screens->callScreen->addIncomingCall(ringing);
    drain();
    forward = open(ringing);
    forward->pressDigit('7');
    forward->pressDigit('7');
    forward->actionOk();
    EXPECT_EQ(forwarded(ringing, "77"), frames());
    EXPECT_FALSE(ScreenStack::instance().contains("Forward"));
    EXPECT_FALSE(calls.isTransferMode());

    // Back with nothing typed gives up the transfer.
    SetUp();
    ringing = incomingCall("2042", 1, "ringing");
    m_screens->callScreen->addIncomingCall(ringing);
    drain();
    forward = open(ringing);
    forward->pressDigit('5');
    forward->actionBackspace();
    EXPECT_TRUE(forward->number().empty());
    forward->actionBack();
    EXPECT_FALSE(ScreenStack::instance().contains("Forward"));
    EXPECT_EQ(-1, calls.getTransferCallId());
    EXPECT_FALSE(calls.isTransferMode());
    EXPECT_TRUE(frames().empty());
}

TEST_F(UiDialplanEngineTest, ARingingCallIsForwardedFromTheWindow)
{
    m_screens.reset();
    PhoneWindow phone;
    const int ringing = incomingCall("2050", 1, "ringing");
    phone.send(MQType::callReceiveInvite, Bytes().i32(ringing).u8(0).u8(0).i32(0).u8(0));
    ASSERT_TRUE(ScreenStack::instance().isCallScreenOnTop());
    drain();
    // The transfer key of the ringing call's screen opens "Forward"; OK forwards.
    QTest::keyClick(phone.window.get(), Qt::Key_T);
    ASSERT_TRUE(ScreenStack::instance().isTop("Forward"));
    QTest::keyClicks(phone.window.get(), "4711");
    saveScreenshot(phone.window.get(), "ui", "forward_screen");
    QTest::keyClick(phone.window.get(), Qt::Key_Return);
    EXPECT_EQ((std::vector<std::vector<uint8_t>>{Bytes(80).i32(5).i32(ringing).text("4711", 256)}), frames());
    EXPECT_FALSE(ScreenStack::instance().contains("Forward"));
}
