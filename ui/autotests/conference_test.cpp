// Local and remote conferences over real monitoring.db rows (written by the SIP program's own
// writer), with the UI's messaging threads and the real broker: the state machine and the
// frames that reach the SIP program's slot, the call screen's conference entry, the wait
// lists and the conference key; and the real SIP program turning the local conference's
// requests into the media engine's commands.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>
#include <string>
#include <vector>

#include "UiCalls.h"
#include "UiChain.h"
#include "calls/LocalConference.h"
#include "calls/RemoteConference.h"
#include "ipcmessagequeue/MQVocabulary.h"
#include "dialplan/Dialplan.h"
#include "menumanager/AccountManager.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/screens/BaseCallScreen.h"
#include "testing/LogCapture.h"

using namespace phone_test;
using namespace ui_test;

Q_DECLARE_METATYPE(LocalConference::Action)
Q_DECLARE_METATYPE(std::vector<int>)

namespace {

using Frames = std::vector<std::vector<uint8_t>>;

std::string accountNode(int account, const char *tail)
{
    return "config.VoIP.Accounts.Account" + std::to_string(account) + tail;
}

void conferenceSetting(int account, const char *param, const std::string &value)
{
    setting(accountNode(account, ".SIP.Conference"), param, value);
}

void setStatus(int callId, const std::string &status)
{
    if (status.empty())
        voipRows({"delete", std::to_string(callId)});
    else
        voipRows({"status", std::to_string(callId), status});
    CallsCacheList::getInstance().update();
}

class UiConferenceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qRegisterMetaType<LocalConference::Action>();
        qRegisterMetaType<std::vector<int>>();
        ASSERT_TRUE(UiChain::start());
        clearCalls();
        for (int account = 1; account <= 3; ++account) {
            setting(accountNode(account, ".Common"), "Enable", "true");
            setting(accountNode(account, ".SIP.Proxy.Common"), "ProxyServerMode", "outbound");
            conferenceSetting(account, "Mode", "Local");
            conferenceSetting(account, "Server", "");
        }
        setting(accountNode(4, ".Common"), "Enable", "false");
        Localization::instance().reload(rootPath("/etc/quillon/loc_eng.yaml"));
        Monitoring::instance().getNetworkState().ready = true;
        CallsManager &calls = CallsManager::getInstance();
        calls.stopTransfer();
        calls.setTransferMode(false);
        calls.setCurrentCallId(-1);
        AccountManager::instance().changeCurrentAccount(1);
        LocalConference::getInstance().clear();
        RemoteConference &remote = RemoteConference::getInstance();
        for (int account = 1; account <= 8; ++account) {
            remote.updateMode(account);
            remote.clearWaitList(account);
        }
        m_screens.reset();
        m_screens.reset(new PhoneScreens);
        drain();
        m_log.take();
    }
    void TearDown() override { m_screens.reset(); }

    static void drain() { UiChain::drainVoip(); }
    static std::vector<std::vector<uint8_t>> frames() { return UiChain::voipFrames(); }
    CallScreenList &list() { return *m_screens->callScreen->getCallScreenList(); }

    LogCapture m_log{"ui-conference.log"};
    std::unique_ptr<PhoneScreens> m_screens;
};

std::vector<uint8_t> kpe(int32_t sub, int32_t first, int32_t second)
{
    return Bytes(80).i32(sub).i32(first).i32(second);
}

