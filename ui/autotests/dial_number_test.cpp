// The dial-number screen in the program's own window: keys typed on it, the Calls rows and
// make-call frames it leaves at the SIP program's slot, the plan's and the network's errors,
// the audio keys, the hotline and the history entry of a dialled call.
#include <gtest/gtest.h>

#include <QTest>

#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "UiCallRoad.h"
#include "audio/Audio.h"
#include "calls/LocalConference.h"
#include "dialplan/Dialplan.h"
#include "menumanager/AccountManager.h"
#include "menumanager/customwidgets/DynamicFields.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/Softkey.h"
#include "menumanager/customwidgets/SoftkeyWidget.h"
#include "menumanager/customwidgets/TypedInputWidgets.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/screens/AnsweredCall.h"
#include "menumanager/screens/HistoryCallScreen.h"
#include "testing/LogCapture.h"
#include "testing/Screenshots.h"

using namespace phone_test;
using namespace ui_test;

namespace {
// Works the dial-number screen inside the phone's window and reads what each key leaves behind:
// the call row and its frame, the error box, the screen on top and the audio mode. A typed digit
// goes to the current account's dial plan, which may place the call by itself; otherwise the OK or
// make-call key does it. Calls, accounts, audio and the conference are process-wide objects, so a
// test with several cases runs SetUp() again between them. Settings and plans have to be in place
// before the digits are typed.
class UiDialNumberTest : public UiCallRoadTest {
protected:
    UiDialNumberTest() : UiCallRoadTest("ui-dial-number.log") {}
    // The stack hands out this screen even when it is not on top, so a test can still read the
    // entry after the screen was left.
    DialNumber &dial() { return *static_cast<DialNumber *>(ScreenStack::instance().dialNumber()); }
    std::vector<std::string> softkeys() { return UiCallRoadTest::softkeys(&dial()); }
};
}  // namespace


TEST_F(UiDialNumberTest, TheFirstDigitBringsTheEditingKeysAndErasingTheLastTakesThemAway)
{
    // The four soft keys by position, an empty text being a place without a key. The make-call key
    // is there even with nothing typed.
    const std::vector<std::string> defaults{"buttonBack", "", "", "buttonMakeCall"};
    ScreenStack::instance().enterDialNumber(nullptr);
    EXPECT_EQ(ToneType::Dial, Audio::getInstance().getCurrentTone());
    EXPECT_EQ(defaults, softkeys());
    dial().pressDigit('4');
    EXPECT_EQ(ToneType::Off, Audio::getInstance().getCurrentTone()) << "the dial tone stops at the first key";
    EXPECT_EQ((std::vector<std::string>{"buttonBack", "buttonEraseSymbol", "", "buttonMakeCall"}), softkeys());
    dial().pressDigit('2');
    EXPECT_EQ("42", dial().number());
    EXPECT_EQ("DialNumber", dial().entry()->objectName().toStdString());
    // Qt posts layout requests instead of handling them at once. Delivering them here lets the
    // screenshot show the exchanged soft keys in their final places.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    saveScreenshot(m_phone->window.get(), "ui", "dial_number_screen");
    dial().actionBackspace();
    EXPECT_EQ("4", dial().number());
    EXPECT_EQ("buttonEraseSymbol", softkeys()[1]);
    dial().actionBackspace();
    EXPECT_EQ(defaults, softkeys());

    // Cursor keys edit inside the number.
    for (char key : std::string("13"))
        dial().pressDigit(key);
    // With "13" typed, one move to the left puts the cursor between the digits, so the 2 goes in
    // there and gives "123".
    dial().moveLeft();
    dial().pressDigit('2');
    EXPECT_EQ("123", dial().number());

    // A number longer than the SIP program's fields is cut to them.
    for (int i = 0; i < 300; ++i)
        dial().pressDigit('7');
    // The 3 digits already typed and 300 more make 303, of which 255 are kept.
    EXPECT_EQ(255u, dial().number().size());

    // Leaving empties the entry for the next time.
    dial().actionBack();
    EXPECT_EQ("RootState", top());
    EXPECT_EQ("", dial().number());
}

