// The calls manager and the call-screen list over real monitoring.db rows (written by the
// SIP program's own writer), with the UI's messaging threads and the real broker: the
// answers of the queries, the frames the SIP program's slot receives, outgoing calls and
// transfers, stepping through the call screens, and the real SIP program taking a call.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <cstring>
#include <functional>
#include <thread>

#include "UiCalls.h"
#include "audio/Audio.h"
#include "UiChain.h"
#include "dialplan/Dialplan.h"
#include "menumanager/AccountManager.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/customwidgets/CallWidget.h"
#include "menumanager/customwidgets/TopWidget.h"
#include "menumanager/screens/BaseCallScreen.h"
#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/LogCapture.h"
#include "testing/Ports.h"
#include "testing/Sipp.h"
#include "testing/Screenshots.h"

using namespace phone_test;
using namespace ui_test;

namespace {

const char kAccount1[] = "config.VoIP.Accounts.Account1.Common";
const char kAccount2[] = "config.VoIP.Accounts.Account2.Common";

// The short command frame: one leading byte, then the command and the call id as 32-bit values, 9
// bytes in all. Commands with more fields are built in place from the same start.
std::vector<uint8_t> keyFrame(int32_t kpe, int32_t callId)
{
    return Bytes(80).i32(kpe).i32(callId);
}

// Taken before and after an action, this shows whether the action added a call to the manager's
// list.
int rowCount()
{
    return CallsManager::getInstance().getCalls().size();
}

class UiCallsTest : public ::testing::Test {
protected:
    // Several tests also call this between their cases, so it must work from any state a case
    // leaves. The calls manager, the network state and the settings outlive the fixture and are
    // put back here by hand.
    void SetUp() override
    {
        ASSERT_TRUE(UiChain::start());
        clearCalls();
        setting(kAccount1, "Enable", "true");
        setting(kAccount2, "Enable", "false");
        Localization::instance().reload(rootPath("/etc/quillon/loc_eng.yaml"));
        Monitoring::instance().getNetworkState().ready = true;
        CallsManager &calls = CallsManager::getInstance();
        // Transfer state and the current call id live in the singleton. Left over from one case, a
        // transfer would turn the next dialled number into a forward or a consultation call.
        calls.stopTransfer();
        calls.setTransferMode(false);
        calls.setCurrentCallId(-1);
        // Two resets, because a single reset(new PhoneScreens) would build the new screens while
        // the old ones still exist.
        m_screens.reset();
        m_screens.reset(new PhoneScreens);
        // Last, so that frames and log lines caused by the set-up itself are gone before the test
        // body starts.
        drain();
        m_log.take();
    }
    void TearDown() override { m_screens.reset(); }

    static void drain() { UiChain::drainVoip(); }
    // Takes the frames sent since the last call, so consecutive checks in a test compare separate
    // batches.
    static std::vector<std::vector<uint8_t>> frames() { return UiChain::voipFrames(); }
    // The list belongs to m_screens. A reference kept across a SetUp() call would dangle, so the
    // tests ask for it again.
    CallScreenList &list() { return *m_screens->callScreen->getCallScreenList(); }