// One status change of a joined call, from a given state, with what it leaves.
TEST_F(UiConferenceTest, LocalConferenceStateMachine)
{
    using S = LocalConference::State;
    struct Case {
        const char *what;
        const char *firstStatus;   // the call joined first (held while the second is dialled)
        const char *secondStatus;  // the other call ("" = only one call joined)
        S start;
        bool changeFirst;          // which call changes
        const char *newStatus;     // "" = the row is gone (the call ended)
        S expected;
        int frame;                 // kpe sub-command sent, -1 none
        int signal;                // LocalConference::Action emitted, -1 none
    } cases[] = {
        {"second call answered", "holded", "ringback", S::CREATING_PROCESS, false, "talking", S::CREATED, 11, 0},
        {"second call answered on hold", "holded", "trying", S::CREATING_PROCESS, false, "holded", S::CREATED, 11, 0},
        {"second call not answered", "holded", "ringback", S::CREATING_PROCESS, false, "", S::NONE, -1, 1},
        {"second call canceled", "holded", "trying", S::CREATING_PROCESS, false, "canceled", S::NONE, -1, 1},
        {"first call ended while dialling", "holded", "trying", S::CREATING_PROCESS, true, "", S::NONE, -1, -1},
        {"first call ended before dialling", "holded", "", S::NEW_CALL_PROCESS, true, "", S::NONE, -1, -1},
        {"first call answered before dialling", "holded", "", S::NEW_CALL_PROCESS, true, "talking", S::NEW_CALL_PROCESS, -1, -1},
        {"held leg back to talking", "holded", "talking", S::CREATED, true, "talking", S::CREATED, 12, -1},
        {"talking leg held", "talking", "talking", S::CREATED, true, "holded", S::CREATED, -1, -1},
        {"leg ended", "talking", "talking", S::CREATED, false, "", S::NONE, -1, 1},
        {"leg hidden by a transfer", "talking", "holded", S::CREATED, true, "hidden", S::NONE, -1, 1},
        {"joined calls only refresh", "talking", "holded", S::NONE, true, "holded", S::NONE, -1, -1},
    };
    LocalConference &conference = LocalConference::getInstance();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        const int first = incomingCall("2001", 1, c.firstStatus);
        int second = -1;
        if (*c.secondStatus)
            second = std::string(c.secondStatus) == "trying" || std::string(c.secondStatus) == "ringback"
                         ? outgoingCall("2002", c.secondStatus)
                         : incomingCall("2002", 1, c.secondStatus);
        // Joined newest first: the frames still name the smaller id first.
        if (second >= 0)
            conference.addCall(second);
        conference.joinCall(first);
        if (c.start == S::NEW_CALL_PROCESS)
            conference.setStateNewCallProcess();
        else if (c.start == S::CREATING_PROCESS)
            conference.setStateCreatingProcess();
        else if (c.start == S::CREATED)
            conference.setCreated();
        drain();
        QSignalSpy spy(&conference, &LocalConference::conferenceStatusChanged);
        const int changed = c.changeFirst ? first : second;
        if (std::string(c.newStatus) == "hidden") {
            sqlExec("/var/lib/databases/monitoring.db",
                    "UPDATE Calls SET hiddenCallType = 1 WHERE id = " + std::to_string(changed) + ";");
            CallsCacheList::getInstance().update();
        } else {
            setStatus(changed, c.newStatus);
        }
        conference.callStatusChange(changed);
        EXPECT_EQ(c.expected, conference.getState()) << conference.stateName();
        Frames want;
        if (c.frame >= 0)
            want.push_back(kpe(c.frame, std::min(first, second), std::max(first, second)));
        EXPECT_EQ(want, frames());
        if (c.signal < 0) {
            EXPECT_EQ(0, spy.count());
        } else {
            ASSERT_EQ(1, spy.count());
            EXPECT_EQ(c.signal, spy[0][0].value<LocalConference::Action>());
            const std::vector<int> ids = spy[0][1].value<std::vector<int>>();
            EXPECT_EQ((std::vector<int>{std::min(first, second), std::max(first, second)}), ids);
        }
        // A split or a cleared conference holds no call any more.
        if (c.expected == S::NONE && c.start != S::NONE) {
            EXPECT_TRUE(conference.getCallIds().empty());
        }
    }
}