TEST_F(UiDialNumberTest, HashEndsTheNumberOnlyWhenTheAccountSaysSo)
{
    for (bool stopAtHash : {false, true}) {
        SCOPED_TRACE(stopAtHash);
        // The test framework runs SetUp() once per test, so the second pass needs its own call to
        // start without the first pass's screen, call and frames.
        SetUp();
        // The plan takes a 2 and any number of further digits, so "21" is complete but not ended
        // by its last digit, and it is the hash that places the call. With the setting off the
        // hash is one more typed character.
        if (stopAtHash)
            loadPlan(1, "(2X.)");
        setting(accountNode(1, ".SupplementaryServices.StopDialAtHash"), "Enable", stopAtHash ? "true" : "false");
        type("21#");
        if (stopAtHash) {
            EXPECT_EQ("21", placed());
        } else {
            EXPECT_EQ("21#", dial().number());
            EXPECT_TRUE(frames().empty());
        }
    }
}

TEST_F(UiDialNumberTest, OkAsksThePlanOrDialsWithoutOne)
{
    // A route the number completes: OK dials it.
    loadPlan(1, "(2X.|112)");
    // 25 completes the first route, which could take more digits, so the call waits for OK.
    type("25");
    dial().actionOk();
    EXPECT_EQ("25", placed());

    // No route: the plan's error box, nothing placed.
    SetUp();
    loadPlan(1, "(112)");
    // No route begins with 9, so the number cannot be completed by further digits. The box names
    // the number on its first line and the reason on the second.
    type("9");
    dial().actionOk();
    EXPECT_EQ("9\n" + localised("loc.mNoRouteToDestination"), errorText());
    EXPECT_TRUE(frames().empty());

    // No plan in force: OK dials like the make-call key; with nothing typed it does nothing.
    SetUp();
    ScreenStack::instance().enterDialNumber(nullptr);
    // With an empty entry the key must not leave the screen or place a call with no number.
    dial().actionOk();
    EXPECT_EQ("DialNumber", top());
    type("77");
    dial().actionOk();
    EXPECT_EQ("77", placed());
}

