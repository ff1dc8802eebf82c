// The call screens in the program's own window: the SIP program's events handed to the
// window as the event receiver hands them, the Calls and history rows written by the SIP
// program's writer, the requests read in the SIP program's and the media engine's slots of
// the real broker.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "UiCallRoad.h"
#include "audio/Audio.h"
#include "calls/LocalConference.h"
#include "menumanager/AccountManager.h"
#include "menumanager/customwidgets/CallStateWidgets.h"
#include "menumanager/customwidgets/CallWidget.h"
#include "menumanager/customwidgets/ScrollLabel.h"
#include "menumanager/customwidgets/Softkey.h"
#include "menumanager/customwidgets/SoftkeyWidget.h"
#include "menumanager/customwidgets/TopWidget.h"
#include "menumanager/customwidgets/TypedInputWidgets.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/screens/AnsweredCall.h"
#include "menumanager/screens/DialNumber.h"
#include "menumanager/screens/IncomingCall.h"
#include "menumanager/screens/OutcomingCall.h"
#include "testing/Files.h"
#include "testing/LogCapture.h"
#include "testing/Screenshots.h"

using namespace phone_test;
using namespace ui_test;

namespace {

// The busy-time tests write a value into this section and then hand the same section and key to
// configNotify, so both places have to name it identically.
const char kCommon[] = "config.UserInterface.Common";

// A key request is the byte 80, the key code and the call id as two 32-bit integers. The tests
// send 6 to answer, 8 to end and 3 both to hold and to resume. Frames are compared whole, so a
// wrong id or one extra byte fails the test.
std::vector<uint8_t> keyFrame(int32_t kpe, int32_t callId)
{
    return Bytes(80).i32(kpe).i32(callId);
}

// The media engine's requests of a call's stream: 127 start, 128 stop, the call id as text.
std::vector<uint8_t> streamFrame(uint8_t command, int callId)
{
    // The digits follow the command byte and zeros fill the frame up to 15 bytes: command 128 for
    // call 12 gives 128, '1', '2' and twelve zeros. An int has at most 11 characters as text, so
    // the resize pads and does not cut the id.
    std::vector<uint8_t> frame = Bytes(command);
    const std::string id = std::to_string(callId);
    frame.insert(frame.end(), id.begin(), id.end());
    frame.resize(1 + 14, 0);
    return frame;
}

// The table tests call SetUp again for their rows, so it has to stay repeatable within one test:
// anything added there runs several times on the same fixture object. Pointers to screens taken
// before such a call must not be used after it.
class UiCallScreensTest : public UiCallRoadTest {
protected:
    UiCallScreensTest() : UiCallRoadTest("ui-call-screens.log") {}
    void SetUp() override
    {
        // Written before the base class sets up, so the value is already in place for whatever
        // reads the configuration during that step.
        setting("config.UserInterface.Display.CustomerNames", "CustomerNamesOrder1", "SIPDisplayName");
        UiCallRoadTest::SetUp();
        // A fatal assertion inside the base SetUp returns from that function alone; without this
        // check the lines below would go on with a half-built fixture.
        ASSERT_FALSE(HasFatalFailure());
        UiChain::client(MODULE_MEDIA);
        // Frames and log lines left from the set-up are thrown away here, so the first comparison
        // in a test sees just what the test itself caused.
        drain();
        m_log.take();
    }

    static void drain()
    {
        // Both slots are read until nothing more comes and the results are dropped. Tests call
        // this just before the action they check, because frames() and streamFrames() compare
        // everything that arrived since the last read.
        UiChain::drainVoip();
        mediaFrames();
    }
    static Frames frames() { return UiChain::voipFrames(); }
    static Frames mediaFrames()
    {
        // Reading consumes: a second call returns what came in after the first one. The loop ends
        // at the first recvFrame that brings no frame.
        Frames out;
        BusFrame f;
        while (recvFrame(UiChain::client(MODULE_MEDIA).fd(), &f, 300))
            out.push_back(f.payload);
        return out;
    }
    // The stream requests among the media engine's frames (the tones come and go beside).
    static Frames streamFrames()
    {
        // This empties the slot as well, so tone requests read here are gone and cannot be checked
        // afterwards. The test for an empty payload comes first because f[0] would otherwise read
        // past its end.
        Frames out;
        for (const auto &f : mediaFrames())
            if (!f.empty() && (f[0] == 127 || f[0] == 128))
                out.push_back(f);
        return out;
    }