TEST_F(UiConferenceTest, JoiningCallsAndTheAccountsMode)
{
    LocalConference &conference = LocalConference::getInstance();
    const int a = incomingCall("2001", 1, "talking");
    const int b = incomingCall("2002", 1, "holded");
    const int c = incomingCall("2003", 1, "holded");

    // A re-join keeps one entry and refreshes its status; a third call is refused.
    conference.joinCall(a);
    setStatus(a, "holded");
    conference.joinCall(a);
    EXPECT_EQ(std::vector<int>{a}, conference.getCallIds());
    EXPECT_TRUE(conference.areAllCallsHolded());
    conference.joinCall(b);
    conference.joinCall(c);
    conference.joinCall(a);
    EXPECT_EQ((std::vector<int>{a, b}), conference.getCallIds());
    EXPECT_NE(std::string::npos, m_log.take().find("Can't add more then 2 call into conference"));

    // Only in NONE does a pending call leave.
    conference.setStateNewCallProcess();
    conference.removePendingCall(b);
    EXPECT_TRUE(conference.containsCall(b));
    conference.setStateNone();
    conference.removePendingCall(b);
    EXPECT_EQ(std::vector<int>{a}, conference.getCallIds());

    // Calls of no account, and of an account without a local conference, are refused.
    conference.clear();
    conference.joinCall(9999);
    EXPECT_NE(std::string::npos, m_log.take().find("Bad account value: -1"));
    const int other = incomingCall("2004", 2, "talking");
    conferenceSetting(2, "Mode", "Remote");
    conference.joinCall(other);
    setting(accountNode(3, ".Common"), "Enable", "false");
    const int disabled = incomingCall("2005", 3, "talking");
    conference.joinCall(disabled);
    EXPECT_TRUE(conference.getCallIds().empty());
    const std::string log = m_log.take();
    EXPECT_NE(std::string::npos, log.find("Account (2), which contain call with id = " + std::to_string(other) + ", is disabled"));
    EXPECT_NE(std::string::npos, log.find("Account (3), which contain call with id = " + std::to_string(disabled) + ", is disabled"));

    // The conference mode word, without case; anything else (or nothing) is neither kind.
    struct {
        const char *mode;  // nullptr: the parameter is missing
        bool local;
        bool remote;
    } modes[] = {
        {"Local", true, false}, {"local", true, false}, {"Remote", false, true},
        {"remote", false, true}, {"Parking", false, false}, {"", false, false}, {nullptr, false, false},
    };
    RemoteConference &remote = RemoteConference::getInstance();
    for (const auto &m : modes) {
        SCOPED_TRACE(m.mode ? m.mode : "(missing)");
        // Account 5 has no conference node until a mode is written.
        const int account = m.mode ? 1 : 5;
        setting(accountNode(account, ".Common"), "Enable", "true");
        if (m.mode) {
            conferenceSetting(account, "Server", "7000");
            conferenceSetting(account, "Mode", m.mode);
        }
        remote.updateMode(account);
        EXPECT_EQ(m.local, conference.isEnabled(account));
        EXPECT_EQ(m.remote, remote.isEnabled(account));
    }
}

// The base re-reads the account named by a changed node's first number.
class ModeProbe : public Conference {
public:
    void updateMode(int account) override { updated.push_back(account); }
    std::vector<int> updated;
};

TEST_F(UiConferenceTest, ANoticeReReadsOnlyTheAccountItNames)
{
    ModeProbe probe;
    EXPECT_TRUE(probe.updated.empty());
    probe.configNotify({{accountNode(3, ".SIP.Conference"), "Mode"},
                        {accountNode(0, ".SIP.Conference"), "Mode"},
                        {accountNode(9, ".SIP.Conference"), "Server"},
                        {"config.Trace", "Level"},
                        {accountNode(5, ".Common"), "Enable"}});
    EXPECT_EQ((std::vector<int>{3, 5}), probe.updated);
}

TEST_F(UiConferenceTest, HoldResumeAndDestroyOfACreatedConference)
{
    LocalConference &conference = LocalConference::getInstance();
    const int a = incomingCall("2001", 1, "talking");
    const int b = incomingCall("2002", 1, "holded");
    m_screens->callScreen->addIncomingCall(a);
    m_screens->callScreen->addIncomingCall(b);
    conference.joinCall(b);
    conference.joinCall(a);
    conference.setCreated();
    EXPECT_EQ((Frames{kpe(11, a, b)}), frames());
    // The conference's screen takes the place of its calls' screens.
    EXPECT_EQ(QVector<int>{-1}, list().getCallIds());
    ASSERT_NE(nullptr, list().getScreen(-1));
    EXPECT_EQ(BaseScreen::localConference, list().getScreen(-1)->getType());

    // Not all held: its hold key holds both; all held: it resumes both.
    list().getScreen(-1)->actionHold();
    EXPECT_EQ((Frames{Bytes(80).i32(13).i32(a).i32(b).u8(1)}), frames());
    setStatus(a, "holded");
    list().getScreen(-1)->actionHold();
    EXPECT_EQ((Frames{Bytes(80).i32(13).i32(a).i32(b).u8(0)}), frames());
    // A switch to another call holds the conference through the conference.
    setStatus(a, "talking");
    CallsManager::getInstance().holdAllCalls();
    EXPECT_EQ((Frames{Bytes(80).i32(13).i32(a).i32(b).u8(1)}), frames());

    // The end key destroys it once: both calls are ended, the screen goes with the last.
    QSignalSpy spy(&conference, &LocalConference::conferenceStatusChanged);
    list().getScreen(-1)->actionOnhook();
    conference.destroy();
    EXPECT_EQ(1, spy.count());
    EXPECT_EQ((Frames{Bytes(80).i32(8).i32(a), Bytes(80).i32(8).i32(b)}), frames());
    setStatus(a, "");
    conference.callStatusChange(a);
    EXPECT_TRUE(list().contains(-1));
    setStatus(b, "");
    conference.callStatusChange(b);
    EXPECT_EQ(LocalConference::NONE, conference.getState());
    EXPECT_TRUE(list().getCallIds().isEmpty());
}