TEST_F(UiDialNumberTest, TheMakeCallKeyRefusesOnlyWithoutAnyNetwork)
{
    // The LAN configuration and the network state are varied separately, since either one is
    // enough for a call and the refusal needs both to be missing.
    const struct {
        const char *what;
        bool lan;
        bool networkUp;
        bool called;
    } rows[] = {
        {"LAN configured", true, true, true},
        {"network up over Wi-Fi alone", false, true, true},
        {"neither", false, false, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        // The addresses are emptied in the monitoring database itself. The UPDATE after the loop
        // puts usable ones back for the tests that follow.
        if (!r.lan)
            sqlExec(kMonitoringDb, "UPDATE LAN SET IPAddress = '', Netmask = '';");
        // Set after SetUp(), so that nothing the fixture prepares can replace the state this row
        // asks for.
        Monitoring::instance().getNetworkState().ready = r.networkUp;
        type("301");
        dial().actionMakeCall();
        if (r.called) {
            EXPECT_EQ("301", placed());
        } else {
            EXPECT_EQ(localised("loc.mNetworkUnavailable"), errorText());
            EXPECT_FALSE(ScreenStack::instance().contains("DialNumber")) << "the box replaces the screen";
            EXPECT_TRUE(frames().empty());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            saveScreenshot(m_phone->window.get(), "ui", "dial_number_network_unavailable");
        }
    }
    sqlExec(kMonitoringDb, "UPDATE LAN SET IPAddress = '127.0.0.1', Netmask = '255.0.0.0';");
}

TEST_F(UiDialNumberTest, ALocalConferenceWaitingForItsPartyJoinsTheNewCall)
{
    // The mode goes into the configuration before updateMode(1) is called, so that the conference
    // finds "Local" when it takes the mode of account 1.
    setting("config.VoIP.Accounts.Account1.SIP.Conference", "Mode", "Local");
    LocalConference &conference = LocalConference::getInstance();
    conference.updateMode(1);
    const int first = talkingCall("2001");
    // The conference key of the talking call starts the process: it brings up the dial-number
    // screen and leaves the conference waiting for a second party.
    ScreenStack::instance().callScreen()->getCallScreenList()->getScreen(first)->actionConference();
    ASSERT_TRUE(conference.isNewCallProcess());
    ASSERT_EQ("DialNumber", top());
    // Clears the frames the conference key caused, so they do not mix with those of the new call.
    drain();
    type("302");
    dial().actionMakeCall();
    const int added = CallsManager::getInstance().getCurrentCallId();
    ASSERT_GT(added, first);
    EXPECT_EQ("302", column(added, "number"));
    // The second call has only been placed, so the conference is still being created, though both
    // calls are already listed in the order they joined.
    EXPECT_EQ(LocalConference::CREATING_PROCESS, conference.getState());
    EXPECT_EQ((std::vector<int>{first, added}), conference.getCallIds());
}

TEST_F(UiDialNumberTest, TheAccountKeyReanalysesTheDigitsWithTheOtherAccountsPlan)
{
    AccountManager &accounts = AccountManager::instance();
    // The plans differ in length so that the result shows which one was used: "8123" completes the
    // four-digit plan of account 2 but would leave the five-digit plan of account 1 waiting for
    // another key.
    loadPlan(1, "(8XXXX)");
    loadPlan(2, "(8XXX)");
    type("8");
    EXPECT_EQ(1u, accounts.dialplan(1)->candidates().size());
    dial().actionAccount(2);
    EXPECT_TRUE(accounts.dialplan(1)->candidates().empty());
    EXPECT_EQ(2, accounts.currentAccount());
    EXPECT_EQ(1u, accounts.dialplan(2)->candidates().size()) << "the typed 8 meets account 2's plan";
    EXPECT_EQ("8", dial().number());
    // Only three digits are typed, as the 8 entered under account 1 was carried over to account 2.
    type("123");
    EXPECT_EQ("8123", placed());

    // The current account's key leaves.
    SetUp();
    type("5");
    dial().actionAccount(1);
    EXPECT_EQ("RootState", top());
}

TEST_F(UiDialNumberTest, TheEndOfACallLeavesAndTheCallScreenHandlesIt)
{
    const int first = talkingCall("2001");
    // The first call is marked as held in its row, which leaves the second as the one talking call
    // when the dial-number screen opens and holds what is talking.
    voipRows({"status", std::to_string(first), "holded"});
    const int second = talkingCall("2002");
    ScreenStack::instance().enterDialNumber(nullptr);
    ASSERT_EQ("DialNumber", top());
    EXPECT_EQ((Frames{Bytes(80).i32(3).i32(second)}), frames()) << "the talking call is held, the held one not again";
    type("4");
    // The row goes first, then the cached list is refreshed, and only then is the end announced,
    // so the program no longer finds the ended call when it handles the message. The second call
    // still exists, so the call screen comes up and not the idle one.
    voipRows({"delete", std::to_string(first)});
    CallsCacheList::getInstance().update();
    m_phone->send(MQType::callEnd, Bytes().i32(first).i32(0));
    EXPECT_EQ("CallScreen", top());
    EXPECT_NE(std::string::npos, m_log.take().find("Process end call (callId=" + std::to_string(first)));
}

TEST_F(UiDialNumberTest, TheAudioKeys)
{
    Audio &audio = Audio::getInstance();
    using Key = std::function<bool(DialNumber &)>;
    const Key offhook = [](DialNumber &d) { return d.actionOffhook(&d); };
    const Key onhook = [](DialNumber &d) { return d.actionOnhook(); };
    const Key speaker = [](DialNumber &d) { return d.actionSpeaker(&d); };
    const Key headset = [](DialNumber &d) { return d.actionHeadset(&d); };
    // This action returns nothing, so the wrapper answers true to fit the common key type, whose
    // result the loop checks.
    const Key group = [](DialNumber &d) {
        d.actionGroupListening();
        return true;
    };
    // A key for the device already in use ends dialling: on hook in handset, speaker in
    // hands-free, headset in headset. A key for another device switches to it and keeps the
    // screen. On hook in group listening falls back to hands-free, and in headset mode it changes
    // nothing.
    const struct {
        const char *what;
        uint8_t before;
        Key key;
        uint8_t after;
        bool leaves;
    } rows[] = {
        {"off hook", AudioMode::Handsfree, offhook, AudioMode::Handset, false},
        {"on hook in handset", AudioMode::Handset, onhook, AudioMode::Handset, true},
        {"on hook in group listening", AudioMode::GroupListening, onhook, AudioMode::Handsfree, false},
        {"on hook in headset", AudioMode::Headset, onhook, AudioMode::Headset, false},
        {"speaker in hands-free, on hook", AudioMode::Handsfree, speaker, AudioMode::Handsfree, true},
        {"speaker in group listening", AudioMode::GroupListening, speaker, AudioMode::Handset, false},
        {"speaker in handset", AudioMode::Handset, speaker, AudioMode::GroupListening, false},
        {"speaker in headset", AudioMode::Headset, speaker, AudioMode::Handsfree, false},
        {"headset in headset, on hook", AudioMode::Headset, headset, AudioMode::Headset, true},
        {"headset in hands-free", AudioMode::Handsfree, headset, AudioMode::Headset, false},
        {"group listening in handset", AudioMode::Handset, group, AudioMode::GroupListening, false},
        {"group listening in headset group", AudioMode::GroupListeningHeadset, group, AudioMode::Headset, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        ScreenStack::instance().enterDialNumber(nullptr);
        // The starting mode is set after the screen is entered, because entering chooses a mode of
        // its own and would overwrite it.
        audio.setMode(r.before);
        EXPECT_TRUE(r.key(dial()));
        // Back at the idle screen the audio goes to standby.
        if (!r.leaves)
            EXPECT_EQ(r.after, audio.getMode());
        EXPECT_EQ(r.leaves ? "RootState" : "DialNumber", top());
        ScreenStack::instance().goToRoot();
    }

    // Mute toggles the microphone.
    ScreenStack::instance().enterDialNumber(nullptr);
    // The state found is taken as the reference instead of assuming the microphone is on. Two
    // presses have to return to it, which also leaves it unchanged for later tests.
    const bool muted = audio.isMuted();
    dial().actionMute();
    EXPECT_NE(muted, audio.isMuted());
    dial().actionMute();
    EXPECT_EQ(muted, audio.isMuted());
}

// The audio mode a key chooses is committed to the System row before the next key: another
// program's connection reads it (a half-done commit would be rolled back by that reader).
TEST_F(UiDialNumberTest, TheAudioModeOfAKeyIsInTheStatusRowForOtherPrograms)
{
    // Reads the mode through a separate read-only connection, which sees committed data only, as
    // another program would. It returns -1 when the database cannot be opened or has no such row,
    // so a failed read does not pass for a mode.
    auto rowMode = [] {
        sqlite3 *db = nullptr;
        int mode = -1;
        if (sqlite3_open_v2(rootPath(kMonitoringDb).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 5000);  // the program may be writing the file
            sqlite3_stmt *st = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT State FROM System WHERE TypeInterface = 'audio-mode';", -1, &st,
                                   nullptr) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                mode = sqlite3_column_int(st, 0);
            // The statement has to go before the connection, since SQLite refuses to close one
            // that still has statements. After a failed prepare the pointer is null, which
            // finalize accepts.
            sqlite3_finalize(st);
        }
        // Runs after a failed open too, because SQLite normally hands out a handle even then and
        // it has to be released.
        sqlite3_close(db);
        return mode;
    };
    writeFile(rootPath("/proc/hook"), "1");
    EXPECT_EQ(AudioMode::StandbyHandsfree, rowMode());
    type("5");
    ASSERT_EQ("DialNumber", top());
    EXPECT_EQ(AudioMode::Handsfree, Audio::getInstance().getMode());
    EXPECT_EQ(AudioMode::Handsfree, rowMode());
    QTest::keyClick(m_phone->window.get(), Qt::Key_Escape);
    ASSERT_EQ("RootState", top());
    // Compared with the program's own mode instead of a fixed one: what counts is that the row
    // kept up when the screen was left.
    EXPECT_EQ(Audio::getInstance().getMode(), rowMode());
}

TEST_F(UiDialNumberTest, TheHotlineCallsItsNumberWhenNothingIsTyped)
{
    const std::string hotline = accountNode(1, ".SupplementaryServices.Hotline");
    // Each case gets a fresh fixture first and the hotline settings after it. They must be stored
    // before the screen is entered, because entering it starts the hotline timer.
    auto arm = [&](const char *number) {
        SetUp();
        setting(hotline, "Enable", "true");
        setting(hotline, "Timeout", "1");
        setting(hotline, "Number", number);
    };
    // Waiting this way keeps the event loop running, without which the hotline timer could not
    // fire. It ends as soon as a call is current, ids being 0 or more and -1 meaning none, or
    // gives up after the given time.
    auto callWithin = [](int ms) {
        return QTest::qWaitFor([] { return CallsManager::getInstance().getCurrentCallId() >= 0; }, ms);
    };

    // Untouched: the number is called after the timeout.
    arm("5005");
    ScreenStack::instance().enterDialNumber(nullptr);
    EXPECT_TRUE(dial().isHotlineRunning());
    ASSERT_TRUE(callWithin(5000));
    EXPECT_EQ("5005", placed());

    // A digit stops it.
    arm("5005");
    type("1");
    EXPECT_FALSE(dial().isHotlineRunning());

    // A return from the history list stops it.
    arm("5005");
    ScreenStack::instance().enterDialNumber(nullptr);
    auto *history = new NamedScreen("History");
    ScreenStack::instance().showScreen(history, nullptr);
    // The return is announced by a message naming the screen that was left. It stops the hotline
    // even though no digit was typed, so looking into the history does not end in an unwanted
    // call.
    ScreenStack::instance().exitScreen(new ScreenMsg(ScreenMsg::returnedFromChild, "History", -1));
    EXPECT_EQ("DialNumber", top());
    EXPECT_FALSE(dial().isHotlineRunning());

    // No number configured: nothing is placed.
    arm("");
    ScreenStack::instance().enterDialNumber(nullptr);
    // The timer runs even without a number, so the test waits until it has ended. Checking at once
    // would find no call merely because the timeout had not come yet.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dial().isHotlineRunning(); }, 5000));
    EXPECT_EQ(-1, CallsManager::getInstance().getCurrentCallId());
    EXPECT_TRUE(frames().empty());
    EXPECT_EQ("DialNumber", top());
}

// A call dialled by number has no name: its history entry, written by the SIP program's writer
// at the call's end, shows the number alone in the list.
TEST_F(UiDialNumberTest, ACallDialledByNumberIsInTheHistoryUnderItsNumberOnly)
{
    // Empties the history so that the single row expected in the list can only be this call's.
    sqlExec("/mnt/nand/phone_data/call_history/history.db", "DELETE FROM HistoryCalls;");
    type("1002");
    dial().actionOk();
    ASSERT_EQ("1002", placed());
    const int id = CallsManager::getInstance().getCurrentCallId();
    EXPECT_EQ("", column(id, "contact_name")) << "the number is not the call's name";
    // Ends the call in the database and gives back the id of the history entry written for it.
    // That comes before the cache refresh and the end message, so the entry exists when the
    // program is told.
    const std::vector<int> entry = voipRows({"end", std::to_string(id)});
    ASSERT_EQ(1u, entry.size());
    ASSERT_GT(entry[0], 0);
    CallsCacheList::getInstance().update();
    send(MQType::callEnd, Bytes().i32(id).i32(0));
    drain();
    ScreenStack::instance().showScreen(ScreenFactory::instance().create("History.AllCalls"), nullptr);
    // The cast gives null when another screen is on top, and the assertion then prints that
    // screen's name instead of going on with a wrong pointer.
    auto *list = dynamic_cast<HistoryCallScreen *>(topScreen());
    ASSERT_NE(nullptr, list) << top();
    ASSERT_EQ(1, list->rows()->count());
    EXPECT_EQ("1002", list->rows()->row(0)->text().toStdString());
    shot("history-dialled-by-number");
}
