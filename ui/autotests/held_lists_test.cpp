// The held-call lists in the program's own window: the local conference's choice of the call
// that joins the base call, and the server conference's marks in its wait list.
#include <gtest/gtest.h>

#include <string>

#include "UiCallRoad.h"
#include "calls/RemoteConference.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/screens/HoldCallsListScreen.h"
#include "menumanager/screens/RConferenceHoldCallsScreen.h"

using namespace phone_test;
using namespace ui_test;

namespace {

class UiHeldListsTest : public UiCallRoadTest {
protected:
    UiHeldListsTest() : UiCallRoadTest("ui-held-lists.log") {}

    // The answered screen's road: the base call joins first, the list gets its id.
    HoldCallsListScreen *openLocal(int base)
    {
        LocalConference::getInstance().addCall(base);
        auto *screen = dynamic_cast<HoldCallsListScreen *>(ScreenFactory::instance().create("HoldCallsList"));
        ScreenStack::instance().showScreen(screen, new ScreenMsg(QString::number(base), -1));
        return screen;
    }
    RConferenceHoldCallsScreen *openRemote()
    {
        auto *screen =
            dynamic_cast<RConferenceHoldCallsScreen *>(ScreenFactory::instance().create("RConferenceHoldCalls"));
        ScreenStack::instance().showScreen(screen, nullptr);
        return screen;
    }
    static std::vector<std::string> rows(ButtonFieldsWidget *list)
    {
        std::vector<std::string> out;
        for (int i = 0; i < list->count(); ++i)
            out.push_back(list->fieldButton(i)->text().toStdString());
        return out;
    }
    static std::vector<int> marks(ButtonFieldsWidget *list)
    {
        std::vector<int> out;
        for (int i = 0; i < list->count(); ++i)
            out.push_back(list->fieldButton(i)->checkIcon()->state());
        return out;
    }
    void remoteSetUp()
    {
        setting(accountNode(1, ".SIP.Conference"), "Mode", "Remote");
        setting(accountNode(1, ".SIP.Conference"), "Number", "7000");
        setting(accountNode(1, ".SIP.Conference"), "Server", "conf.example:5080");
        RemoteConference::getInstance().updateMode(1);
        RemoteConference::getInstance().clearWaitList(1);
    }
};

}  // namespace

TEST_F(UiHeldListsTest, TheLocalListJoinsTheChosenCallNeverTheBaseCall)
{
    const int a = talkingCall("2001");
    held(a);
    const int b = talkingCall("2002");
    held(b);
    const int base = talkingCall("2003");
    HoldCallsListScreen *list = openLocal(base);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ((std::vector<std::string>{"2001", "2002"}), rows(list->list()));
    shot("held_calls_list");

    // A call that came in after the show: the row still joins its own call.
    incomingCall("2004", 1, "ringing");
    list->moveDown();
    list->actionOk();
    EXPECT_EQ((std::vector<int>{b, base}), LocalConference::getInstance().getCallIds());
    EXPECT_EQ("CallScreen", top());
}

TEST_F(UiHeldListsTest, EndsOfCallsWhileTheLocalListIsUp)
{
    // A listed call ends: its row goes and the selection stays on a row.
    const int a = talkingCall("2001");
    held(a);
    const int b = talkingCall("2002");
    held(b);
    const int base = talkingCall("2003");
    HoldCallsListScreen *list = openLocal(base);
    list->moveDown();
    ended(b);
    EXPECT_EQ("HoldCallsList", top());
    EXPECT_EQ((std::vector<std::string>{"2001"}), rows(list->list()));
    EXPECT_EQ(0, list->list()->currentIndex());

    // The last listed call ends: nothing to join, the list leaves.
    ended(a);
    EXPECT_NE("HoldCallsList", top());

    // The base call ends: the list leaves.
    SetUp();
    const int c = talkingCall("2004");
    held(c);
    const int other = talkingCall("2005");
    openLocal(other);
    ended(other);
    EXPECT_NE("HoldCallsList", top());

    // A row whose call has gone: the warning, nothing joined.
    SetUp();
    const int d = talkingCall("2006");
    held(d);
    const int e = talkingCall("2007");
    list = openLocal(e);
    voipRows({"delete", std::to_string(d)});
    CallsCacheList::getInstance().update();
    list->actionOk();
    EXPECT_NE(std::string::npos, m_log.take().find("Unable to find call with id 0 (base call id " + std::to_string(e)));
    EXPECT_EQ("HoldCallsList", top());
    EXPECT_FALSE(LocalConference::getInstance().isCreated());
}

TEST_F(UiHeldListsTest, TheRemoteListMarksCallsInTheWaitList)
{
    remoteSetUp();
    RemoteConference &remote = RemoteConference::getInstance();
    const int a = incomingCall("2001", 1, "holded");
    const int b = incomingCall("2002", 1, "holded");
    const int c = incomingCall("2003", 1, "holded");
    sqlExec(kMonitoringDb, "UPDATE Calls SET in_conference = 1 WHERE id = " + std::to_string(c) + ";");
    CallsCacheList::getInstance().update();
    RConferenceHoldCallsScreen *screen = openRemote();
    ASSERT_NE(nullptr, screen);
    EXPECT_EQ((std::vector<std::string>{"2001", "2002"}), rows(screen->list())) << "not the call already in one";
    EXPECT_EQ("", softkeys(screen)[2]);

    // One mark is not enough to start; two are.
    screen->actionOk();
    EXPECT_TRUE(remote.isInWaitList(1, a));
    EXPECT_EQ("", softkeys(screen)[2]);
    screen->moveDown();
    screen->actionOk();
    EXPECT_EQ((std::vector<int>{2, 2}), marks(screen->list()));
    EXPECT_EQ("button\u0421onference", softkeys(screen)[2]);
    shot("rconference_hold_calls");
    // Taken back: withdrawn.
    screen->actionOk();
    EXPECT_FALSE(remote.isInWaitList(1, b));
    EXPECT_EQ("", softkeys(screen)[2]);

    // Set all marks every row; a second set all unmarks them all.
    screen->actionSetAll();
    EXPECT_EQ((std::vector<int>{2, 2}), marks(screen->list()));
    EXPECT_EQ(2, screen->selectedCount());
    screen->actionSetAll();
    EXPECT_EQ((std::vector<int>{0, 0}), marks(screen->list()));
    EXPECT_FALSE(remote.isInWaitList(1, a));

    // Back empties the wait list.
    screen->actionSetAll();
    screen->actionBack();
    EXPECT_FALSE(remote.isInWaitList(1, a));
    EXPECT_FALSE(remote.isInWaitList(1, b));

    // So does the end of any call.
    screen = openRemote();
    screen->actionSetAll();
    ended(c);
    EXPECT_FALSE(remote.isInWaitList(1, a));
    EXPECT_NE("RConferenceHoldCalls", top());
}

TEST_F(UiHeldListsTest, AFullWaitListRefusesTheMark)
{
    remoteSetUp();
    RemoteConference &remote = RemoteConference::getInstance();
    // The list's ten places taken by other calls.
    for (int id = 900; id < 910; ++id)
        remote.addToWaitList(1, id);
    incomingCall("2001", 1, "holded");
    RConferenceHoldCallsScreen *screen = openRemote();
    screen->actionOk();
    EXPECT_EQ((std::vector<int>{0}), marks(screen->list()));
    EXPECT_EQ(0, screen->selectedCount());
    EXPECT_EQ("Conference list is full", errorText());
    remote.clearWaitList(1);
}