TEST_F(UiConferenceTest, TheConferenceKeyOfATalkingCall)
{
    LocalConference &conference = LocalConference::getInstance();
    // Made afresh by each SetUp.
    auto screen = [this]() -> CallScreen & { return *m_screens->callScreen; };

    // Two calls of the account: the other one is joined and the conference created.
    const int a = incomingCall("2001", 1, "talking");
    const int b = incomingCall("2002", 1, "holded");
    screen().addIncomingCall(b);
    screen().addIncomingCall(a);
    screen().initAnsweredCallScreen(screen().answeredCallConfig(), a);
    list().getScreen(a)->actionConference();
    EXPECT_TRUE(conference.isCreated());
    EXPECT_EQ((Frames{kpe(11, a, b)}), frames());
    // Its conference key now ends it.
    list().getScreen(-1)->actionConference();
    EXPECT_EQ(LocalConference::DESTROYING, conference.getState());

    // One call: the dial-number screen collects the second, which the plan places.
    SetUp();
    const int only = incomingCall("2001", 1, "talking");
    screen().addIncomingCall(only);
    ScreenStack::instance().enterCallScreen(only, nullptr);
    screen().initAnsweredCallScreen(screen().answeredCallConfig(), only);
    list().getScreen(only)->actionConference();
    EXPECT_TRUE(conference.isNewCallProcess());
    EXPECT_TRUE(ScreenStack::instance().isDialNumberOnTop());
    setting(accountNode(1, ".Dialplan"), "regexp", "(3XX)");
    Dialplan *plan = AccountManager::instance().dialplan(1);
    plan->configNotify({{accountNode(1, ".Dialplan"), "regexp"}});
    for (char key : std::string("301"))
        m_screens->dialNumber->pressDigit(key);
    const int added = CallsManager::getInstance().getCurrentCallId();
    ASSERT_GT(added, only);
    EXPECT_EQ("301", column(added, "number"));
    EXPECT_EQ(LocalConference::CREATING_PROCESS, conference.getState());
    EXPECT_EQ((std::vector<int>{only, added}), conference.getCallIds());
    // The dialled call answered: the conference is created.
    setStatus(only, "holded");
    conference.callStatusChange(only);
    setStatus(added, "talking");
    conference.callStatusChange(added);
    EXPECT_TRUE(conference.isCreated());
    setting(accountNode(1, ".Dialplan"), "regexp", "");
    plan->configNotify({{accountNode(1, ".Dialplan"), "regexp"}});

    // Leaving the dial-number screen without a second call keeps the first joined.
    SetUp();
    const int alone = incomingCall("2001", 1, "talking");
    screen().addIncomingCall(alone);
    screen().initAnsweredCallScreen(screen().answeredCallConfig(), alone);
    list().getScreen(alone)->actionConference();
    ScreenStack::instance().exitScreen(nullptr);
    EXPECT_EQ(LocalConference::NONE, conference.getState());
    EXPECT_EQ(std::vector<int>{alone}, conference.getCallIds());

    // The screen's default: nothing to join on a local-conference account, the remote
    // conference's key on a remote one, an error for a disabled account.
    SetUp();
    ScreenStack::instance().root()->actionConference();
    EXPECT_NE(std::string::npos, m_log.take().find("No active call for local conference"));
    conferenceSetting(1, "Mode", "Parking");
    ScreenStack::instance().root()->actionConference();
    EXPECT_NE(std::string::npos, m_log.take().find("Do nothing"));
    setting(accountNode(1, ".Common"), "Enable", "false");
    ScreenStack::instance().root()->actionConference();
    EXPECT_TRUE(ScreenStack::instance().top() == m_screens->error);
}

// The SIP program's notices of a call's state reach the local conference through the window.
TEST_F(UiConferenceTest, TheWindowPassesCallStatesToTheConference)
{
    m_screens.reset();
    PhoneWindow phone;
    LocalConference &conference = LocalConference::getInstance();
    const int first = incomingCall("2001", 1, "holded");
    const int second = outgoingCall("2002", "ringback");
    conference.joinCall(first);
    conference.joinCall(second);
    conference.setStateCreatingProcess();
    drain();
    // A do-not-disturb notice names an account, not a call.
    phone.send(MQType::notifyCallStatus, Bytes().u8(static_cast<uint8_t>(second)).u8(0));
    setStatus(second, "talking");
    phone.send(MQType::notifyCallStatus, Bytes().i32(second).u8(4).u8(0));
    EXPECT_TRUE(conference.isCreated());
    EXPECT_EQ((Frames{kpe(11, first, second)}), frames());
    // The conference's screen stands for both calls on the call screen.
    EXPECT_EQ(QVector<int>{-1}, ScreenStack::instance().callScreen()->getCallScreenList()->getCallIds());
    // A leg's end through the window splits it: the other call's screen comes back.
    ScreenStack::instance().enterCallScreen(-1, nullptr);
    setStatus(first, "");
    phone.send(MQType::callEnd, Bytes().i32(first).i32(0));
    EXPECT_EQ(LocalConference::NONE, conference.getState());
    EXPECT_EQ(QVector<int>{second}, ScreenStack::instance().callScreen()->getCallScreenList()->getCallIds());
}

