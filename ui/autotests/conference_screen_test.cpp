// The local conference's screen in the program's own window: the digits it sends into the
// first call, hold and resume of both calls, its end, and the second call's name.
#include <gtest/gtest.h>

#include <string>

#include "UiCallRoad.h"
#include "menumanager/customwidgets/CallWidget.h"
#include "menumanager/customwidgets/StatusIcons.h"
#include "menumanager/customwidgets/TypedInputWidgets.h"
#include "menumanager/screens/ConferenceScreen.h"

using namespace phone_test;
using namespace ui_test;

namespace {

class UiConferenceScreenTest : public UiCallRoadTest {
protected:
    UiConferenceScreenTest() : UiCallRoadTest("ui-conference-screen.log") {}

    // Two calls joined by the conference key of the talking one.
    ConferenceScreen *conference()
    {
        m_first = talkingCall("2001");
        held(m_first);
        m_second = talkingCall("2002");
        screenOf(m_second)->actionConference();
        drain();
        return dynamic_cast<ConferenceScreen *>(screenOf(LocalConference::conferenceCallId()));
    }

    int m_first = -1;
    int m_second = -1;
};

}  // namespace

TEST_F(UiConferenceScreenTest, DigitsGoIntoTheFirstCallOnly)
{
    ConferenceScreen *screen = conference();
    ASSERT_NE(nullptr, screen);
    ASSERT_TRUE(LocalConference::getInstance().isCreated());
    const int first = screen->getCallId();
    voipRows({"status", std::to_string(m_first), "talking"});
    CallsCacheList::getInstance().update();
    screen->pressDigit('5');
    EXPECT_EQ((Frames{Bytes(80).i32(0).i32(first).u8('5')}), frames());
    EXPECT_EQ("5", screen->dtmfDisplay()->text().toStdString());
    EXPECT_TRUE(screen->dtmfDisplay()->isVisible());
    shot("conference_screen");
    // The conference icon stands whole within the header.
    QWidget *header = m_phone->window->getTopWidget();
    auto *icon = header->findChild<CWConference *>();
    ASSERT_NE(nullptr, icon);
    const QRect box(icon->mapTo(header, QPoint(0, 0)), icon->size());
    EXPECT_TRUE(header->rect().contains(box)) << box.y() << "+" << box.height() << " in " << header->height();
}

TEST_F(UiConferenceScreenTest, HoldAlternatesTheKeysAndADigitWhileHeldDialsANewCall)
{
    ConferenceScreen *screen = conference();
    ASSERT_NE(nullptr, screen);
    screen->actionHold();
    EXPECT_TRUE(screen->isConferenceHeld());
    EXPECT_EQ("buttonUnHold", softkeys(screen)[1]);
    EXPECT_EQ("buttonGotoDialNumber", softkeys(screen)[2]);
    // An outgoing call being set up: no second new call.
    const int dialling = outgoingCall("2099", "trying");
    screen->updateSoftkeys();
    EXPECT_EQ("", softkeys(screen)[2]);
    voipRows({"delete", std::to_string(dialling)});
    CallsCacheList::getInstance().update();
    screen->actionHold();
    EXPECT_EQ("buttonHold", softkeys(screen)[1]);
    EXPECT_EQ("", softkeys(screen)[2]);

    // The first call held: the digit starts a new call on the dial-number screen.
    voipRows({"status", std::to_string(screen->getCallId()), "holded"});
    CallsCacheList::getInstance().update();
    screen->pressDigit('4');
    EXPECT_EQ("DialNumber", top());
    EXPECT_EQ("4", static_cast<DialNumber *>(ScreenStack::instance().dialNumber())->number());
}

TEST_F(UiConferenceScreenTest, TheConferenceKeyEndsLikeTheEndKeyAndAForwardIsRefused)
{
    ConferenceScreen *screen = conference();
    ASSERT_NE(nullptr, screen);
    screen->actionForwardCall("3000");
    EXPECT_NE(std::string::npos, m_log.take().find("Conference can't be forwarded"));
    screen->actionConference();
    EXPECT_EQ(LocalConference::DESTROYING, LocalConference::getInstance().getState());
    EXPECT_TRUE(screen->isEndRequested());
}

TEST_F(UiConferenceScreenTest, ThePhonebookNamesTheSecondCall)
{
    ConferenceScreen *screen = conference();
    ASSERT_NE(nullptr, screen);
    const int second = screen->getSecondCallId();
    const std::string number = column(second, "number");
    screen->changeNameFromPhoneBook(Contact(1, "\"Bob\" Ray", QString::fromStdString(number), 0));
    EXPECT_EQ("Bob Ray", screen->secondLine()->name().toStdString());
    EXPECT_EQ("\"Bob\" Ray", CallsManager::getInstance().getCall(second).getContactName().toStdString());
}

// The end key asks the conference to end; when the SIP program never confirms it, the response
// timer gives up on both calls with the internal-error box and the busy tone.
TEST_F(UiConferenceScreenTest, AnEndNeverConfirmedShowsTheInternalErrorBox)
{
    ConferenceScreen *screen = conference();
    ASSERT_NE(nullptr, screen);
    screen->actionEndCall();
    EXPECT_TRUE(screen->isEndRequested());
    ASSERT_TRUE(QTest::qWaitFor([&] { return top() == "ErrorScreen"; }, 5000)) << top();
    EXPECT_EQ(localised("loc.mInternalError"), errorText());
    EXPECT_EQ(ToneType::Busy, Audio::getInstance().getCurrentTone());
    EXPECT_EQ(LocalConference::NONE, LocalConference::getInstance().getState());
}