    LogCapture m_log{"ui-calls.log"};
    std::unique_ptr<PhoneScreens> m_screens;
};

TEST_F(UiCallsTest, CallStatusAndTheStateOfAllCalls)
{
    CallsManager &calls = CallsManager::getInstance();
    // The hidden type is looked at before the status. Type 1 gives 7 for a ringing and a talking
    // call alike, and type 2 gives 0 for a ringing one, the same answer as for an unknown id. With
    // type 0 the status decides: ringing 2, talking 4, holded 5, canceled 6.
    const struct {
        const char *status;
        int hiddenType;
        int expected;
    } statuses[] = {{"ringing", 2, 0}, {"ringing", 1, 7}, {"talking", 1, 7}, {"ringing", 0, 2},
                    {"talking", 0, 4}, {"holded", 0, 5},  {"canceled", 0, 6}};
    for (const auto &s : statuses) {
        SCOPED_TRACE(std::string(s.status) + " hidden " + std::to_string(s.hiddenType));
        clearCalls();
        const int id = incomingCall("2001", 1, s.status);
        calls.setHiddenCallType(id, s.hiddenType);
        EXPECT_EQ(s.expected, calls.getCallStatus(id));
    }
    EXPECT_EQ(0, calls.getCallStatus(424242));

    // "Ringing only" also holds with no calls at all, since no call contradicts it. A call of
    // hidden type 2 is left out of the three answers, so that row equals the empty one. Waiting
    // needs a ringing call next to a talking one.
    const struct {
        const char *what;
        std::vector<std::pair<const char *, int>> calls;  // status, hidden type
        bool waiting, ringingOnly, inSetup;
    } states[] = {
        {"no call", {}, false, true, false},
        {"one ringing", {{"ringing", 0}}, false, true, true},
        {"ringing and talking", {{"ringing", 0}, {"talking", 0}}, true, false, true},
        {"returned only", {{"holded", 2}}, false, true, false},
    };
    for (const auto &st : states) {
        SCOPED_TRACE(st.what);
        clearCalls();
        for (const auto &c : st.calls)
            calls.setHiddenCallType(incomingCall("2002", 1, c.first), c.second);
        EXPECT_EQ(st.waiting, calls.isCallWaiting());
        EXPECT_EQ(st.ringingOnly, calls.isRingingOnly());
        EXPECT_EQ(st.inSetup, calls.hasCallsInSetup());
    }

    // Held calls on an account, among the listed calls.
    clearCalls();
    const int talking = incomingCall("2003", 1, "talking");
    const int held = incomingCall("2004", 1, "holded");
    // The held call is already in the cache here. The answer comes from the call-screen list, so
    // it turns true only after addScreen(), and for account 1 alone.
    EXPECT_FALSE(calls.hasHoldedCallOnAccount(1)) << "no call is listed yet";
    list().addScreen(talking, m_screens->callScreen->createCallScreen(BaseScreen::answeredCall, talking));
    list().addScreen(held, m_screens->callScreen->createCallScreen(BaseScreen::answeredCall, held));
    EXPECT_TRUE(calls.hasHoldedCallOnAccount(1));
    EXPECT_FALSE(calls.hasHoldedCallOnAccount(2));
}

TEST_F(UiCallsTest, SettingsAndNames)
{
    CallsManager &calls = CallsManager::getInstance();
    // This check must come before the setting is written. Unset gives -1 as it stands, not
    // multiplied, while a set value is scaled by 1000: 3 becomes 3000.
    EXPECT_EQ(-1, CallsManager::getErrorShowAndBusyToneTime());
    setting("config.UserInterface.Common", "ErrorShowAndBusyToneTime", "3");
    EXPECT_EQ(3000, CallsManager::getErrorShowAndBusyToneTime());

    const int id = incomingCall("2010", 1, "ringing");
    // These values go straight into the rows, behind the manager's back. Without the cache update
    // that follows, getCall() would return the call without its name and diversion.
    voipRows({"name", std::to_string(id), "Alice", "diversion", std::to_string(id), "2099"});
    CallsCacheList::getInstance().update();
    const CallEntity call = calls.getCall(id);

    // Nothing configured: no name and no search logged.
    m_log.take();
    // The source settings build up from here: none, then the local book, then the SIP name as
    // well. Each check relies on the ones before it not having set more.
    EXPECT_TRUE(calls.getContactNameFromNameSource(1, call).isEmpty());
    EXPECT_EQ(std::string::npos, m_log.take().find("Searched"));

    const char *node = "config.UserInterface.Display.CustomerNames";
    setting(node, "CustomerNamesOrder1", "LocalBook");
    // The local book has nobody with this number and is the one source so far, so Alice is not
    // found although the call carries her name. The diversion name has the text 2099 to fall back
    // on, the contact name has nothing.
    EXPECT_TRUE(calls.getContactName(call).isEmpty());
    EXPECT_EQ("2099", calls.getDiversionName(call).toStdString()) << "falls back to the diversion text";
    setting(node, "CustomerNamesOrder2", "SIPDisplayName");
    // The local book still misses, so the search goes on to the second source. The contact is made
    // up from the call itself: its SIP name and its own number 2010, not the diversion's.
    const QList<Contact> found = calls.getContactNameFromNameSource(1, call);
    ASSERT_EQ(1, found.size());
    EXPECT_EQ("Alice", found[0].getName().toStdString());
    EXPECT_EQ("2010", found[0].getFirstNumber().toStdString());
    const std::string log = m_log.take();
    EXPECT_NE(std::string::npos, log.find("Searched for a contact name in a SIP - data"));
    EXPECT_NE(std::string::npos, log.find("getContactNameFromNameSource: Contact name: Alice"));

    // The same call and the same sources, but no number: the search gives nothing even though the
    // SIP name alone would have been enough to answer.
    const CallEntity noNumber(id, "ringing", "Alice", "", "", 1, 1, 0, false, "", QDateTime());
    EXPECT_TRUE(calls.getContactNameFromNameSource(1, noNumber).isEmpty());
}

TEST_F(UiCallsTest, CommandsLeaveAsTheirFrames)
{
    CallsManager &calls = CallsManager::getInstance();
    // The test makes no rows for ids 41 to 44. The commands send the id they are given and do not
    // need the call to exist.
    ASSERT_TRUE(CallsManager::answerCall(41));
    ASSERT_TRUE(calls.endCall(42));
    ASSERT_TRUE(calls.holdCall(43));
    // The number field is 256 bytes wide. A number of 300 characters arrives cut to 255, which
    // leaves the last byte of the field free for the terminator.
    ASSERT_TRUE(calls.pickupCall(44, 2, std::string(300, '7')));
    const std::vector<std::vector<uint8_t>> expected = {
        keyFrame(6, 41), keyFrame(8, 42), keyFrame(3, 43), Bytes(80).i32(9).i32(44).i32(2).text(std::string(255, '7'), 256)};
    EXPECT_EQ(expected, frames());

    // Two talking calls, a held one and the local conference's entry: two holds.
    const int a = incomingCall("2020", 1, "talking");
    const int b = incomingCall("2021", 1, "talking");
    const int c = incomingCall("2022", 1, "holded");
    // The list holds four entries in this order. The conference entry has id -1, which names no
    // call the SIP program could hold, and c is held already, so frames go out for a and b, in
    // list order.
    for (int id : {a, -1, b, c})
        list().addScreen(id, m_screens->callScreen->createCallScreen(id < 0 ? BaseScreen::localConference : BaseScreen::answeredCall, id));
    calls.holdAllCalls();
    EXPECT_EQ((std::vector<std::vector<uint8_t>>{keyFrame(3, a), keyFrame(3, b)}), frames());
}

TEST_F(UiCallsTest, MakingCalls)
{
    CallsManager &calls = CallsManager::getInstance();
    ScreenStack &stack = ScreenStack::instance();
    // An empty errorText means that no error screen may appear. An empty logged means that the log
    // is not checked.
    const struct Row {
        const char *what;
        const char *number;
        bool networkReady;
        int account;
        bool outgoingInRingback;
        bool placed;
        const char *errorText;  // on the error screen, "" none
        const char *logged;
    } rows[] = {
        {"empty number", "", true, 1, false, false, "", ""},
        {"network not ready", "3001", false, 1, false, false, "Network unavailable", ""},
        {"account disabled", "3001", true, 2, false, false, "Account disabled", ""},
        {"an outgoing call in ringback", "3001", true, 1, true, false, "",
         "Can't add new outcouming call, there is already one"},
        {"success", "3001", true, 1, false, true, "", "saveAddCall(): callId="},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // A row leaves behind calls, settings and perhaps an error screen on the stack, so each
        // one starts from a new set-up.
        SetUp();
        Monitoring::instance().getNetworkState().ready = r.networkReady;
        setting("config.VoIP.Accounts.Common", "DefaultAccount", "1");
        AccountManager::instance().changeCurrentAccount(1);
        // Shown, the call's screen makes its account current.
        const int talking = incomingCall("2030", 1, "talking");
        list().addScreen(talking, m_screens->callScreen->createCallScreen(BaseScreen::answeredCall, talking));
        // Account 2 is enabled just long enough to become the current account and then disabled,
        // so the call is tried on a current account that may not call. It comes after addScreen(),
        // which would switch back to account 1.
        if (r.account == 2) {
            setting(kAccount2, "Enable", "true");
            AccountManager::instance().changeCurrentAccount(2);
            setting(kAccount2, "Enable", "false");
        }
        int ringback = -1;
        // A second call, outgoing and still in ringback, written by the SIP program's writer. The
        // manager sees it once the cache is updated, and that one call is enough to refuse another
        // outgoing one.
        if (r.outgoingInRingback) {
            ringback = voipRows({"call-out", "2031", "0", "0"})[0];
            voipRows({"status", std::to_string(ringback), "ringback"});
            CallsCacheList::getInstance().update();
        }
        // Counted after the calls of the set-up are in the cache, so the difference is the work of
        // saveAddCall() alone.
        const int before = rowCount();
        m_log.take();
        const int id = calls.saveAddCall(r.number);
        const std::string log = m_log.take();
        if (*r.logged) {
            EXPECT_NE(std::string::npos, log.find(r.logged)) << log;
        }
        if (*r.errorText) {
            EXPECT_EQ(r.errorText, m_screens->error->text().toStdString());
        }
        if (!r.placed) {
            // The talking call has a screen in the list, but nothing has entered the call screen,
            // so the stack still shows the idle screen when a refusal has no text.
            EXPECT_EQ(std::string(r.errorText).empty() ? "RootState" : "ErrorScreen",
                      stack.top()->getName().toStdString())
                << "an error screen only with a text";
            // A refusal leaves no trace: no id, no row and no frame. The talking call is therefore
            // not put on hold for a call that is not made.
            EXPECT_EQ(-1, id);
            EXPECT_EQ(before, rowCount());
            EXPECT_TRUE(frames().empty());
            continue;
        }
        ASSERT_GT(id, 0);
        // The columns are read from the row itself and the number once more through the manager,
        // so both the table and the cache are known to hold the new call.
        EXPECT_EQ("outgoing", column(id, "direction"));
        EXPECT_EQ("trying", column(id, "status"));
        EXPECT_EQ("1", column(id, "account"));
        EXPECT_EQ("3001", column(id, "number"));
        EXPECT_EQ("3001", calls.getCallNumber(id).toStdString()) << "the call is in the cache";
        EXPECT_TRUE(stack.isCallScreenOnTop());
        EXPECT_EQ(id, calls.getCurrentCallId());
        EXPECT_EQ(id, m_screens->callScreen->getCurrentCallId());
        EXPECT_EQ(BaseScreen::outcomingCall, m_screens->callScreen->currentScreenType());
        // The other call is held before the make-call frame goes.
        EXPECT_EQ((std::vector<std::vector<uint8_t>>{keyFrame(3, talking), Bytes(80).i32(7).i32(id).u8(0)}), frames());
        saveScreenshot(m_screens->window.get(), "ui", "call_screen_outgoing");
    }
    // The error screen of the last failure, as the user sees it.
    SetUp();
    Monitoring::instance().getNetworkState().ready = false;
    calls.saveAddCall("3002");
    saveScreenshot(m_screens->window.get(), "ui", "error_screen");
}

TEST_F(UiCallsTest, DialledOnTheDialNumberScreen)
{
    CallsManager &calls = CallsManager::getInstance();
    ScreenStack &stack = ScreenStack::instance();
    stack.enterDialNumber(nullptr);
    ASSERT_TRUE(stack.isDialNumberOnTop());
    // Four digits and one backspace: 2077 becomes 207. The call is then looked up under 207, which
    // shows that the corrected number was dialled.
    for (char digit : std::string("2077"))
        stack.top()->pressDigit(digit);
    stack.top()->actionBackspace();
    EXPECT_EQ("207", m_screens->dialNumber->number());
    stack.top()->actionOk();
    const int id = calls.getCallIdByNumber("207");
    ASSERT_GT(id, 0);
    EXPECT_TRUE(stack.isCallScreenOnTop());
    // The dial screen has left the stack. Ending the call therefore leads to the idle screen and
    // not back to the typed number.
    EXPECT_EQ((std::vector<std::string>{"RootState", "CallScreen"}), [&] {
        std::vector<std::string> names;
        for (BaseScreen *s : stack.screens())
            names.push_back(s->getName().toStdString());
        return names;
    }());
    // No other call exists, so no hold frame comes before the make-call frame.
    EXPECT_EQ((std::vector<std::vector<uint8_t>>{Bytes(80).i32(7).i32(id).u8(0)}), frames());

    // The user's own name for the call goes into the row and the cache.
    calls.setContactName(id, "Carol");
    EXPECT_EQ("Carol", column(id, "contact_name"));
    EXPECT_EQ("Carol", calls.getCall(id).getContactName().toStdString());
}

TEST_F(UiCallsTest, ContactNameAndConferencePortOfTheRow)
{
    CallsManager &calls = CallsManager::getInstance();
    const int named = calls.addCall("3010", 1, "Bob");
    EXPECT_EQ("Bob", column(named, "contact_name"));
    clearCalls();
    // A port is 16 bits wide, so 70000 does not fit and is stored as 0, like a port that was not
    // given. The address is kept in all three cases.
    for (int port : {0, 70000, 5060}) {
        SCOPED_TRACE(port);
        const int id = calls.addCall("3011", "conf.example", port);
        EXPECT_EQ(std::to_string(port == 5060 ? 5060 : 0), column(id, "conf_server_port"));
        EXPECT_EQ("conf.example", column(id, "conf_server_addr"));
        clearCalls();
    }
    // An account that may not call: the current one instead, with a warning.
    const int fallback = calls.addCall("3012", 2, "");
    EXPECT_EQ("1", column(fallback, "account"));
    EXPECT_NE(std::string::npos, m_log.take().find("Attempt to call from unacceptable account (2). Call from default"));
}

TEST_F(UiCallsTest, Transfers)
{
    CallsManager &calls = CallsManager::getInstance();
    ScreenStack &stack = ScreenStack::instance();

    // The dial screens' path places the call with the network down.
    Monitoring::instance().getNetworkState().ready = false;
    calls.commonProcessMakeCall("3020", 1);
    const int placed = calls.getCallIdByNumber("3020");
    ASSERT_GT(placed, 0);
    EXPECT_EQ((std::vector<std::vector<uint8_t>>{Bytes(80).i32(7).i32(placed).u8(0)}), frames());

    // Transfer mode with the transferred call ringing: a forward, no row.
    SetUp();
    const int ringing = incomingCall("2040", 1, "ringing");
    // The mode and the call id must both be set before dialling. What happens then depends on the
    // transferred call: a ringing one is forwarded at once, a talking one is first held for a
    // consultation call.
    calls.setTransferMode(true);
    calls.setTransferCallId(ringing);
    const int before = rowCount();
    calls.commonProcessMakeCall(std::string(300, '5'), 1);
    EXPECT_EQ(before, rowCount());
    std::vector<std::vector<uint8_t>> got = frames();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(Bytes(80).i32(5).i32(ringing).text(std::string(255, '5'), 256).get(), got[0]);
    // 1 leading byte, 4 for the command, 4 for the call id and the 256-byte number field make 265.
    // The length stays the same however long the number is.
    EXPECT_EQ(265u, got[0].size());
    EXPECT_EQ(1, calls.getHiddenCallType(ringing));
    EXPECT_EQ(-1, calls.getTransferCallId()) << "the call screen ended the transfer";

    // With it talking: a consultation call that becomes the target, then the transfer.
    SetUp();
    const int talking = incomingCall("2041", 1, "talking");
    m_screens->callScreen->addIncomingCall(talking);
    calls.setTransferMode(true);
    calls.setTransferCallId(talking);
    // A transferred call alone is not yet a pair. Once dialling has set the target, both calls
    // count as in transfer, and an unrelated id still does not.
    EXPECT_FALSE(calls.isCallInTransfer(talking)) << "no target yet";
    calls.commonProcessMakeCall("3021", 1);
    const int consult = calls.getCallIdByNumber("3021");
    ASSERT_GT(consult, 0);
    EXPECT_EQ(consult, calls.getTransferTargetCallId());
    EXPECT_TRUE(calls.isCallInTransfer(talking));
    EXPECT_TRUE(calls.isCallInTransfer(consult));
    EXPECT_FALSE(calls.isCallInTransfer(4242));
    // The order matters: the talking call is held before the consultation call goes out, so the
    // two are not active together.
    EXPECT_EQ((std::vector<std::vector<uint8_t>>{keyFrame(3, talking), Bytes(80).i32(7).i32(consult).u8(0)}), frames());
    calls.setTransferNumber("3021");
    calls.executeTransfer();
    // An attended transfer names both calls, the transferred one first and then the consultation
    // call, followed by the number.
    EXPECT_EQ((std::vector<std::vector<uint8_t>>{Bytes(80).i32(4).i32(talking).i32(consult).text("3021", 256)}), frames());
    EXPECT_EQ(1, calls.getHiddenCallType(talking));
    EXPECT_EQ(1, calls.getHiddenCallType(consult));
    // Both stay on the display until the SIP program reports the outcome.
    EXPECT_TRUE(list().contains(talking));
    EXPECT_TRUE(list().contains(consult));

    // While those hidden calls are still under way, a new transfer sends nothing and clears.
    const int other = incomingCall("2042", 1, "talking");
    calls.setTransferCallId(other);
    calls.setTransferNumber("3022");
    m_log.take();
    calls.executeTransfer();
    EXPECT_TRUE(frames().empty());
    EXPECT_EQ(-1, calls.getTransferCallId());
    EXPECT_TRUE(calls.getTransferNumber().empty());
    EXPECT_NE(std::string::npos, m_log.take().find("Transfer of call " + std::to_string(other) +
                                                    " not sent: hidden call " + std::to_string(talking)));

    // Dialling the held hidden call's number in transfer mode: no call, no transfer, a warning.
    SetUp();
    // The number dialled below already belongs to this call, which is held and hidden. Row count
    // and frames show that it is neither dialled a second time nor used as the target.
    const int target = voipRows({"call-out", "3030", "0", "0"})[0];
    voipRows({"status", std::to_string(target), "holded"});
    calls.setHiddenCallType(target, HiddenCallType::hidden);
    const int current = incomingCall("2043", 1, "talking");
    calls.setTransferMode(true);
    calls.setTransferCallId(current);
    const int rows = rowCount();
    calls.commonProcessMakeCall("3030", 1);
    EXPECT_EQ(rows, rowCount());
    EXPECT_TRUE(frames().empty());
    EXPECT_EQ(-1, calls.getTransferCallId());
    EXPECT_NE(std::string::npos, m_log.take().find("hidden call " + std::to_string(target)));

    // Blind: target -1, only the transferred call hidden.
    SetUp();
    const int blind = incomingCall("2044", 1, "talking");
    const int bystander = incomingCall("2045", 1, "holded");
    // No target is set, which is what makes the transfer blind: the frame carries -1 in its place.
    // The held bystander is not mistaken for the target and keeps hidden type 0.
    calls.setTransferCallId(blind);
    calls.setTransferNumber("3040");
    calls.executeTransfer();
    EXPECT_EQ((std::vector<std::vector<uint8_t>>{Bytes(80).i32(4).i32(blind).i32(-1).text("3040", 256)}), frames());
    EXPECT_EQ(1, calls.getHiddenCallType(blind));
    EXPECT_EQ(0, calls.getHiddenCallType(bystander));
    EXPECT_TRUE(stack.isRootOnTop() || stack.isCallScreenOnTop());
}

TEST_F(UiCallsTest, CallScreenListStepsAndRepairs)
{
    CallsManager &calls = CallsManager::getInstance();
    // Not -1, because -1 is a real answer here: the list gives it when no call is current.
    const int kAny = -2;
    // The last call added is current, so the rows start at index 2, call 13. Next wraps to index
    // 0. Removing 13 leaves index 2 past the end, and the list goes to the first call; removing 12
    // instead moves the index to 1, where 13 now is. An index still in range is kept: with 12
    // current at index 1, removing 11 leaves {12, 13} and makes 13 current.
    const struct Row {
        const char *what;
        std::function<void(CallScreenList &)> act;
        std::vector<int> ids;
        int index;
        int current;  // the list's current call id
        int manager;  // the calls manager's, kAny when not fixed
        const char *logged;
    } rows[] = {
        {"three calls, next wraps to the first", [](CallScreenList &l) { l.nextScreen(); }, {11, 12, 13}, 0, 11, 11, ""},
        {"next then previous", [](CallScreenList &l) { l.nextScreen(), l.previousScreen(); }, {11, 12, 13}, 2, 13, 13, ""},
        {"current last removed", [](CallScreenList &l) { l.removeScreen(13); }, {11, 12}, 0, 11, 11,
         "Fixed index=0 callId=11"},
        {"another removed before the current last", [](CallScreenList &l) { l.removeScreen(12); }, {11, 13}, 1, 13, 13,
         "Fixed index=1 callId=13"},
        {"current first removed", [](CallScreenList &l) { l.setCurrentByCallId(11), l.removeScreen(11); }, {12, 13}, 0,
         12, 12, "Removed callId=11 count=1"},
        {"a call in front of the current removed", [](CallScreenList &l) { l.setCurrentByCallId(12), l.removeScreen(11); },
         {12, 13}, 1, 13, 13, ""},
        {"every call removed", [](CallScreenList &l) { l.removeScreen(11), l.removeScreen(12), l.removeScreen(13); }, {},
         0, -1, kAny, "Call screen list is empty"},
        {"duplicate addScreen keeps its place and becomes current",
         [&](CallScreenList &l) { l.addScreen(11, m_screens->callScreen->createCallScreen(3, 11)); }, {11, 12, 13},
         0, 11, 11, "addScreen(): Screen with callId=11 already exists"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // This replaces the screens and their list. The actions get the list as an argument, and
        // the last one reads m_screens when it runs, so both work on the new objects.
        SetUp();
        for (int id : {11, 12, 13})
            list().addScreen(id, m_screens->callScreen->createCallScreen(BaseScreen::answeredCall, id));
        // Adding the three screens logs lines too. Dropped here, they cannot satisfy the text
        // expected from the action.
        m_log.take();
        r.act(list());
        flushDeletes();
        EXPECT_EQ(QVector<int>(r.ids.begin(), r.ids.end()), list().getCallIds());
        EXPECT_EQ(r.index, list().getIndex());
        EXPECT_EQ(r.current, list().getCurrentCallId());
        if (r.manager != kAny) {
            EXPECT_EQ(r.manager, calls.getCurrentCallId());
        }
        if (*r.logged) {
            EXPECT_NE(std::string::npos, m_log.take().find(r.logged));
        }
    }

    // Keys: the conference key on an outgoing call's screen, on-hook with no screen.
    SetUp();
    // With an empty list the on-hook key still counts as handled. The conference key below is
    // different: on an outgoing call's screen it is ignored and reported as not handled.
    EXPECT_TRUE(list().actionOnhook());
    list().addScreen(21, m_screens->callScreen->createCallScreen(BaseScreen::outcomingCall, 21));
    m_log.take();
    EXPECT_FALSE(list().actionConference());
    EXPECT_NE(std::string::npos, m_log.take().find("actionConference() ignore"));

    // Answering holds the talking call; form 2 also ends the call still ringing back, and
    // the hold then waits, as every hold does while a call is being set up.
    for (bool endDialling : {false, true}) {
        SCOPED_TRACE(endDialling ? "form 2" : "form 1");
        SetUp();
        const int ringback = voipRows({"call-out", "3050", "0", "0"})[0];
        // In form 1 the outgoing call is talking, so there are two calls to hold. In form 2 it is
        // still ringing back and is the one to end.
        voipRows({"status", std::to_string(ringback), endDialling ? "ringback" : "talking"});
        const int talking = incomingCall("2050", 1, "talking");
        const int answered = incomingCall("2051", 1, "ringing");
        for (int id : {ringback, talking, answered})
            list().addScreen(id, m_screens->callScreen->createCallScreen(id == ringback && endDialling ? 5 : 4, id));
        list().setTalkingCallToHold(answered, endDialling);
        if (endDialling) {
            // One frame only: the hold of the talking call is missing because the outgoing call is
            // still in setup when it is asked for. In form 1 both holds go out in list order, and
            // the answered call is left alone.
            EXPECT_EQ((std::vector<std::vector<uint8_t>>{keyFrame(8, ringback)}), frames());
        } else {
            EXPECT_EQ((std::vector<std::vector<uint8_t>>{keyFrame(3, ringback), keyFrame(3, talking)}), frames());
        }
    }
}

TEST_F(UiCallsTest, CallScreensFollowTheCalls)
{
    CallsManager &calls = CallsManager::getInstance();
    ScreenStack &stack = ScreenStack::instance();
    CallScreen &screen = *m_screens->callScreen;
    const int a = incomingCall("2060", 1, "ringing");
    const int returned = incomingCall("2061", 1, "ringing");
    calls.setHiddenCallType(returned, HiddenCallType::returned);
    // The screens are made from the calls in the cache. The last one becomes current, and entering
    // the call screen with id -1 names no call and leaves that choice standing.
    screen.restoreCallScreens();
    stack.enterCallScreen(-1, nullptr);
    EXPECT_EQ(QVector<int>({a, returned}), list().getCallIds());
    EXPECT_EQ(returned, screen.getCurrentCallId());
    EXPECT_TRUE(stack.isIncomingCallOnTop());
    // Looked up anew at each use, because the counter belongs to the current screen, and that
    // screen is gone once its call has ended.
    auto counter = [&] { return list().getCurrentScreen()->header()->callCounter(); };
    EXPECT_EQ("2/2", counter()->text().toStdString());
    EXPECT_FALSE(counter()->isHidden());

    // Answering a returned call makes it an ordinary one first; Back ends it by its end key.
    m_log.take();
    Audio::getInstance().setMode(AudioMode::StandbyHandsfree);
    EXPECT_TRUE(stack.top()->actionOffhook(stack.dialNumber()));
    EXPECT_EQ(0, calls.getHiddenCallType(returned));
    EXPECT_NE(std::string::npos, m_log.take().find("is \"returned\", change HiddenCallType"));
    EXPECT_EQ((std::vector<std::vector<uint8_t>>{keyFrame(6, returned)}), frames());
    stack.top()->actionBack();
    EXPECT_EQ((std::vector<std::vector<uint8_t>>{keyFrame(8, returned)}), frames());

    // The calls end one after the other: the next screen, then back to the idle screen.
    uint8_t end[8] = {};
    memcpy(end, &returned, 4);
    // The row goes and the cache is updated before the event is handled, so the screen has to find
    // its entry by the id alone, with the call no longer in the cache.
    voipRows({"delete", std::to_string(returned)});
    CallsCacheList::getInstance().update();
    EXPECT_TRUE(screen.processVoIPEndCall(end));
    EXPECT_EQ(a, screen.getCurrentCallId());
    EXPECT_TRUE(stack.isCallScreenOnTop());
    EXPECT_TRUE(counter()->isHidden()) << "one call: no position";
    memcpy(end, &a, 4);
    voipRows({"delete", std::to_string(a)});
    CallsCacheList::getInstance().update();
    EXPECT_TRUE(screen.processVoIPEndCall(end));
    m_log.take();
    EXPECT_TRUE(screen.processVoIPEndCall(end)) << "handled without a screen too";
    EXPECT_NE(std::string::npos, m_log.take().find("End call process error. Screen not found"));
    EXPECT_TRUE(stack.isRootOnTop());
    EXPECT_EQ(-1, screen.getCurrentCallId());

    // A call placed elsewhere gets its outgoing screen.
    const int elsewhere = voipRows({"call-out", "3060", "0", "0"})[0];
    // The row was written outside the calls manager. The update puts the call into the cache
    // before the screen is asked to show it.
    CallsCacheList::getInstance().update();
    uint8_t invite[11] = {};
    memcpy(invite, &elsewhere, 4);
    screen.processVoIPCallSendInvite(invite);
    EXPECT_TRUE(stack.isCallScreenOnTop());
    EXPECT_EQ(BaseScreen::outcomingCall, screen.currentScreenType());
}

TEST_F(UiCallsTest, RemovingACallForgetsItsScreenAndItsTransfer)
{
    CallsManager &calls = CallsManager::getInstance();
    CallScreen &screen = *m_screens->callScreen;
    const int a = incomingCall("2070", 1, "talking");
    const int b = incomingCall("2071", 1, "talking");
    const int c = incomingCall("2072", 1, "talking");
    for (int id : {a, b, c})
        list().addScreen(id, m_screens->callScreen->createCallScreen(BaseScreen::answeredCall, id));
    // These rows build on each other: the list is filled once and c, a and b leave it in turn, so
    // their order cannot be changed. The last two ids have no screen, and the list is empty at the
    // end.
    const struct {
        const char *what;
        int removed;
        int transfer, target;
        bool stopped;
    } rows[] = {
        {"a call outside the transfer", c, a, b, false},
        {"the transferred call", a, a, b, true},
        {"the attended target", b, a, b, true},
        {"an id without a screen that is the transfer call", 4242, 4242, -1, true},
        {"the conference entry while a blind transfer runs", -1, a, -1, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        // Clears what the row before left, above all a target id, since a row with target -1 does
        // not set one itself.
        calls.stopTransfer();
        calls.setTransferCallId(r.transfer);
        if (r.target != -1)
            calls.setTransferTargetCallId(r.target);
        screen.removeCall(r.removed);
        flushDeletes();
        EXPECT_FALSE(list().contains(r.removed));
        // In the last row the removed id and the unset target are both -1. Comparing the two
        // without a check would stop a blind transfer whenever the conference entry goes.
        EXPECT_EQ(r.stopped, calls.getTransferCallId() == -1);
    }
    EXPECT_TRUE(list().getCallIds().isEmpty());
    screen.removeCall(a);  // twice: nothing left to do
}

// The SIP program itself in module 4's slot, so no bus client takes it.
class UiCallsSipTest : public ::testing::Test {
protected:
    // No frames are drained or read in this fixture: they go to the SIP program, and the tests
    // judge by its output.
    void SetUp() override
    {
        ASSERT_TRUE(UiChain::start());
        clearCalls();
        setting(kAccount1, "Enable", "true");
        Monitoring::instance().getNetworkState().ready = true;
        m_screens.reset(new PhoneScreens);
    }
    std::unique_ptr<PhoneScreens> m_screens;
};

TEST_F(UiCallsSipTest, TheSipProgramTakesTheOutgoingCall)
{
    // Both daemons run before the SIP program starts. As locals they are destroyed in reverse
    // order, so the SIP program goes first and does not lose them while running.
    ui_test::ConfigDaemon configd;
    ASSERT_TRUE(configd.start(configTree("config.Trace.VoIP Debug true\n")));
    ui_test::NetworkDaemon netd;
    ASSERT_TRUE(netd.start());
    ChildProcess voip;
    ASSERT_TRUE(voip.start({buildPath("voip/voip")}, rootPath("/var/log/voip.out")));
    // The call is placed after the SIP stack is known to take keys, so a missing line below means
    // a lost call and not a slow start.
    ASSERT_TRUE(sipStackTakesKeys(voip)) << voip.output();
    const int id = CallsManager::getInstance().saveAddCall("3070");
    ASSERT_GT(id, 0);
    EXPECT_TRUE(voip.waitOutput("Receive message \"eKeyPhone (7) kpeMakeCall\" from Quillon", 5000)) << voip.output();
    // The SIP program reads the number from the row the call id names. With nobody to call
    // the call ends at once and its row goes, so its own line of the call is the witness.
    EXPECT_TRUE(voip.waitOutput("from endpoint 0 to 3070@", 5000)) << voip.output();
    // The make-call frame is 10 bytes: the 9 of the short frame and one more. This checks that the
    // program did not find it too short.
    EXPECT_EQ(std::string::npos, voip.output().find("short eKeyPhone"));
}

// A number typed into the window goes through the account's dial plan to the SIP program,
// which calls the route's host: the called party is SIPp.
TEST_F(UiCallsSipTest, TheSipProgramCallsTheHostOfTheDialledRoute)
{
    const int sipPort = freeUdpTcpPort();
    const int partyPort = freeUdpTcpPort();
    // Every account on the one free port (the stack binds each account's port).
    std::string overrides = "config.Trace.VoIP Debug true\n";
    for (int account = 1; account <= 8; ++account)
        overrides += "config.VoIP.Accounts.Account" + std::to_string(account) + ".SIP.Common UserAgentPort " +
                     std::to_string(sipPort) + "\n";
    ui_test::ConfigDaemon configd;
    ASSERT_TRUE(configd.start(configTree(overrides)));
    ui_test::NetworkDaemon netd;
    ASSERT_TRUE(netd.start());
    ChildProcess voip;
    ASSERT_TRUE(voip.start({buildPath("voip/voip")}, rootPath("/var/log/voip.out")));
    ASSERT_TRUE(sipStackTakesKeys(voip)) << voip.output();

    SippRun party;
    party.scenario = phone_test::sourcePath("ui/autotests/sipp/invite_busy_uas.xml");
    party.target = "127.0.0.1:" + std::to_string(sipPort);
    party.localPort = partyPort;
    party.artefacts = rootPath("/var/log");
    party.name = "sipp-called";
    // The fixture's screens go before PhoneWindow builds its own, so two sets do not exist side by
    // side.
    m_screens.reset();
    PhoneWindow phone;
    // The default tree's account: no proxy, so only a route with a host is dialled.
    setting("config.VoIP.Accounts.Account1.SIP.Proxy.Common", "ProxyServerMode", "off");
    const std::string plan = "(3070@127.0.0.1:" + std::to_string(partyPort) + ")";
    setting("config.VoIP.Accounts.Account1.Dialplan", "regexp", plan);
    // The account's dial plan is a live object. Writing the setting does not tell it, so the
    // change is announced to it, here and again when the plan is cleared.
    AccountManager::instance().dialplan(1)->configNotify({{"config.VoIP.Accounts.Account1.Dialplan", "regexp"}});

    int partyResult = -1;
    // runSipp() blocks until the scenario ends, hence the thread. It writes partyResult, which may
    // be read only after join(). Until then the checks must be EXPECT: an ASSERT would return with
    // the thread still joinable, and its destructor would terminate the whole program.
    std::thread called([&] { partyResult = runSipp(party, 20000); });
    // An INVITE sent before SIPp listens is refused by the kernel, and the call ends.
    EXPECT_TRUE(waitFor([&] { return udpPortBound(partyPort); }, 10000));
    // No OK key follows. The typed digits match the plan after the last one, and that match places
    // the call.
    QTest::keyClicks(phone.window.get(), "3070");
    EXPECT_GT(CallsManager::getInstance().getCurrentCallId(), 0);
    EXPECT_TRUE(ScreenStack::instance().isCallScreenOnTop());
    EXPECT_TRUE(voip.waitOutput("Receive message \"eKeyPhone (7) kpeMakeCall\" from Quillon", 5000)) << voip.output();
    called.join();
    EXPECT_EQ(0, partyResult) << sippLogs(party) << voip.output();
    // The SIP program keeps the number and calls the route's host.
    const std::string messages = readFile(rootPath("/var/log/sipp-called.messages"));
    // The request line has the number and the host and port of the route, so neither was lost
    // between the dial plan and the SIP program.
    EXPECT_NE(std::string::npos, messages.find("INVITE sip:3070@127.0.0.1:" + std::to_string(partyPort))) << messages;
    // The setting and the account's dial plan outlive the test. Left in place, the route would
    // send 3070 to a port where nobody listens any more.
    setting("config.VoIP.Accounts.Account1.Dialplan", "regexp", "");
    AccountManager::instance().dialplan(1)->configNotify({{"config.VoIP.Accounts.Account1.Dialplan", "regexp"}});
}

}  // namespace