TEST_F(UiConferenceTest, AReloadedOrRefusedSecondCallLeavesTheEngineClean)
{
    // The plan's final action while the conference collects its second call: a refused
    // call still resets the engine.
    LocalConference &conference = LocalConference::getInstance();
    const int first = incomingCall("2001", 1, "holded");
    conference.joinCall(first);
    conference.setStateNewCallProcess();
    const int pending = outgoingCall("2999", "ringback");  // one outgoing call at a time
    drain();
    setting(accountNode(1, ".Dialplan"), "regexp", "(3XX)");
    Dialplan plan(1);
    plan.setTickInterval(3600 * 1000);
    plan.analyzeNumber("3");
    plan.analyzeNumber("30");
    EXPECT_FALSE(plan.analyzeNumber("301"));
    EXPECT_TRUE(plan.candidates().empty());
    EXPECT_FALSE(plan.isTiming());
    EXPECT_EQ(std::vector<int>{first}, conference.getCallIds());
    EXPECT_TRUE(frames().empty());
    EXPECT_NE(std::string::npos, m_log.take().find("Can't add new outcouming call, there is already one"));
    (void)pending;
}

// --- Remote conference ---

class UiRemoteConferenceTest : public UiConferenceTest {
protected:
    void SetUp() override
    {
        UiConferenceTest::SetUp();
        remoteOn(1, "7000@conf.example:5080");
    }
    static void remoteOn(int account, const std::string &server)
    {
        conferenceSetting(account, "Mode", "Remote");
        conferenceSetting(account, "Server", server);
        RemoteConference::getInstance().updateMode(account);
    }
    // The 529-byte request that moves a call into the server's conference.
    static std::vector<uint8_t> moveFrame(int callId, const std::string &number, const std::string &host, int port)
    {
        return Bytes(80).i32(15).i32(callId).i32(0).text(number, 256).text(host, 256).i32(port);
    }
};

TEST_F(UiRemoteConferenceTest, ServerTextAndMode)
{
    RemoteConference &remote = RemoteConference::getInstance();
    struct {
        const char *server;  // nullptr: missing
        bool enabled;
        const char *number;
        const char *host;
        const char *port;
    } cases[] = {
        {"7000", true, "7000", "", ""},
        {"7000@conf.example", true, "7000", "conf.example", ""},
        {"7000@conf.example:5080", true, "7000", "conf.example", "5080"},
        // Not a server text: disabled, the last good one kept.
        {"7000@conf.example:5080:1", false, "7000", "conf.example", "5080"},
        {"", false, "7000", "conf.example", "5080"},
        {nullptr, false, "7000", "conf.example", "5080"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.server ? c.server : "(missing)");
        // Account 6 has a mode but never a "Server".
        const int account = c.server ? 2 : 6;
        setting(accountNode(account, ".Common"), "Enable", "true");
        if (c.server)
            conferenceSetting(account, "Server", c.server);
        conferenceSetting(account, "Mode", "Remote");
        remote.updateMode(account);
        EXPECT_EQ(c.enabled, remote.isEnabled(account));
        if (c.server) {
            EXPECT_EQ(c.number, remote.getConferenceNumber(account).toStdString());
            EXPECT_EQ(c.host, remote.getHost(account).toStdString());
            EXPECT_EQ(c.port, remote.getPort(account).toStdString());
        }
        EXPECT_EQ(c.enabled ? c.number : "", remote.getEnabledConferenceNumber(account).toStdString());
    }
    // A disabled account has none.
    remoteOn(4, "7004");
    EXPECT_FALSE(remote.isEnabled(4));

    // A configuration notice returns a running conference to None; its wait list stays.
    remote.setState(1, RemoteConference::Active);
    remote.setConferenceCallId(1, 77);
    remote.addToWaitList(1, 5);
    remote.configNotify({{accountNode(1, ".SIP.Conference"), "Server"}});
    EXPECT_EQ(RemoteConference::None, remote.getState(1));
    EXPECT_EQ(-1, remote.getConferenceCallId(1));
    EXPECT_TRUE(remote.isInWaitList(1, 5));
}

