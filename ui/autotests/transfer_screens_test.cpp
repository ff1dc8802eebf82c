// The forward and transfer screens in the program's own window: the ringing or answered call
// they pass on, the number entry and the held-call list, and the forward, transfer and
// make-call requests they leave at the SIP program's slot.
#include <gtest/gtest.h>

#include <QTest>

#include <functional>
#include <string>

#include "UiCallRoad.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/customwidgets/ForwardMainWidget.h"
#include "menumanager/customwidgets/ScrollLabel.h"
#include "menumanager/customwidgets/TypedInputWidgets.h"
#include "menumanager/screens/AnsweredCall.h"
#include "menumanager/screens/Transfer.h"

using namespace phone_test;
using namespace ui_test;

namespace {

std::vector<uint8_t> forwardFrame(int callId, const std::string &number)
{
    return Bytes(80).i32(5).i32(callId).text(number, 256);
}

std::vector<uint8_t> transferFrame(int callId, int targetId, const std::string &number)
{
    return Bytes(80).i32(4).i32(callId).i32(targetId).text(number, 256);
}

class UiTransferScreensTest : public UiCallRoadTest {
protected:
    UiTransferScreensTest() : UiCallRoadTest("ui-transfer-screens.log") {}

    // The ringing call's forward key.
    Forward *openForward(int ringing)
    {
        controller().setCurrentByCallId(ringing);
        QTest::keyClick(m_phone->window.get(), Qt::Key_T);
        return dynamic_cast<Forward *>(topScreen());
    }
    // The answered call's transfer key.
    Transfer *openTransfer(int answered)
    {
        controller().setCurrentByCallId(answered);
        QTest::keyClick(m_phone->window.get(), Qt::Key_T);
        return dynamic_cast<Transfer *>(topScreen());
    }
    static std::string shownName(Forward *screen) { return screen->body()->nameLabel()->text().toStdString(); }
    static std::vector<std::string> rows(Transfer *screen)
    {
        std::vector<std::string> out;
        for (int i = 0; i < screen->holdList()->count(); ++i)
            out.push_back(screen->holdList()->fieldButton(i)->text().toStdString());
        return out;
    }
};

}  // namespace

TEST_F(UiTransferScreensTest, TheForwardScreenShowsTheRingingCallAndForwardsTheTypedNumber)
{
    // A SIP name comes without its quotes, the number in parentheses; no name: the number.
    const struct {
        const char *contact;
        const char *shown;
    } names[] = {{"\"Ann\" Lee", "Ann Lee (2001)"}, {"", "2001"}};
    for (const auto &n : names) {
        SCOPED_TRACE(n.contact);
        SetUp();
        const int ringing = ringingCall("2001");
        CallsManager::getInstance().setContactName(ringing, n.contact);
        Forward *forward = openForward(ringing);
        ASSERT_NE(nullptr, forward);
        EXPECT_EQ("Forward", top());
        EXPECT_EQ(n.shown, shownName(forward));
        EXPECT_TRUE(CallsManager::getInstance().isTransferMode());
        EXPECT_TRUE(frames().empty()) << "no hold request for the ringing call";
    }
    // The editing keys come with the first digit and go with the last.
    Forward *forward = dynamic_cast<Forward *>(topScreen());
    const std::vector<std::string> defaults = softkeys(forward);
    type("4711");
    EXPECT_EQ((std::vector<std::string>{defaults[0], "buttonEraseSymbol", "buttonChangeKeyboard", "buttonMakeCall"}),
              softkeys(forward));
    // The shown text, not the configured label (which the layout key has none of).
    EXPECT_EQ("123", forward->getSoftkeys()->softkey(2)->QPushButton::text().toStdString())
        << "the layout key names the layout";
    shot("forward_screen_number");
    for (int i = 0; i < 4; ++i)
        forward->actionBackspace();
    EXPECT_EQ(defaults, softkeys(forward));

    // No plan in force: OK forwards the number as typed.
    const int ringing = CallsManager::getInstance().getTransferCallId();
    type("4711");
    QTest::keyClick(m_phone->window.get(), Qt::Key_Return);
    EXPECT_EQ((Frames{forwardFrame(ringing, "4711")}), frames());
    EXPECT_NE("Forward", top());
    EXPECT_FALSE(CallsManager::getInstance().isTransferMode());
}