    // Callers pass 0 as the history id when they wrote no history row; a test that expects a
    // failure text passes the id of the row holding the reason.
    void end(int callId, int historyId) { send(MQType::callEnd, Bytes().i32(callId).i32(historyId)); }
    CallScreenList &list() { return *controller().getCallScreenList(); }
    BaseCallScreen *current() { return list().getCurrentScreen(); }
    template <typename T>
    T *screenOf(int callId)
    {
        // The cast gives null when the call's screen is of another class, so a null check in a
        // test also proves which kind of screen the call has.
        return dynamic_cast<T *>(list().getScreen(callId));
    }
    // A talking call with its answered screen, the current one.
    int talkingCall(const std::string &number)
    {
        // The steps follow a real call: a ringing row, the invite that makes the incoming screen,
        // the row changed to talking, and the event that replaces the screen by the answered one.
        // The final drain lets callers start with empty slots.
        const int id = incomingCall(number, 1, "ringing");
        invite(id);
        voipRows({"talk", std::to_string(id)});
        // The cache is refreshed before the event is sent, so that code handling the event already
        // finds the call talking. The tests keep this order of row, cache and event nearly
        // throughout.
        CallsCacheList::getInstance().update();
        send(MQType::callTalking, Bytes().i32(id).u8(0));
        drain();
        return id;
    }
};

TEST_F(UiCallScreensTest, AnIncomingCallRingsAndIsAnsweredIntoTheAnsweredScreen)
{
    // No name: the number shows in the name's place, and not twice.
    const int unnamed = incomingCall("2009", 1, "ringing");
    invite(unnamed);
    ASSERT_NE(nullptr, screenOf<IncomingCall>(unnamed));
    EXPECT_EQ("2009", screenOf<IncomingCall>(unnamed)->displayedName().toStdString());
    EXPECT_TRUE(screenOf<IncomingCall>(unnamed)->callLine()->numberLabel()->isHidden());
    // The unnamed call is removed from the table and the cache before its end is announced, so it
    // is no longer counted when the next call rings and that one is a first call again, with the
    // ringtone and not the waiting tone.
    voipRows({"delete", std::to_string(unnamed)});
    CallsCacheList::getInstance().update();
    end(unnamed, 0);

    const int id = incomingCall("2001", 1, "ringing");
    // One call writes two things, the diverting number and the name. The name is stored with its
    // quotation marks, as a SIP display name may carry them, and the screen has to strip them.
    voipRows({"diversion", std::to_string(id), "2099", "name", std::to_string(id), "\"Ann Lee\""});
    CallsCacheList::getInstance().update();
    invite(id);
    EXPECT_EQ("CallScreen", top());
    auto *incoming = screenOf<IncomingCall>(id);
    ASSERT_NE(nullptr, incoming);
    EXPECT_EQ(incoming, current());
    EXPECT_EQ(ToneType::Ringtone, Audio::getInstance().getCurrentTone());
    EXPECT_EQ("Ann Lee", incoming->displayedName().toStdString()) << "without the quotes of the SIP name";
    EXPECT_EQ("2001", incoming->displayedNumber().toStdString());
    EXPECT_EQ("Forwarded by 2099", incoming->diversionLine()->text().toStdString());
    shot("call_screen_incoming");

    // A name the directory finds while the call rings carries over to the answered screen.
    incoming->changeLDAPName(Contact(1, "Ann L.", "2001", 0));
    EXPECT_TRUE(incoming->actionAnswerCall());
    EXPECT_EQ("Connecting...", incoming->stateLine()->text().toStdString());
    // Answering just sends the request and changes the state line. The screen stays an incoming
    // one until the callTalking event below arrives, which is why the answered screen is looked up
    // afresh after it.
    EXPECT_EQ((Frames{keyFrame(6, id)}), frames());
    EXPECT_EQ(ToneType::Off, Audio::getInstance().getCurrentTone());

    voipRows({"talk", std::to_string(id)});
    CallsCacheList::getInstance().update();
    send(MQType::callTalking, Bytes().i32(id).u8(0));
    auto *answered = screenOf<AnsweredCall>(id);
    ASSERT_NE(nullptr, answered);
    EXPECT_EQ(BaseScreen::answeredCall, controller().currentScreenType());
    // The directory's name and the SIP name are kept apart: "Ann L." came through changeLDAPName
    // on the incoming screen, while "Ann Lee" comes from the call's row. Both have to survive the
    // change of screen.
    EXPECT_EQ("Ann L.", answered->ldapName().toStdString());
    EXPECT_EQ("Ann Lee", answered->displayedName().toStdString());
    EXPECT_EQ("2001", answered->displayedNumber().toStdString());
    EXPECT_TRUE(answered->middle()->timerLabel()->timerActive());
    EXPECT_EQ((std::vector<std::string>{"buttonGotoTransfer", "buttonHold", "button\u0421onference", "buttonEndCall"}),
              softkeys(answered));
    shot("call_screen_answered");
}

TEST_F(UiCallScreensTest, ASecondCallWaitsAndTheAccountKeyPicksIt)
{
    const int first = talkingCall("2001");
    const int second = incomingCall("2002", 1, "ringing");
    invite(second);
    auto *waiting = screenOf<IncomingCall>(second);
    ASSERT_NE(nullptr, waiting);
    EXPECT_EQ(ToneType::CallWaiting, Audio::getInstance().getCurrentTone());
    // Index 1 is the second key from the left, the place where a lone ringing call has its forward
    // key.
    EXPECT_EQ("", softkeys(waiting)[1]) << "no forward for a waiting call";
    EXPECT_EQ("2/2", waiting->header()->callCounter()->text().toStdString());
    // Silenced, the waiting call's tone stops and stays off as the calls take turns.
    waiting->actionRingMute();
    EXPECT_EQ(ToneType::Off, Audio::getInstance().getCurrentTone());
    EXPECT_EQ((std::vector<std::string>{"buttonAnswer", "", "", "buttonReject"}), softkeys(waiting));

    // Up and Down wrap around the two calls.
    controller().moveUp();
    EXPECT_EQ(first, controller().getCurrentCallId());
    // The list holds the first call, then the second. The first Up simply went back one place;
    // this one wraps from the first call to the last, and the Down that follows wraps the other
    // way.
    controller().moveUp();
    EXPECT_EQ(second, controller().getCurrentCallId());
    // The muted call is current again here, so a mute that was forgotten on a change of screen
    // would show as a tone restarting.
    EXPECT_EQ(ToneType::Off, Audio::getInstance().getCurrentTone());
    controller().moveDown();
    EXPECT_EQ(first, controller().getCurrentCallId());

    // The account key shows the ringing call, then answers it once it is current.
    controller().actionAccount(1);
    EXPECT_EQ(second, controller().getCurrentCallId());
    // The talking call was current before the press, so the key may only change the screen.
    // Reading the slot between the two presses proves that the answer request belongs to the
    // second.
    EXPECT_TRUE(frames().empty());
    controller().actionAccount(1);
    EXPECT_EQ((Frames{keyFrame(6, second)}), frames());

    // The first call's end shows the other.
    voipRows({"delete", std::to_string(first)});
    CallsCacheList::getInstance().update();
    // The ended call is not the one shown, so its end must take away its own screen and leave the
    // ringing call in front.
    end(first, 0);
    EXPECT_EQ(second, controller().getCurrentCallId());
    EXPECT_EQ("CallScreen", top());
}

TEST_F(UiCallScreensTest, TheAudioKeysOfARingingCall)
{
    // The result depends on the audio mode and the hook together. The speaker key in hands-free
    // mode rejects the call with the hook down (frame 8), but with the handset lifted it moves the
    // sound to the handset and sends nothing.
    const struct {
        const char *what;
        uint8_t mode;  // before the key
        bool offHook;
        std::function<bool(BaseScreen *)> key;
        uint8_t after;
        int frame;  // 6 answer, 8 end, 0 none
    } rows[] = {
        {"handset lifted in standby answers", AudioMode::StandbyHandsfree, true,
         [](BaseScreen *s) { return s->actionOffhook(nullptr); }, AudioMode::Handset, 6},
        {"handset lifted while another call talks on the speaker", AudioMode::Handsfree, true,
         [](BaseScreen *s) { return s->actionOffhook(nullptr); }, AudioMode::Handset, 0},
        {"speaker in standby answers", AudioMode::StandbyHandsfree, false,
         [](BaseScreen *s) { return s->actionSpeaker(nullptr); }, AudioMode::Handsfree, 6},
        {"speaker in hands-free, hook down, rejects", AudioMode::Handsfree, false,
         [](BaseScreen *s) { return s->actionSpeaker(nullptr); }, AudioMode::Handsfree, 8},
        {"speaker in hands-free, handset lifted", AudioMode::Handsfree, true,
         [](BaseScreen *s) { return s->actionSpeaker(nullptr); }, AudioMode::Handset, 0},
        {"speaker in handset mode: group listening", AudioMode::Handset, true,
         [](BaseScreen *s) { return s->actionSpeaker(nullptr); }, AudioMode::GroupListening, 0},
        {"speaker in group listening: handset", AudioMode::GroupListening, true,
         [](BaseScreen *s) { return s->actionSpeaker(nullptr); }, AudioMode::Handset, 0},
        {"headset in standby answers", AudioMode::StandbyHandsfree, false,
         [](BaseScreen *s) { return s->actionHeadset(nullptr); }, AudioMode::Headset, 6},
        {"headset in headset mode, hook down, rejects", AudioMode::Headset, false,
         [](BaseScreen *s) { return s->actionHeadset(nullptr); }, AudioMode::Headset, 8},
        {"hook down in group listening", AudioMode::GroupListening, false,
         [](BaseScreen *s) { return s->actionOnhook(); }, AudioMode::Handsfree, 0},
        {"hook down in handset mode with nothing held keeps the mode", AudioMode::Handset, false,
         [](BaseScreen *s) { return s->actionOnhook(); }, AudioMode::Handset, 0},
        {"group listening with the headset", AudioMode::Headset, false,
         [](BaseScreen *s) { s->actionGroupListening(); return true; }, AudioMode::GroupListeningHeadset, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        // A fresh set-up for each row, because the key before may have answered or rejected the
        // call and changed the audio mode.
        SetUp();
        // The hook file holds 1 while the handset rests.
        writeFile(rootPath("/proc/hook"), r.offHook ? "0\n" : "1\n");
        const int id = incomingCall("2001", 1, "ringing");
        invite(id);
        // The starting mode is set once the call already rings, and the drain after it drops what
        // the ringing and the change of mode sent. What frames() returns below is then the effect
        // of the key alone.
        Audio::getInstance().setMode(r.mode);
        drain();
        BaseCallScreen *screen = screenOf<IncomingCall>(id);
        ASSERT_NE(nullptr, screen);
        EXPECT_TRUE(r.key(screen));
        EXPECT_EQ(r.after, Audio::getInstance().getMode());
        // A row with frame 0 demands an empty slot, so a key that should just switch the sound
        // fails the test if it sends any request to the SIP program.
        EXPECT_EQ(r.frame ? Frames{keyFrame(r.frame, id)} : Frames{}, frames());
    }
}

TEST_F(UiCallScreensTest, RingMuteForwardAndUserInfo)
{
    const int id = incomingCall("2001", 1, "ringing");
    invite(id);
    auto *incoming = screenOf<IncomingCall>(id);
    ASSERT_NE(nullptr, incoming);
    incoming->actionRingMute();
    EXPECT_EQ(ToneType::Off, Audio::getInstance().getCurrentTone());
    // Only the ring mute key goes: forward stays.
    const std::vector<std::string> muted{"buttonAnswer", "buttonForward", "", "buttonReject"};
    EXPECT_EQ(muted, softkeys(incoming));
    // Shown again (after a switch between calls) it stays silent.
    incoming->hide();
    // Hiding and showing is what a screen goes through when the user changes calls, and showing a
    // ringing call normally starts its tone. The mute therefore has to be remembered by the screen
    // itself.
    incoming->show(nullptr);
    EXPECT_EQ(ToneType::Off, Audio::getInstance().getCurrentTone());
    EXPECT_EQ(muted, softkeys(incoming));

    // User info: the payload's number; each text is read within its 128 bytes.
    m_log.take();
    // The 200 letters fill the 128-byte name field to its last byte and leave no terminating zero.
    // A reader that looked for one would run on into the phone number, and the logged name would
    // come out longer than 128 letters.
    std::vector<uint8_t> info = Bytes().i32(id).text(std::string(200, 'N'), 128).text("2002", 128).text("host", 129);
    send(MQType::callChangeCredential, info);
    EXPECT_EQ("2002", incoming->displayedNumber().toStdString());
    EXPECT_NE(std::string::npos, m_log.take().find("name=" + std::string(128, 'N') + "; phone=2002; host=host"));
    // No screen exists for call 4242. The payload has the same length as the one above, 4 + 128 +
    // 128 + 129 = 389 bytes, so the unknown id is what gets it turned away and not a short
    // message.
    send(MQType::callChangeCredential, Bytes().i32(4242).zero(385));
    EXPECT_NE(std::string::npos, m_log.take().find("Unknown call screen type"));

    // The forward key opens "Forward" with the call to forward; not for a returned call.
    incoming->actionTransfer();
    EXPECT_EQ("Forward", top());
    EXPECT_EQ(id, CallsManager::getInstance().getTransferCallId());
    ScreenStack::instance().exitScreen(nullptr);
    // The transfer is cleared by hand, so that the -1 expected at the end shows that the second
    // press of the key set no new call to forward.
    CallsManager::getInstance().stopTransfer();
    CallsManager::getInstance().setHiddenCallType(id, HiddenCallType::returned);
    incoming->actionTransfer();
    EXPECT_EQ("CallScreen", top());
    EXPECT_EQ(-1, CallsManager::getInstance().getTransferCallId());
}

TEST_F(UiCallScreensTest, AnOutgoingCallShowsItsProgressAndSendsDigits)
{
    CallsManager &calls = CallsManager::getInstance();
    calls.commonProcessMakeCall("3001", 1);
    // The id is looked up by the dialled number, and a positive result shows that the call got its
    // row. Everything after this, the screen lookup and the events, goes by that id.
    const int id = calls.getCallIdByNumber("3001");
    ASSERT_GT(id, 0);
    auto *outgoing = screenOf<OutcomingCall>(id);
    ASSERT_NE(nullptr, outgoing);
    drain();
    EXPECT_EQ("Call", outgoing->stateLine()->text().toStdString());
    send(MQType::callTrying, Bytes().i32(id).u8(0));
    EXPECT_EQ("Connecting...", outgoing->stateLine()->text().toStdString());
    voipRows({"status", std::to_string(id), "ringback"});
    CallsCacheList::getInstance().update();
    // The byte after the id decides about the tone: with 0 the far end sends its own sound and the
    // phone stays silent, with 1 the phone plays ringback. The text on the screen is the same for
    // both.
    send(MQType::callRinging, Bytes().i32(id).u8(0));
    EXPECT_EQ("Ringing...", outgoing->stateLine()->text().toStdString());
    EXPECT_EQ(ToneType::Off, Audio::getInstance().getCurrentTone()) << "early media: no tone of the phone";
    send(MQType::callRinging, Bytes().i32(id).u8(1));
    EXPECT_EQ(ToneType::Ringback, Audio::getInstance().getCurrentTone());
    shot("call_screen_outgoing_ringing");

    // A digit goes as DTMF and shows; the display hides by itself and the tone is set again.
    outgoing->dtmfDisplay()->setDisplayPeriod(100);
    // The digit uses the same request 80 with key code 0 and the character as one more byte behind
    // the call id.
    outgoing->pressDigit('5');
    EXPECT_EQ((Frames{Bytes(80).i32(0).i32(id).u8('5')}), frames());
    EXPECT_EQ("5", outgoing->dtmfDisplay()->text().toStdString());
    EXPECT_FALSE(outgoing->dtmfDisplay()->isHidden());
    // The tone is stopped by hand, so the ringback found after the wait can only have been started
    // again by the hiding of the digit display.
    Audio::getInstance().stopTone();
    EXPECT_TRUE(QTest::qWaitFor([&] { return outgoing->dtmfDisplay()->isHidden(); }, 5000));
    EXPECT_EQ(ToneType::Ringback, Audio::getInstance().getCurrentTone());

    // Back ends it: its bar holds the end key.
    controller().actionBack();
    EXPECT_EQ((Frames{keyFrame(8, id)}), frames());
    // Back sends the end request and marks the screen; the call is not over until the SIP program
    // confirms it with an end event.
    EXPECT_TRUE(outgoing->isEndRequested());
}

// The ringing event comes by another road than the trying event and may be handled first, or
// before the screen of a call placed elsewhere exists: the screen shows the state the SIP
// program last wrote into the call's row, whatever the order of the events.
TEST_F(UiCallScreensTest, TheOutgoingScreenShowsTheCallsStateWhateverTheOrderOfItsEvents)
{
    // Just the status of the last pair reaches the row, and it is written before any event is
    // sent. In "ringing first" the trying event is handled last but the row says ringback, so the
    // text must stay "Ringing..."; in the third case the row says trying and the text is
    // "Connecting...".
    struct Case {
        const char *name;
        std::vector<std::pair<const char *, uint8_t>> events;  // row status, then event
        const char *shown;
    } cases[] = {
        {"in order", {{"trying", MQType::callTrying}, {"ringback", MQType::callRinging}}, "Ringing..."},
        {"ringing first", {{"ringback", MQType::callRinging}, {"ringback", MQType::callTrying}}, "Ringing..."},
        {"a 100 after the 180", {{"ringback", MQType::callRinging}, {"trying", MQType::callTrying}}, "Connecting..."},
    };
    CallsManager &calls = CallsManager::getInstance();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        calls.commonProcessMakeCall("3001", 1);
        const int id = calls.getCallIdByNumber("3001");
        auto *outgoing = screenOf<OutcomingCall>(id);
        ASSERT_NE(nullptr, outgoing);
        // Both rows are written before the first event is handled.
        voipRows({"status", std::to_string(id), c.events.back().first});
        CallsCacheList::getInstance().update();
        for (const auto &event : c.events)
            send(event.second, Bytes().i32(id).u8(1));
        EXPECT_EQ(c.shown, outgoing->stateLine()->text().toStdString());
        // The tone does not follow the text. Every case contains a ringing event whose last byte
        // is 1, so ringback plays even where the state line ends at "Connecting...".
        EXPECT_EQ(ToneType::Ringback, Audio::getInstance().getCurrentTone());
    }

    // A call the SIP program placed itself rings before its screen is made.
    SetUp();
    const int id = outgoingCall("3002", "ringback");
    CallsCacheList::getInstance().update();
    // At this point the call has a row but no screen to receive the event. The screen made by the
    // invite below must pick up the text from the row and still end up with the ringback tone.
    send(MQType::callRinging, Bytes().i32(id).u8(1));
    send(MQType::callSendInvite, Bytes().i32(id).u8(0).u8(0).i32(0).u8(0));
    auto *outgoing = screenOf<OutcomingCall>(id);
    ASSERT_NE(nullptr, outgoing);
    EXPECT_EQ("CallScreen", top());
    EXPECT_EQ("Ringing...", outgoing->stateLine()->text().toStdString());
    EXPECT_EQ(ToneType::Ringback, Audio::getInstance().getCurrentTone());
    shot("call_screen_outgoing_rang_before_its_screen");
}

TEST_F(UiCallScreensTest, HangingUpDuringAnAttendedTransferHandsItOver)
{
    CallsManager &calls = CallsManager::getInstance();
    const int held = talkingCall("2001");
    // The transfer mode and the call to hand over are set before the second call is placed, so
    // that its screen belongs to a transfer from the start. This is why its first soft key is the
    // transfer key.
    calls.setTransferMode(true);
    calls.setTransferCallId(held);
    calls.commonProcessMakeCall("3001", 1);
    const int consult = calls.getCallIdByNumber("3001");
    ASSERT_GT(consult, 0);
    // The rows now describe an attended transfer: the first call on hold and the consultation call
    // ringing. Putting the handset down in this state must join the two.
    voipRows({"status", std::to_string(held), "holded"});
    voipRows({"status", std::to_string(consult), "ringback"});
    CallsCacheList::getInstance().update();
    auto *outgoing = screenOf<OutcomingCall>(consult);
    ASSERT_NE(nullptr, outgoing);
    EXPECT_EQ("buttonGotoTransfer", softkeys(outgoing)[0]);
    drain();
    Audio::getInstance().setMode(AudioMode::Handset);
    EXPECT_TRUE(outgoing->actionOnhook());
    const Frames sent = frames();
    ASSERT_EQ(1u, sent.size());
    // Byte 0 is the command and byte 1 the first byte of the key code, where an end request would
    // have 8. The size check above also rules out an end request sent along with the transfer.
    EXPECT_EQ(4, sent[0][1]) << "the transfer, not an end";

    // Without a transfer, hanging up with a held call switches to hands-free first.
    SetUp();
    talkingCall("2002");
    calls.commonProcessMakeCall("3002", 1);
    const int dialled = calls.getCallIdByNumber("3002");
    Audio::getInstance().setMode(AudioMode::Handset);
    drain();
    // The same key on a lone ringing call leaves handset mode as it is, as the table of audio keys
    // shows. Here another call remains, and with the handset down it would have no sound, so the
    // mode changes before the dialled call is ended.
    EXPECT_TRUE(screenOf<OutcomingCall>(dialled)->actionOnhook());
    EXPECT_EQ(AudioMode::Handsfree, Audio::getInstance().getMode());
    EXPECT_EQ((Frames{keyFrame(8, dialled)}), frames());
}

TEST_F(UiCallScreensTest, HoldAndResumeTellTheMediaEngineAtOnce)
{
    const int id = talkingCall("2001");
    auto *answered = screenOf<AnsweredCall>(id);
    ASSERT_NE(nullptr, answered);
    answered->actionHold();
    // No row has changed and no event has come yet, so this frame shows that the stream is stopped
    // by the key itself, without waiting for the SIP program to confirm the hold.
    EXPECT_EQ((Frames{streamFrame(128, id)}), streamFrames());
    EXPECT_EQ((Frames{keyFrame(3, id)}), frames());
    EXPECT_EQ("iconHold", answered->middle()->icon()->objectName().toStdString());
    EXPECT_EQ((std::vector<std::string>{"buttonGotoTransfer", "buttonUnHold", "buttonGotoDialNumber", "buttonEndCall"}),
              softkeys(answered));
    // The hold is confirmed the way the SIP program does it, in the row first and then by the
    // status event. The resume below therefore starts from a hold that succeeded.
    voipRows({"status", std::to_string(id), "holded"});
    CallsCacheList::getInstance().update();
    send(MQType::notifyCallStatus, Bytes().i32(id).u8(4).u8(0));
    shot("call_screen_held");

    // A good hold resumed: nothing to the media engine (the re-INVITE restarts the stream).
    answered->actionHold();
    EXPECT_TRUE(streamFrames().empty());
    // The key is a toggle on the screen, but the request is the same code 3 both ways; it is up to
    // the SIP program to see whether the call is to be held or resumed.
    EXPECT_EQ((Frames{keyFrame(3, id)}), frames());

    // A refused hold (488): the text, and the resume restarts the stream itself.
    answered->actionHold();
    drain();
    // The response names the request it answers (3, the hold key), the SIP status and the call.
    // The drain before it removed the stop request, so the stream frame checked below can only
    // come from the resume.
    send(MQType::commandResponse, Bytes().i16(3).i16(488).i32(id));
    EXPECT_TRUE(answered->isHoldFailed());
    EXPECT_EQ("Hold failed", answered->stateLine()->text().toStdString());
    answered->actionHold();
    EXPECT_EQ((Frames{streamFrame(127, id)}), streamFrames());
    EXPECT_FALSE(answered->isHoldFailed());
    EXPECT_EQ("", answered->stateLine()->text().toStdString());
    // Command responses for no call or an unknown one are not the call screen's.
    EXPECT_FALSE(controller().processCommandResponse(Bytes().i16(3).i16(488).i32(0).get().data()));
    // Returning false says that the response was not handled here. The id 0 and an id without a
    // screen must give the same result, and neither may touch the call on show.
    EXPECT_FALSE(controller().processCommandResponse(Bytes().i16(3).i16(488).i32(4242).get().data()));

    // While an outgoing call is set up, hold does nothing.
    drain();
    // A row is enough for this, no screen is made for the outgoing call: the hold key has to look
    // at the calls in the cache and not at the list of screens.
    voipRows({"call-out", "3001", "0", "0"});
    CallsCacheList::getInstance().update();
    answered->actionHold();
    EXPECT_TRUE(frames().empty());
    EXPECT_TRUE(streamFrames().empty());
}

TEST_F(UiCallScreensTest, TheTalkTimerCountsFromTheTalkStartAcrossMidnight)
{
    // Ten seconds before midnight and five after it make 15. Subtracting the times of day alone
    // would give 5 - 86390 = -86385 seconds, so the dates must take part in the calculation.
    const QDateTime start(QDate(2026, 12, 14), QTime(23, 59, 50), Qt::UTC);
    const QDateTime now(QDate(2026, 12, 15), QTime(0, 0, 5), Qt::UTC);
    EXPECT_EQ("0:00:15", CWTimerLabel::format(AnsweredCall::talkTime(start, now)).toStdString());
    // With the two times swapped the difference is -15 seconds, as happens when the clock is set
    // back during a call; the result is held at zero.
    EXPECT_EQ("0:00:00", CWTimerLabel::format(AnsweredCall::talkTime(now, start)).toStdString()) << "never negative";
    // The hours are not folded at a day's end: 25 * 3600 = 90000 seconds reads 25:00:00 and not
    // 1:00:00.
    EXPECT_EQ("25:00:00", CWTimerLabel::format(AnsweredCall::talkTime(start, start.addSecs(25 * 3600))).toStdString());
}

TEST_F(UiCallScreensTest, TheAnsweredScreensSoftKeys)
{
    // An empty string stands for a place in the bar without a key, so the four entries also check
    // the position of each key. A situation runs after the call's row is written and before its
    // screen is made.
    const struct {
        const char *what;
        std::function<void(int id)> situation;
        std::vector<std::string> keys;
    } rows[] = {
        {"talking", [](int) {}, {"buttonGotoTransfer", "buttonHold", "button\u0421onference", "buttonEndCall"}},
        {"held", [](int id) { voipRows({"status", std::to_string(id), "holded"}); },
         {"buttonGotoTransfer", "buttonUnHold", "buttonGotoDialNumber", "buttonEndCall"}},
        {"talking while a transfer hides calls",
         [](int) {
             // voipRows returns the ids of the rows it wrote. The cache is refreshed before the
             // call is marked hidden, so the mark is put on a call the cache already knows.
             const int hidden = voipRows({"call-out", "3001", "0", "0"})[0];
             voipRows({"status", std::to_string(hidden), "holded"});
             CallsCacheList::getInstance().update();
             CallsManager::getInstance().setHiddenCallType(hidden, HiddenCallType::hidden);
         },
         {"", "buttonHold", "buttonGotoDialNumber", "buttonEndCall"}},
        {"talking while an outgoing call is set up", [](int) { voipRows({"call-out", "3002", "0", "0"}); },
         {"buttonGotoTransfer", "", "", "buttonEndCall"}},
        {"no conference on the account",
         [](int) { setting("config.VoIP.Accounts.Account1.SIP.Conference", "Mode", "Disabled"); },
         {"buttonGotoTransfer", "buttonHold", "", "buttonEndCall"}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        setting("config.VoIP.Accounts.Account1.SIP.Conference", "Mode", "Local");
        LocalConference::getInstance().updateMode(1);
        const int id = incomingCall("2001", 1, "talking");
        r.situation(id);
        // Repeated because a situation may have changed the account's conference setting; without
        // it the "no conference" row would still run with the Local mode read a few lines above.
        LocalConference::getInstance().updateMode(1);
        CallsCacheList::getInstance().update();
        // The screen is made directly from the row, without the invite and talking events, so the
        // keys depend on the state in the table and the settings alone.
        controller().initAnsweredCallScreen(controller().answeredCallConfig(), id);
        auto *answered = screenOf<AnsweredCall>(id);
        ASSERT_NE(nullptr, answered);
        answered->updateSoftkeys();
        EXPECT_EQ(r.keys, softkeys(answered));
    }
    // The conference keys' names carry the Cyrillic Es: a Latin C finds no key.
    auto *answered = screenOf<AnsweredCall>(controller().getCurrentCallId());
    // The last row left this screen without a conference key on show, yet the lookup by name still
    // finds it. A key that was found this way is therefore not necessarily visible.
    EXPECT_NE(nullptr, answered->getSoftkeys()->softkey(QString::fromUtf8("button\u0421onference")));
    EXPECT_EQ(nullptr, answered->getSoftkeys()->softkey(QString("buttonConference")));
}

TEST_F(UiCallScreensTest, ARemoteHangUpLeavesTheBusyState)
{
    // With 0 the screen goes as soon as the call ends; with 3 it stays in the busy state. The 3
    // has to remain the last value, because the part after the loop runs without a new set-up and
    // relies on that busy time.
    for (const char *seconds : {"0", "3"}) {
        SCOPED_TRACE(std::string("busy time ") + seconds);
        SetUp();
        setting(kCommon, "ErrorShowAndBusyToneTime", seconds);
        // Writing the setting does not inform the running controller; the notice with section and
        // key does, and it must come before the call ends.
        controller().configNotify({{kCommon, "ErrorShowAndBusyToneTime"}});
        const int id = talkingCall("2001");
        auto *answered = screenOf<AnsweredCall>(id);
        ASSERT_NE(nullptr, answered);
        voipRows({"delete", std::to_string(id)});
        CallsCacheList::getInstance().update();
        end(id, 0);
        if (std::string(seconds) == "0") {
            EXPECT_EQ("RootState", top()) << "at once";
            // The answered screen has left the stack in this case, so nothing below may use the
            // pointer to it.
            continue;
        }
        EXPECT_EQ("CallScreen", top());
        EXPECT_TRUE(answered->isBusy());
        EXPECT_EQ("iconTerminated", answered->middle()->icon()->objectName().toStdString());
        EXPECT_EQ((std::vector<std::string>{"", "", "", "buttonClose"}), softkeys(answered));
        EXPECT_EQ(ToneType::Busy, Audio::getInstance().getCurrentTone());
        shot("call_screen_busy");
        // Close ends it.
        answered->onSoftkeyClicked(Qt::Key_F4);
        flushDeletes();
        EXPECT_EQ("RootState", top());
        EXPECT_EQ(ToneType::Off, Audio::getInstance().getCurrentTone());
    }

    // A digit in the busy state ends it and starts dialling with that digit.
    const int id = talkingCall("2002");
    voipRows({"delete", std::to_string(id)});
    CallsCacheList::getInstance().update();
    // The busy time of 3 from the last round still applies. With 0 the screen would be gone here
    // and there would be no busy state for the digit to end.
    end(id, 0);
    ASSERT_EQ("CallScreen", top());
    controller().pressDigit('7');
    // The digit reaches the dial screen through the event queue, so the queue has to be emptied
    // before the top screen is looked at.
    QCoreApplication::sendPostedEvents();
    flushDeletes();
    EXPECT_EQ("DialNumber", top());
}

// A number typed quickly on the busy screen: its keys are queued together, as the event
// receiver posts them, before the first is handled. That first key ends the busy state and
// must stay first; and it does so also while the calls cache still lists the ended call.
TEST_F(UiCallScreensTest, ANumberTypedQuicklyInTheBusyStateIsDialledWhole)
{
    // In the first round the row is left in place and the cache still lists the call as talking.
    // The digits must not be taken for DTMF then, so the screen has to go by its own busy state
    // and not by the cache.
    for (bool counted : {true, false}) {
        SCOPED_TRACE(counted ? "the ended call still counted" : "the ended call gone");
        SetUp();
        const int id = talkingCall("2002");
        if (!counted) {
            voipRows({"delete", std::to_string(id)});
            CallsCacheList::getInstance().update();
        }
        end(id, 0);
        auto *answered = screenOf<AnsweredCall>(id);
        ASSERT_NE(nullptr, answered);
        ASSERT_TRUE(answered->isBusy());
        drain();
        // The keys are posted and not sent, so all four wait in the queue before the window sees
        // the first. A first digit put back at the end of the queue would turn 1002 into 0021.
        for (char digit : std::string("1002"))
            QCoreApplication::postEvent(m_phone->window.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_0 + (digit - '0'),
                                                                             Qt::NoModifier, QString(QChar(digit))));
        // This also delivers events that are posted while it runs, so the digits the handling of a
        // key passes on through the queue arrive before the checks.
        QCoreApplication::sendPostedEvents();
        flushDeletes();
        EXPECT_TRUE(frames().empty()) << "no digit into the ended call";
        auto *dialling = dynamic_cast<DialNumber *>(topScreen());
        EXPECT_NE(nullptr, dialling) << top();
        // The null case is handled in the expression because the check above does not stop the
        // test; the remaining checks and the second round still run.
        EXPECT_EQ("1002", dialling ? dialling->number() : "");
        EXPECT_EQ(ToneType::Off, Audio::getInstance().getCurrentTone()) << "the busy tone ended";
    }
}

// The far end calls back while the screen of the call it ended still shows the busy state:
// both screens are listed until the busy time is over, then the new call is counted alone.
TEST_F(UiCallScreensTest, ACallBackDuringTheBusyStateIsCountedAloneOnceItEnds)
{
    setting(kCommon, "ErrorShowAndBusyToneTime", "1");
    controller().configNotify({{kCommon, "ErrorShowAndBusyToneTime"}});
    const int first = talkingCall("2001");
    ended(first);
    auto *answered = screenOf<AnsweredCall>(first);
    ASSERT_NE(nullptr, answered);
    ASSERT_TRUE(answered->isBusy());
    const int again = ringingCall("2001");
    ASSERT_EQ(again, controller().getCurrentCallId());
    // A function and not a stored pointer, because the current screen can change and the first one
    // is deleted during the wait.
    auto counter = [&] { return current()->header()->callCounter(); };
    EXPECT_EQ("2/2", counter()->text().toStdString()) << "the busy screen is still listed";
    // The list itself is waited for, with a limit well above the busy time of one second, so the
    // test does not depend on the moment at which the timer fires.
    EXPECT_TRUE(QTest::qWaitFor([&] { return list().getCallIds() == QVector<int>{again}; }, 5000));
    flushDeletes();
    EXPECT_EQ(again, controller().getCurrentCallId());
    // With one call left the counter is hidden; it does not show "1/1".
    EXPECT_TRUE(counter()->isHidden()) << counter()->text().toStdString();
}

TEST_F(UiCallScreensTest, ADigitOnAHeldCallStartsANewCall)
{
    const int id = talkingCall("2001");
    voipRows({"status", std::to_string(id), "holded"});
    CallsCacheList::getInstance().update();
    // Unlike in the busy state, the dial screen must be there as soon as the call returns, with no
    // need to deliver posted events first.
    controller().pressDigit('4');
    EXPECT_EQ("DialNumber", top());
    EXPECT_TRUE(frames().empty()) << "no DTMF into the held call";
}

TEST_F(UiCallScreensTest, EndOfACallAndItsFailureText)
{
    // The kind, reason and extended text go into the history row, where the failure text is taken
    // from. An empty text expects no box at all, and timeMs then plays no part. With a text,
    // timeMs 0 expects a box without timer and tone. A busy time that is empty or negative counts
    // as 3 seconds, while "0" is a valid value of its own.
    const struct {
        const char *what;
        const char *kind;
        int reason;
        const char *extended;
        const char *busyTime;
        bool endedHere;
        std::string text;
        int timeMs;
    } rows[] = {
        {"ended by the user", "dialed", 0, "486 Busy Here", "3", true, "", 0},
        {"busy", "dialed", 0, "486 Busy Here", "3", false, "3001\nBusy", 3000},
        {"busy with the box until a key", "dialed", 0, "486 Busy Here", "0", false, "3001\nBusy", 0},
        {"busy, the time not a number", "dialed", 0, "486 Busy Here", "", false, "3001\nBusy", 3000},
        {"busy, the time negative", "dialed", 0, "486 Busy Here", "-1", false, "3001\nBusy", 3000},
        {"200", "dialed", 0, "200 OK", "3", false, "", 0},
        {"reason 6 with its text", "dialed", 6, "Server gone", "3", false, "3001\nServer gone", 3000},
        {"reason 6 without text", "dialed", 6, "", "3", false, "", 0},
        {"reason 10", "dialed", 10, "", "3", false, "3001\nNumber does not exist", 3000},
        {"reason 14", "dialed", 14, "", "3", false, "3001\nNo answer", 3000},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        setting(kCommon, "ErrorShowAndBusyToneTime", r.busyTime);
        controller().configNotify({{kCommon, "ErrorShowAndBusyToneTime"}});
        CallsManager &calls = CallsManager::getInstance();
        calls.commonProcessMakeCall("3001", 1);
        const int id = calls.getCallIdByNumber("3001");
        ASSERT_GT(id, 0);
        if (r.endedHere)
            current()->actionEndCall();
        drain();
        // The history row is written before the end event because the event carries its id. The
        // first two rows of the table store the same 486, so what decides between a box and none
        // is that the user ended the call himself.
        const std::vector<int> history = voipRows({"history", r.kind, "3001", "0", std::to_string(r.reason), r.extended});
        ASSERT_EQ(1u, history.size());
        voipRows({"delete", std::to_string(id)});
        CallsCacheList::getInstance().update();
        end(id, history[0]);
        if (r.text.empty()) {
            EXPECT_EQ("RootState", top());
            continue;
        }
        EXPECT_EQ("ErrorScreen", top());
        EXPECT_EQ(r.text, errorText());
        // Read once into a variable, since the value falls while the timer runs and two readings
        // could differ between the checks.
        const int remaining = dynamic_cast<ErrorScreen *>(ScreenStack::instance().top())->remainingMs();
        if (r.timeMs) {
            EXPECT_GT(remaining, 0);
            // For 3000 this allows 3000 * 21 / 20 = 3150 ms, the five percent by which Qt's coarse
            // timers may be off.
            EXPECT_LE(remaining, r.timeMs * 21 / 20) << "a coarse timer's slack";
        } else {
            EXPECT_EQ(-1, remaining) << "no timer: the box stays until a key";
        }
        // The tone goes with the timer: a box that waits for a key is silent, because otherwise
        // the busy tone would sound until somebody came to the phone.
        EXPECT_EQ(r.timeMs ? ToneType::Busy : ToneType::Off, Audio::getInstance().getCurrentTone());
        if (r.timeMs == 3000 && r.reason == 0)
            shot("call_screen_error");
        // The box closes: the call screen goes too, down to the idle screen.
        ScreenStack::instance().top()->actionBack();
        flushDeletes();
        EXPECT_EQ("RootState", top());
    }
}

TEST_F(UiCallScreensTest, InternalErrorsAndUnconfirmedEnds)
{
    const int id = talkingCall("2001");
    send(MQType::CallInternalError, Bytes().i32(id).i32(0));
    EXPECT_EQ("ErrorScreen", top());
    EXPECT_EQ("Internal error", errorText());
    // The call's screen leaves the list at once although the box is still on show, so closing the
    // box cannot lead back to a dead call.
    EXPECT_FALSE(list().contains(id));

    // An end the SIP program never confirms: the same text after the time limit, which is
    // shorter with the network down.
    for (bool networkUp : {true, false}) {
        SCOPED_TRACE(networkUp ? "network up" : "network down");
        SetUp();
        // Set after the set-up and before the end is requested, so that the time limit is chosen
        // with this network state.
        Monitoring::instance().getNetworkState().usable = networkUp;
        const int call = talkingCall("2002");
        auto *answered = screenOf<AnsweredCall>(call);
        QElapsedTimer waited;
        // Started just before the request, so the measured time includes the whole wait and cannot
        // come out shorter than the time limit itself.
        waited.start();
        answered->actionEndCall();
        EXPECT_TRUE(answered->isResponsePending());
        ASSERT_TRUE(QTest::qWaitFor([&] { return top() == "ErrorScreen"; }, 10000));
        // A coarse timer may fire up to 5 % early.
        EXPECT_GE(waited.elapsed(), networkUp ? 1900 : 190);
        EXPECT_EQ("Internal error", errorText());
        // Exactly one end request in all: running into the time limit must not send another.
        EXPECT_EQ((Frames{keyFrame(8, call)}), frames());
    }
}

// Stands for the transfer screen: it leaves on a close-cascade message, as every screen does.
class TransferStub : public BaseScreen {
public:
    QString getName() const override { return "Transfer"; }
    // The message may be null, as in the plain showScreen calls below, hence the test before its
    // type is read. On a cascade it is passed on to exitScreen, and the function returns at once
    // so that a screen that has left is not shown again.
    void show(ScreenMsg *message) override
    {
        if (message && message->getType() == ScreenMsg::closeCascade) {
            ScreenStack::instance().exitScreen(message);
            return;
        }
        BaseScreen::show(message);
    }
};

TEST_F(UiCallScreensTest, TransferOutcomes)
{
    // The text is built from the code and its standard SIP phrase; 699 has none, so the number
    // stands alone without a trailing blank. Code 200 is the success and expects no box.
    const struct {
        int code;
        std::string text;
    } rows[] = {{200, ""}, {486, "Transfer failed: 486 Busy Here"}, {500, "Transfer failed: 500 Server Internal Error"},
                {699, "Transfer failed: 699"}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.code);
        SetUp();
        const int id = talkingCall("2001");
        ScreenStack::instance().showScreen(new TransferStub, nullptr);
        CallsManager::getInstance().setTransferCallId(id);
        send(MQType::callNotifyResponse, Bytes().i32(id).i32(r.code));
        if (r.text.empty()) {
            EXPECT_EQ("CallScreen", top()) << "back on the call";
            continue;
        }
        EXPECT_EQ("ErrorScreen", top());
        EXPECT_EQ(r.text, errorText());
        // A failed transfer leaves a living call behind, so its box must not come with the busy
        // tone that a failed call gets.
        EXPECT_NE(ToneType::Busy, Audio::getInstance().getCurrentTone());
        EXPECT_EQ(-1, CallsManager::getInstance().getTransferCallId());
        ScreenStack::instance().top()->actionBack();
        flushDeletes();
        // This differs from the end of a call, where closing the box leads down to the idle
        // screen.
        EXPECT_EQ("CallScreen", top()) << "the call comes back";
        EXPECT_EQ(id, controller().getCurrentCallId());
    }
}