TEST_F(UiRemoteConferenceTest, WaitLists)
{
    RemoteConference &remote = RemoteConference::getInstance();
    remote.setConferenceCallId(1, 50);
    // The conference call itself never waits; a call waits once.
    remote.addToWaitList(1, 50);
    remote.addToWaitList(1, 3);
    EXPECT_FALSE(remote.hasEnoughCalls(1));
    remote.addToWaitList(1, 3);
    EXPECT_EQ(1, remote.waitingCount(1));
    remote.addToWaitList(1, 4);
    EXPECT_TRUE(remote.hasEnoughCalls(1));
    // Active: one waiting call is enough to add.
    remote.removeFromWaitLists(4);
    EXPECT_FALSE(remote.hasEnoughCalls(1));
    remote.setState(1, RemoteConference::Active);
    EXPECT_TRUE(remote.hasEnoughCalls(1));
    // Ten slots.
    for (int id = 10; id < 20; ++id)
        remote.addToWaitList(1, id);
    EXPECT_EQ(10, remote.waitingCount(1));
    EXPECT_FALSE(remote.isInWaitList(1, 19));
    const std::string log = m_log.take();
    EXPECT_NE(std::string::npos, log.find("[account=1] Conference (callId=50) can't be added to its wait list!"));
    EXPECT_NE(std::string::npos, log.find("[account=1] callId=3 is already in the wait list"));
    EXPECT_NE(std::string::npos, log.find("[account=1, callId=19] Wait list is full!"));
    EXPECT_FALSE(remote.isInWaitList(0, 3));
    EXPECT_FALSE(remote.isInWaitList(9, 3));
    remote.clearCachedData(1);
    EXPECT_EQ(0, remote.waitingCount(1));
    EXPECT_EQ(RemoteConference::None, remote.getState(1));
}

TEST_F(UiRemoteConferenceTest, TheConferenceKeyByCallCount)
{
    RemoteConference &remote = RemoteConference::getInstance();
    CallsManager &calls = CallsManager::getInstance();

    // No call: the server is called at once; the key does nothing while it is calling.
    remote.conferenceButtonPressed(1, -1);
    const int server = remote.getConferenceCallId(1);
    ASSERT_GT(server, 0);
    EXPECT_EQ(RemoteConference::Calling, remote.getState(1));
    EXPECT_EQ("7000", column(server, "number"));
    EXPECT_EQ("conf.example", column(server, "conf_server_addr"));
    EXPECT_EQ("5080", column(server, "conf_server_port"));
    EXPECT_EQ("1", column(server, "in_conference"));
    EXPECT_EQ((Frames{Bytes(80).i32(7).i32(server).u8(0)}), frames());
    EXPECT_TRUE(ScreenStack::instance().isCallScreenOnTop());
    remote.conferenceButtonPressed(1, -1);
    EXPECT_EQ(server, remote.getConferenceCallId(1));
    EXPECT_TRUE(frames().empty());

    // One call: the dial-number screen for the next one.
    SetUp();
    const int one = incomingCall("2001", 1, "talking");
    remote.conferenceButtonPressed(1, one);
    EXPECT_TRUE(ScreenStack::instance().isDialNumberOnTop());
    EXPECT_EQ(RemoteConference::None, remote.getState(1));

    // Two calls: the talking one held, both wait, the server is called; its INVITE makes
    // the conference active and one request per waiting call goes out.
    SetUp();
    const int a = incomingCall("2001", 1, "talking");
    const int b = incomingCall("2002", 1, "holded");
    remote.conferenceButtonPressed(1, a);
    const int conf = remote.getConferenceCallId(1);
    ASSERT_GT(conf, b);
    EXPECT_TRUE(remote.isInWaitList(1, a));
    EXPECT_TRUE(remote.isInWaitList(1, b));
    EXPECT_EQ((Frames{Bytes(80).i32(3).i32(a), Bytes(80).i32(7).i32(conf).u8(0)}), frames());
    remote.processCall(1, a);  // another call's INVITE changes nothing
    EXPECT_EQ(RemoteConference::Calling, remote.getState(1));
    remote.processCall(1, conf);
    EXPECT_EQ(RemoteConference::Active, remote.getState(1));
    const Frames moved = frames();
    ASSERT_EQ(2u, moved.size());
    EXPECT_EQ(529u, moved[0].size());
    EXPECT_EQ(moveFrame(std::min(a, b), "7000", "conf.example", 5080), moved[0]);
    EXPECT_EQ(moveFrame(std::max(a, b), "7000", "conf.example", 5080), moved[1]);
    // The moved calls end and leave the list; the conference call's end returns the block to None.
    remote.processCallClosed(a);
    EXPECT_FALSE(remote.isInWaitList(1, a));
    remote.processCallClosed(conf);
    EXPECT_EQ(RemoteConference::None, remote.getState(1));
    EXPECT_EQ(-1, remote.getConferenceCallId(1));
    EXPECT_FALSE(remote.isInWaitList(1, b));

    // Three calls: the choice screen.
    SetUp();
    const int x = incomingCall("2001", 1, "talking");
    incomingCall("2002", 1, "holded");
    incomingCall("2003", 1, "holded");
    remote.conferenceButtonPressed(1, x);
    EXPECT_EQ((Frames{Bytes(80).i32(3).i32(x)}), frames());
    EXPECT_EQ(RemoteConference::None, remote.getState(1));
    EXPECT_NE(std::string::npos, m_log.take().find("Calls more than 2, choose minimum 2 to create conference"));
    EXPECT_TRUE(ScreenStack::instance().isTop(RemoteConference::kHoldCallsScreen));
    (void)calls;
}