TEST_F(UiTransferScreensTest, HashAndTheHookOnTheForwardScreen)
{
    // '#' with StopDialAtHash: never typed, the plan decides on the digits before it.
    setting(accountNode(1, ".SupplementaryServices.StopDialAtHash"), "Enable", "true");
    loadPlan(1, "(3XX.)");
    int ringing = ringingCall("2001");
    openForward(ringing);
    type("301#");
    EXPECT_EQ((Frames{forwardFrame(ringing, "301")}), frames());

    // The handset put down in Handset mode: with a number typed it forwards to it...
    SetUp();
    ringing = ringingCall("2002");
    Forward *forward = openForward(ringing);
    Audio::getInstance().setMode(AudioMode::Handset);
    type("55");
    EXPECT_TRUE(forward->actionOnhook());
    EXPECT_EQ((Frames{forwardFrame(ringing, "55")}), frames());

    // ...and with none it gives up the forward.
    SetUp();
    ringing = ringingCall("2003");
    forward = openForward(ringing);
    Audio::getInstance().setMode(AudioMode::Handset);
    EXPECT_TRUE(forward->actionOnhook());
    EXPECT_NE("Forward", top());
    EXPECT_EQ(-1, CallsManager::getInstance().getTransferCallId());
    EXPECT_TRUE(frames().empty());
}

TEST_F(UiTransferScreensTest, AccountKeysAndTheEndOfTheRingingCall)
{
    int ringing = ringingCall("2001");
    Forward *forward = openForward(ringing);
    forward->actionAccount(2);
    EXPECT_EQ("Forward", top()) << "another account's key does nothing";
    forward->actionAccount(1);
    EXPECT_NE("Forward", top());
    EXPECT_EQ(-1, CallsManager::getInstance().getTransferCallId());

    // The call stops ringing while the screen is up: the stack unwinds to the idle screen.
    SetUp();
    ringing = ringingCall("2002");
    openForward(ringing);
    type("3");
    ended(ringing);
    EXPECT_EQ("RootState", top());
    EXPECT_FALSE(CallsManager::getInstance().isTransferMode());
}

TEST_F(UiTransferScreensTest, ANumberLongerThanTheSipFieldsIsCutAndTerminated)
{
    const int ringing = ringingCall("2001");
    openForward(ringing);
    CallsManager &calls = CallsManager::getInstance();
    calls.setTransferNumber(std::string(300, '7'));
    calls.executeTransfer();
    const Frames sent = frames();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(forwardFrame(ringing, std::string(255, '7')), sent[0]);
    EXPECT_EQ(0, sent[0].back());
}

TEST_F(UiTransferScreensTest, TheConsultationCallIsRefusedOnADisabledAccountAndWhileAnotherIsSetUp)
{
    const int answered = talkingCall("2001");
    Transfer *transfer = openTransfer(answered);
    ASSERT_NE(nullptr, transfer);
    EXPECT_FALSE(transfer->isHoldListShown()) << "no held call: the number entry";
    EXPECT_EQ((Frames{Bytes(80).i32(3).i32(answered)}), frames()) << "the answered call is held";
    setting(accountNode(1, ".Common"), "Enable", "false");
    type("301");
    transfer->actionMakeCall();
    EXPECT_EQ(localised("loc.accountDisabled"), errorText());
    EXPECT_TRUE(frames().empty());

    // An outgoing call already being set up: a warning, nothing placed.
    SetUp();
    const int first = talkingCall("2002");
    outgoingCall("2099", "trying");
    transfer = openTransfer(first);
    drain();
    type("302");
    m_log.take();
    transfer->actionMakeCall();
    EXPECT_NE(std::string::npos, m_log.take().find("[WARNING] menumanager/screens/Forward"));
    EXPECT_TRUE(frames().empty());
    EXPECT_EQ("Transfer", top());
}