// A SIP program that starts (again) empties the Calls table and drops every dialog: the
// screens of the calls of its earlier run go, the streams of the talking ones are stopped, no
// failure text shows and the idle screen comes back; a new call is left alone.
TEST_F(UiCallScreensTest, TheCallsOfAnEarlierSipProgramRunLeaveTheScreen)
{
    // The order of making the calls is the order of their screens in the list, which the check
    // below relies on. Held, talking and ringing are all present because their streams have to be
    // treated differently.
    const int onHold = talkingCall("2002");
    held(onHold);
    const int talking = talkingCall("2001");
    ASSERT_TRUE(screenOf<AnsweredCall>(onHold)->isHeld());
    ASSERT_FALSE(screenOf<AnsweredCall>(talking)->isHeld());
    const int ringing = ringingCall("2003");
    ASSERT_EQ(QVector<int>({onHold, talking, ringing}), list().getCallIds());
    // The Transfer screen over the call screen goes too.
    ScreenStack::instance().showScreen(new NamedScreen("Transfer"), nullptr);
    drain();

    // Another dialog is no start: nothing goes.
    send(MQType::NotifyDialog, Bytes().i32(7).u8(1));
    // This notice carries dialog 7, the one below -1, and that value marks a start. The rows are
    // still there, so nothing may be removed yet.
    EXPECT_EQ(3, list().getCallIds().size());

    // The table is emptied and the cache refreshed before the notice, as a starting program leaves
    // things. The end of the test sends the same notice while a call has its row, and that call
    // stays.
    clearCalls();
    CallsCacheList::getInstance().update();
    send(MQType::NotifyDialog, Bytes().i32(-1).u8(0));
    flushDeletes();
    EXPECT_TRUE(list().getCallIds().isEmpty());
    EXPECT_EQ("RootState", top());
    // One frame for three calls: the talking stream is stopped, the held one had its stop earlier,
    // and the ringing call had no stream yet.
    EXPECT_EQ((Frames{streamFrame(128, talking)}), streamFrames()) << "the held call's stream was stopped already";
    EXPECT_EQ(ToneType::Off, Audio::getInstance().getCurrentTone());
    // The log is searched as well as the top of the stack, because a box that was opened and
    // closed again at once would leave no trace there.
    EXPECT_EQ(std::string::npos, m_log.take().find("ErrorScreen"));

    // A call of the new run keeps its screen when the notice comes again.
    const int fresh = ringingCall("2004");
    send(MQType::NotifyDialog, Bytes().i32(-1).u8(0));
    EXPECT_EQ(QVector<int>({fresh}), list().getCallIds());
    EXPECT_EQ("CallScreen", top());
}