TEST_F(UiRemoteConferenceTest, AnActiveConferenceTakesTheNextCall)
{
    RemoteConference &remote = RemoteConference::getInstance();
    const int conf = outgoingCall("7000", "talking");
    const int c = incomingCall("2001", 1, "holded");
    m_screens->callScreen->addIncomingCall(conf);
    m_screens->callScreen->addIncomingCall(c);
    remote.setConferenceCallId(1, conf);
    remote.setState(1, RemoteConference::Active);
    remote.conferenceButtonPressed(1, c);
    EXPECT_EQ((Frames{moveFrame(c, "7000", "conf.example", 5080)}), frames());
    EXPECT_TRUE(remote.isInWaitList(1, c));
    EXPECT_EQ(conf, CallsManager::getInstance().getCurrentCallId());

    // The key on the conference call itself dials the next party.
    remote.conferenceButtonPressed(1, conf);
    EXPECT_TRUE(ScreenStack::instance().isDialNumberOnTop());

    // With only the conference call there is nothing to add.
    SetUp();
    const int lone = outgoingCall("7000", "talking");
    remote.setConferenceCallId(1, lone);
    remote.setState(1, RemoteConference::Active);
    remote.conferenceButtonPressed(1, 4242);
    EXPECT_NE(std::string::npos, m_log.take().find("Unknown conference state"));
}

TEST_F(UiRemoteConferenceTest, DiallingTheConferenceNumberCallsTheServer)
{
    // The number typed is the enabled conference number: the call goes to the server and is
    // marked in conference; another number is not.
    CallsManager::getInstance().callNumber("7000");
    const int id = CallsManager::getInstance().getCurrentCallId();
    EXPECT_EQ("conf.example", column(id, "conf_server_addr"));
    EXPECT_EQ("1", column(id, "in_conference"));
    clearCalls();
    drain();
    CallsManager::getInstance().callNumber("7001");
    const int plain = CallsManager::getInstance().getCurrentCallId();
    EXPECT_EQ("", column(plain, "conf_server_addr"));
    EXPECT_EQ("0", column(plain, "in_conference"));
}

TEST_F(UiRemoteConferenceTest, TheKeyUnderTheCallChoiceScreen)
{
    RemoteConference &remote = RemoteConference::getInstance();
    const int x = incomingCall("2001", 1, "holded");
    const int y = incomingCall("2002", 1, "holded");
    const int z = incomingCall("2003", 1, "holded");
    ScreenStack &stack = ScreenStack::instance();
    stack.showScreen(ScreenFactory::instance().create(RemoteConference::kHoldCallsScreen), nullptr);

    // Three calls and one chosen: not enough to start.
    remote.addToWaitList(1, x);
    remote.conferenceButtonPressed(1, -1);
    EXPECT_EQ(RemoteConference::None, remote.getState(1));
    EXPECT_NE(std::string::npos, m_log.take().find("You need to choose minimum 2 calls to create conference! Ignore action"));
    // Two chosen: the server is called, the chosen calls go once its INVITE is out.
    remote.addToWaitList(1, y);
    remote.conferenceButtonPressed(1, -1);
    const int conf = remote.getConferenceCallId(1);
    ASSERT_GT(conf, z);
    EXPECT_EQ((Frames{Bytes(80).i32(7).i32(conf).u8(0)}), frames());
    remote.processCall(1, conf);
    EXPECT_EQ((Frames{moveFrame(x, "7000", "conf.example", 5080), moveFrame(y, "7000", "conf.example", 5080)}),
              frames());
    remote.processCallClosed(x);
    remote.processCallClosed(y);

    // Active, and the third call chosen on the screen: it goes, the conference call is shown.
    stack.showScreen(ScreenFactory::instance().create(RemoteConference::kHoldCallsScreen), nullptr);
    remote.addToWaitList(1, z);
    remote.conferenceButtonPressed(1, -1);
    EXPECT_EQ((Frames{moveFrame(z, "7000", "conf.example", 5080)}), frames());
    EXPECT_TRUE(stack.isCallScreenOnTop());
    EXPECT_EQ(conf, CallsManager::getInstance().getCurrentCallId());
}