TEST_F(UiTransferScreensTest, TheConsultationCallAndTheBlindTransferFromTheNumberEntry)
{
    const int answered = talkingCall("2001");
    Transfer *transfer = openTransfer(answered);
    // The SIP program has held the call.
    voipRows({"status", std::to_string(answered), "holded"});
    CallsCacheList::getInstance().update();
    drain();
    type("302");
    shot("transfer_screen_number");
    transfer->actionMakeCall();
    const int consultation = CallsManager::getInstance().getCurrentCallId();
    EXPECT_EQ("302", placed());
    EXPECT_EQ(consultation, CallsManager::getInstance().getTransferTargetCallId());
    EXPECT_EQ(answered, CallsManager::getInstance().getTransferCallId());

    // Blind: the transfer key sends the typed number for the answered call.
    SetUp();
    const int other = talkingCall("2003");
    openTransfer(other);
    drain();
    type("303");
    QTest::keyClick(m_phone->window.get(), Qt::Key_T);
    EXPECT_EQ((Frames{transferFrame(other, -1, "303")}), frames());
    EXPECT_NE("Transfer", top());
}

TEST_F(UiTransferScreensTest, TheHeldCallsListJoinsTheChosenCall)
{
    const int heldA = talkingCall("2001");
    held(heldA);
    const int heldB = talkingCall("2002");
    CallsManager::getInstance().setContactName(heldB, "Bob");
    held(heldB);
    const int answered = talkingCall("2003");
    Transfer *transfer = openTransfer(answered);
    ASSERT_NE(nullptr, transfer);
    ASSERT_TRUE(transfer->isHoldListShown());
    EXPECT_EQ((std::vector<std::string>{"2001", "Bob / 2002"}), rows(transfer)) << "never the transferred call";
    EXPECT_EQ((std::vector<std::string>{"buttonBack", "", "buttonLayoutDialTransfer", "buttonTransfer"}),
              softkeys(transfer));
    shot("transfer_screen_held_list");
    drain();

    // Digits do nothing on the list; Down picks the second row; OK joins it.
    type("9");
    EXPECT_TRUE(transfer->isHoldListShown());
    transfer->moveDown();
    QTest::keyClick(m_phone->window.get(), Qt::Key_Return);
    EXPECT_EQ((Frames{transferFrame(answered, heldB, "")}), frames());
    EXPECT_NE("Transfer", top());

    // The layout key switches to the number entry.
    SetUp();
    const int waiting = talkingCall("2004");
    held(waiting);
    const int talking = talkingCall("2005");
    transfer = openTransfer(talking);
    ASSERT_TRUE(transfer->isHoldListShown());
    transfer->actionLayoutDialTransfer();
    EXPECT_FALSE(transfer->isHoldListShown());
    type("7");
    EXPECT_EQ("7", transfer->number());
}

TEST_F(UiTransferScreensTest, ACloseCascadeArrivingAtShowLeaves)
{
    const int answered = talkingCall("2001");
    Transfer *transfer = openTransfer(answered);
    ASSERT_NE(nullptr, transfer);
    transfer->show(new ScreenMsg(ScreenMsg::closeCascade));
    EXPECT_NE("Transfer", top());
}

// The far end's report on the transfer: 200 leaves the Transfer screen for the calls; a
// refusal shows why on the error box.
TEST_F(UiTransferScreensTest, TheNotifyResponseLeavesTheTransferScreen)
{
    const int answered = talkingCall("2001");
    Transfer *transfer = openTransfer(answered);
    ASSERT_NE(nullptr, transfer);
    send(MQType::callNotifyResponse, Bytes().i32(answered).i32(200));
    drain();
    EXPECT_TRUE(ScreenStack::instance().isCallScreenOnTop()) << top();

    SetUp();
    const int refused = talkingCall("2002");
    ASSERT_NE(nullptr, openTransfer(refused));
    send(MQType::callNotifyResponse, Bytes().i32(refused).i32(486));
    drain();
    EXPECT_EQ("ErrorScreen", top());
    EXPECT_FALSE(errorText().empty());
}