TEST_F(UiCallScreensTest, RestoredAtStartUp)
{
    // The rows are written without any events, so the old window makes no screens for them and
    // whatever the new one shows was read from the table.
    const int ringing = incomingCall("2001", 1, "ringing");
    const int talking = incomingCall("2002", 1, "talking");
    const int held = incomingCall("2003", 1, "holded");
    const int trying = voipRows({"call-out", "3001", "0", "0"})[0];
    CallsCacheList::getInstance().update();
    // The old window is destroyed first on a line of its own. With the second reset alone the new
    // window would be built while the old one still existed.
    m_phone.reset();
    m_phone.reset(new PhoneWindow);
    EXPECT_EQ("CallScreen", top());
    // The screens are listed in the order in which the rows were written, whatever the state of
    // the calls.
    EXPECT_EQ(QVector<int>({ringing, talking, held, trying}), list().getCallIds());
    EXPECT_NE(nullptr, screenOf<IncomingCall>(ringing));
    EXPECT_NE(nullptr, screenOf<AnsweredCall>(talking));
    // A held call gets the same class of screen as a talking one; hold is a state within the
    // answered screen.
    EXPECT_NE(nullptr, screenOf<AnsweredCall>(held));
    EXPECT_NE(nullptr, screenOf<OutcomingCall>(trying));
}

}  // namespace