// The window's rows 0, 7 and 2 tell the remote conference of its call's INVITE, talking and end.
TEST_F(UiRemoteConferenceTest, TheWindowTellsTheConferenceOfItsCall)
{
    m_screens.reset();
    PhoneWindow phone;
    RemoteConference &remote = RemoteConference::getInstance();
    const int a = incomingCall("2001", 1, "talking");
    const int b = incomingCall("2002", 1, "holded");
    remote.conferenceButtonPressed(1, a);
    const int conf = remote.getConferenceCallId(1);
    ASSERT_GT(conf, b);
    drain();
    phone.send(MQType::callSendInvite, Bytes().i32(conf).u8(0).zero(6));
    EXPECT_EQ(RemoteConference::Active, remote.getState(1));
    EXPECT_EQ((Frames{moveFrame(a, "7000", "conf.example", 5080), moveFrame(b, "7000", "conf.example", 5080)}),
              frames());
    setStatus(conf, "");
    phone.send(MQType::callEnd, Bytes().i32(conf).i32(0));
    EXPECT_EQ(RemoteConference::None, remote.getState(1));

    // Talking is as good as the INVITE; the account comes from the call's row.
    remote.conferenceButtonPressed(1, a);
    const int again = remote.getConferenceCallId(1);
    ASSERT_GT(again, conf);
    drain();
    setStatus(again, "talking");
    phone.send(MQType::callTalking, Bytes().i32(again));
    EXPECT_EQ(RemoteConference::Active, remote.getState(1));
    EXPECT_EQ(2u, frames().size());
}

// --- Through the real SIP program ---

class UiConferenceSipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UiChain::start());
        clearCalls();
        setting(accountNode(1, ".Common"), "Enable", "true");
        conferenceSetting(1, "Mode", "Local");
        Monitoring::instance().getNetworkState().ready = true;
    }
};

TEST_F(UiConferenceSipTest, LocalConferenceRequestsReachTheMediaEngine)
{
    ui_test::ConfigDaemon configd;
    ASSERT_TRUE(configd.start(configTree("config.Trace.VoIP Debug true\n")));
    ui_test::NetworkDaemon netd;
    ASSERT_TRUE(netd.start());
    const int media = UiChain::client(MODULE_MEDIA).fd();
    ChildProcess voip;
    ASSERT_TRUE(voip.start({buildPath("voip/voip")}, rootPath("/var/log/voip.out")));
    ASSERT_TRUE(sipStackTakesKeys(voip)) << voip.output();

    LocalConference &conference = LocalConference::getInstance();
    const int a = incomingCall("2001", 1, "holded");
    const int b = incomingCall("2002", 1, "talking");
    conference.joinCall(b);
    conference.joinCall(a);
    conference.setCreated();
    // The held leg back to talking reconnects the mix; the hold key holds both.
    setStatus(a, "talking");
    conference.callStatusChange(a);
    conference.holdUnhold();
    struct {
        uint8_t sub;
        uint8_t flag;
    } want[] = {{0, 0}, {2, 1}};
    for (const auto &w : want) {
        BusFrame f;
        bool found = false;
        // The SIP program may tell the media engine other things first.
        while (!found && recvFrame(media, &f, 5000))
            found = !f.payload.empty() && f.payload[0] == 150 && f.payload.size() >= 11 && f.payload[1] == w.sub;
        ASSERT_TRUE(found) << "sub-command " << int(w.sub) << "\n" << voip.output();
        // {150, sub-command, first call, second call, flag}; the rest of the record is padding.
        const std::vector<uint8_t> head(f.payload.begin(), f.payload.begin() + 11);
        EXPECT_EQ((std::vector<uint8_t>(Bytes(150).u8(w.sub).i32(a).i32(b).u8(w.flag))), head);
    }
}

}  // namespace