// Once the transfer is sent, both calls stay on the display, marked as in transfer, with only
// the end key; a refusal shows the far end's status in the user's language and gives both
// calls back as they were, B held with its resume key.
TEST_F(UiTransferScreensTest, ACallsTransferStaysShownUntilItFailsInTheUsersLanguage)
{
    struct Case {
        const char *language;
        const char *file;
        const char *inProgress;
        const char *failed;
    };
    const Case cases[] = {
        {"en", "/etc/quillon/loc_eng.yaml", "Transferring...", "Transfer failed: 486 Busy Here"},
        {"ru", "/etc/quillon/loc_ru.yaml", "Идёт перевод...", "Перевод не удался: 486 Busy Here"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        SetUp();
        Localization::instance().reload(rootPath(c.file));
        const int heldB = talkingCall("2002");
        held(heldB);
        const int talkingC = talkingCall("2003");
        Transfer *transfer = openTransfer(talkingC);
        ASSERT_NE(nullptr, transfer);
        drain();
        QTest::keyClick(m_phone->window.get(), Qt::Key_Return);
        EXPECT_EQ((Frames{transferFrame(talkingC, heldB, "")}), frames());

        CallsManager &calls = CallsManager::getInstance();
        EXPECT_TRUE(ScreenStack::instance().isCallScreenOnTop()) << top();
        auto *shown = dynamic_cast<AnsweredCall *>(screenOf(talkingC));
        ASSERT_NE(nullptr, shown);
        EXPECT_NE(nullptr, screenOf(heldB));
        EXPECT_EQ(talkingC, controller().getCurrentCallId());
        EXPECT_EQ(c.inProgress, shown->stateLine()->text().toStdString());
        EXPECT_EQ((std::vector<std::string>{"", "", "", "buttonEndCall"}), softkeys(shown));
        shot(std::string("transfer_in_progress_") + c.language);

        send(MQType::callNotifyResponse, Bytes().i32(heldB).i32(486));
        drain();
        EXPECT_EQ("ErrorScreen", top());
        EXPECT_EQ(c.failed, errorText());
        shot(std::string("transfer_failed_") + c.language);
        EXPECT_FALSE(calls.hasHiddenCalls());
        EXPECT_EQ(HiddenCallType::notHidden, calls.getHiddenCallType(heldB));

        // The error box gone, B's screen is the held call with its resume key.
        ScreenStack::instance().top()->actionBack();
        flushDeletes();
        EXPECT_TRUE(ScreenStack::instance().isCallScreenOnTop()) << top();
        controller().setCurrentByCallId(heldB);
        controller().getCallScreenList()->showCurrentIfAny();
        auto *b = dynamic_cast<AnsweredCall *>(screenOf(heldB));
        ASSERT_NE(nullptr, b);
        EXPECT_EQ("buttonUnHold", softkeys(b)[1]);
        EXPECT_EQ("", b->stateLine()->text().toStdString());
        shot(std::string("transfer_failed_calls_back_") + c.language);
    }
}

// A transfer under way that the user gives up by ending one of its calls leaves the other.
TEST_F(UiTransferScreensTest, EndingACallOfATransferUnderWayKeepsTheOther)
{
    const int heldB = talkingCall("2002");
    held(heldB);
    const int talkingC = talkingCall("2003");
    ASSERT_NE(nullptr, openTransfer(talkingC));
    drain();
    QTest::keyClick(m_phone->window.get(), Qt::Key_Return);
    EXPECT_EQ((Frames{transferFrame(talkingC, heldB, "")}), frames());
    // Putting the handset down leaves a call of the transfer up.
    Audio::getInstance().setMode(AudioMode::Handset);
    screenOf(talkingC)->actionOnhook();
    EXPECT_TRUE(frames().empty());
    screenOf(talkingC)->actionEndCall();
    drain();
    ended(talkingC);
    drain();
    EXPECT_NE("ErrorScreen", top()) << "no failure text for the user's own end";
    EXPECT_FALSE(CallsManager::getInstance().hasHiddenCalls());
    EXPECT_NE(nullptr, screenOf(heldB));
    EXPECT_TRUE(ScreenStack::instance().isCallScreenOnTop()) << top();
}
