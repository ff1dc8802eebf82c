// The state controllers in the real window over the shipped menu description, the real
// broker and sim-configd: the message-waiting controller and the Message LED, the system
// LED's choice of event, the missed-calls count and the idle screen's banners. The SIP
// program's frames come from a bus client in its slot; call, registration and history rows
// are written by its own writer; the LEDs are read back from the driver file.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "LedWrites.h"
#include "UiCalls.h"
#include "UiChain.h"
#include "UiSettings.h"
#include "audio/Audio.h"
#include "menumanager/MWIController.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/MissedCallsController.h"
#include "menumanager/ScreenFactory.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/banner_controller/BannerController.h"
#include "menumanager/customwidgets/InfoBanner.h"
#include "menumanager/led/LedController.h"
#include "menumanager/led/SysController.h"
#include "menumanager/parser/MenuParser.h"
#include "menumanager/screens/RootState.h"
#include "testing/Files.h"
#include "testing/LogCapture.h"
#include "testing/Screenshots.h"

using namespace phone_test;
using namespace ui_test;

namespace {

const char kLogFile[] = "ui-state-controllers.log";
const char kHistoryDb[] = "/mnt/nand/phone_data/call_history/history.db";
const char kMonitoringDb[] = "/var/lib/databases/monitoring.db";
const char kNotifications[] = "config.UserInterface.Notifications";
const char kEvents[] = "config.UserInterface.SysLED.Events.";
const uint8_t kNotifyRegStatus = 88;
const uint8_t kNotifyVoiceMail = 117;
const uint8_t kCallState = 121;

std::string eventNode(const char *name)
{
    return std::string(kEvents) + name;
}

std::string accountNode(int account, const char *tail)
{
    return "config.VoIP.Accounts.Account" + std::to_string(account) + tail;
}

class UiStateControllersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // PowerOn starts switched on with a priority that is no number.
        ASSERT_TRUE(UiSettings::start(std::string("config.Trace.Common Mode ") + kLogFile +
                                      "\nconfig.Trace.Quillon Debug true\n"
                                      "config.UserInterface.Common Language EN\n"
                                      "config.UserInterface.Notifications VoiceMessages true\n"
                                      "config.UserInterface.Notifications MissedCalls true\n"
                                      "config.UserInterface.SysLED.Events.PowerOn Enable true\n"
                                      "config.UserInterface.SysLED.Events.PowerOn Priority high\n"));
    }
    void SetUp() override
    {
        clearCalls();
        sqlExec(kMonitoringDb, "UPDATE Accounts SET registration = 'off';");
        sqlExec(kHistoryDb, "DELETE FROM HistoryCalls;");
        Monitoring::instance().getNetworkState().linkUp = true;
        Monitoring::instance().getNetworkState().ready = true;
        writeFile(rootPath("/proc/hook"), "1");
        Audio::getInstance().resetForTest();
        m_parser.reset(new MenuParser);
        m_parser->parse(rootPath("/etc/quillon/menu-config.yaml"));
        m_window.reset(new MenuWindow(m_parser->rootScreen()));
        UiSettings::setWindow(m_window.get());
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->grabKeyboard();
        UiChain::drainVoip();
        takeLedWrites();
    }
    void TearDown() override
    {
        m_window.reset();
        flushDeletes();
        if (m_parser)
            m_parser->deleteScreens();
        m_parser.reset();
    }

    static void set(const std::string &node, const char *param, const char *value)
    {
        ASSERT_TRUE(UiSettings::set({{node.c_str(), param, value}})) << node << " " << param;
    }
    // A frame from the SIP program's slot, once the window has handled it.
    void fromSip(const std::vector<uint8_t> &payload, const char *event)
    {
        ASSERT_TRUE(UiSettings::deliver(MODULE_VOIP, payload, event, m_log)) << event;
        flushDeletes();
    }
    void voiceMail(int account, int newCount, int old = 0, int urgentNew = 0, int urgentOld = 0)
    {
        fromSip(Bytes(kNotifyVoiceMail).u8(account - 1).i32(newCount > 0).i32(newCount).i32(old).i32(urgentNew).i32(urgentOld),
                "notifyVoiceMail");
    }
    void callState(int id, int status) { fromSip(Bytes(kCallState).i32(id).u8(status).u8(0), "notifyCallStatus"); }
    // A key as the display delivers it: to the widget holding the keyboard, else the window.
    void key(int code)
    {
        QWidget *target = QWidget::keyboardGrabber() ? QWidget::keyboardGrabber() : m_window.get();
        QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
        QCoreApplication::sendPostedEvents();
        flushDeletes();
    }

    static std::string shownEvent()
    {
        const SysLedEvent *event = SysController::instance().currentEvent();
        return event ? event->name() : "";
    }
    static std::pair<int, int> systemLed()
    {
        const LED::Led &led = LED::Controller::instance().led(LED::System);
        return {led.color(), led.mode()};
    }
    static int missedCall(const char *number = "2099")
    {
        const std::vector<int> ids = voipRows({"history", "missed", number, "0", "0", "0"});
        return ids.empty() ? -1 : ids[0];
    }

    // The writes of one driver channel among all.
    static LedWrites channel(const LedWrites &all, int number)
    {
        LedWrites out;
        for (const std::string &w : all)
            if (w.rfind(std::to_string(number) + " ", 0) == 0)
                out.push_back(w);
        return out;
    }

    RootState *root() const { return static_cast<RootState *>(ScreenFactory::instance().getRootState()); }

    LogCapture m_log{kLogFile};
    std::unique_ptr<MenuParser> m_parser;
    std::unique_ptr<MenuWindow> m_window;
};

}  // namespace

TEST_F(UiStateControllersTest, VoiceMailFramesLightTheMessageLedWhileAnyAccountHasNewMessages)
{
    MWIController &mwi = MWIController::instance();
    QSignalSpy updated(&mwi, &MWIController::vmailsUpdated);
    // The Message LED has its green channel 4 only; the system LED shows the Message event.
    voiceMail(2, 3, 1);
    const LedWrites first = takeLedWrites();
    EXPECT_EQ((LedWrites{"4 3"}), channel(first, 4));
    EXPECT_EQ((LedWrites{"25 3"}), channel(first, 25));
    EXPECT_EQ(3, mwi.newMessages());
    ASSERT_EQ(1, updated.size());
    EXPECT_EQ(2, updated.last().at(0).toInt());

    voiceMail(5, 1);
    voiceMail(2, 0, 4);
    EXPECT_TRUE(channel(takeLedWrites(), 4).empty()) << "account 5 still has one";
    EXPECT_EQ(1, mwi.newMessages());
    EXPECT_EQ(5, updated.at(1).at(0).toInt());
    voiceMail(5, 0);
    EXPECT_EQ((LedWrites{"4 0"}), channel(takeLedWrites(), 4));
    EXPECT_EQ(0, mwi.newMessages());

    // Switched off: records are kept, the total reads 0, no LED, no signal.
    set(kNotifications, "VoiceMessages", "false");
    ASSERT_EQ(5, updated.size());
    EXPECT_EQ(0, updated.last().at(0).toInt());
    voiceMail(2, 2);
    EXPECT_EQ(5, updated.size());
    EXPECT_TRUE(takeLedWrites().empty());
    EXPECT_EQ(0, mwi.newMessages());
    EXPECT_EQ(2, mwi.getNewMessages(2));
    // Switched on: the stored record lights the LED at once.
    set(kNotifications, "VoiceMessages", "true");
    EXPECT_EQ((LedWrites{"4 3"}), channel(takeLedWrites(), 4));
    EXPECT_EQ(2, mwi.newMessages());
    ASSERT_EQ(6, updated.size());
    EXPECT_EQ(0, updated.last().at(0).toInt());
    // The daemon repeats the node's other values when one changes: no change here.
    set(kNotifications, "MissedCalls", "false");
    set(kNotifications, "MissedCalls", "true");
    EXPECT_EQ(6, updated.size());

    // The getters.
    m_log.take();
    EXPECT_EQ(-1, mwi.getNewMessages(0));
    EXPECT_EQ(-1, mwi.getNewMessages(9));
    EXPECT_EQ(0, mwi.getInfo(9).valid);
    const std::string log = m_log.take();
    EXPECT_NE(std::string::npos, log.find("getNewMessages(): Invalid account: 0")) << log;
    EXPECT_NE(std::string::npos, log.find("getInfo(): Invalid account: 9")) << log;
    const MWIController::Info never = mwi.getInfo(7);
    EXPECT_EQ(1, never.valid);
    EXPECT_EQ(0, never.record.newMessages + never.record.oldMessages + never.record.waiting);
    voiceMail(3, 4, 6, 1, 2);
    const MWIController::Info info = mwi.getInfo(3);
    EXPECT_EQ(1, info.valid);
    EXPECT_EQ(2, info.record.accountIndex);
    EXPECT_EQ((std::vector<int>{1, 4, 6, 1, 2}), (std::vector<int>{info.record.waiting, info.record.newMessages,
                                                                   info.record.oldMessages, info.record.newUrgent,
                                                                   info.record.oldUrgent}));

    // Refused: a record shorter than 21 bytes, an account index beyond 7.
    const size_t before = updated.size();
    const std::vector<uint8_t> shortRecord = Bytes(2).i32(1).i32(9).i32(0).i32(0).i32(0);
    mwi.notifyVoiceMail(shortRecord.data(), 20);
    const std::vector<uint8_t> ninth = Bytes(8).i32(1).i32(9).i32(0).i32(0).i32(0);
    mwi.notifyVoiceMail(ninth.data(), ninth.size());
    mwi.notifyVoiceMail(nullptr, 21);
    EXPECT_EQ(before, static_cast<size_t>(updated.size()));
    EXPECT_EQ(6, mwi.newMessages());
    const std::string refused = m_log.take();
    EXPECT_NE(std::string::npos, refused.find("Voice-mail notice of 20 bytes is too short")) << refused;
    EXPECT_NE(std::string::npos, refused.find("Voice-mail notice for account index 8 refused")) << refused;
    EXPECT_NE(std::string::npos, refused.find("Notify is empty")) << refused;
}

TEST_F(UiStateControllersTest, SystemLedShowsTheActiveEventOfBestPriority)
{
    SysController &sys = SysController::instance();
    // PowerOn's priority could not be read: it never outranks the default.
    EXPECT_NE(std::string::npos, m_log.all().find("setEventPriority: Can't get value from configuration"));
    EXPECT_EQ("Default", shownEvent());
    set(eventNode("PowerOn"), "Indication", "green");
    EXPECT_EQ("Default", shownEvent());

    const struct {
        const char *priority;
        const char *shown;
    } powerOn[] = {{"11", "Default"}, {"10", "PowerOn"}, {"9", "PowerOn"}};
    for (const auto &row : powerOn) {
        SCOPED_TRACE(row.priority);
        set(eventNode("PowerOn"), "Priority", row.priority);
        EXPECT_EQ(row.shown, shownEvent());
    }
    EXPECT_EQ((std::pair<int, int>{LED::Green, LED::freeze}), systemLed());
    m_log.take();
    set(eventNode("PowerOn"), "Enable", "false");
    EXPECT_EQ((std::pair<int, int>{LED::None, LED::off}), systemLed());
    EXPECT_NE(std::string::npos, m_log.take().find("Current event displayed is: Default"));
    takeLedWrites();

    // A ringing call (IncomingCall: fast_blink_red, priority 1): green cleared, red blinks fast.
    const int ringing = incomingCall("301", 1, "ringing");
    sys.update();
    EXPECT_EQ("IncomingCall", shownEvent());
    EXPECT_EQ((LedWrites{"25 0", "25 0", "24 4"}), takeLedWrites());
    // A talking call of the same priority: the earlier event in the list wins.
    incomingCall("302", 1, "talking");
    set(eventNode("ActiveCall"), "Priority", "1");
    EXPECT_EQ("IncomingCall", shownEvent());
    set(eventNode("IncomingCall"), "Indication", "blink_green_red");
    EXPECT_EQ((LedWrites{"25 0", "24 0", "24 6"}), takeLedWrites());
    // A text outside the table is dark, and still named.
    m_log.take();
    set(eventNode("IncomingCall"), "Indication", "yellow");
    EXPECT_EQ((std::pair<int, int>{LED::None, LED::off}), systemLed());
    EXPECT_NE(std::string::npos, m_log.take().find("Current event displayed is: IncomingCall"));
    voipRows({"delete", std::to_string(ringing)});
    CallsCacheList::getInstance().update();
    sys.update();
    EXPECT_EQ("ActiveCall", shownEvent());
    clearCalls();

    // DND of a disabled account does not hold; enabling the account is not observed, the
    // next trigger finds it.
    set(accountNode(3, ".SupplementaryServices.DND"), "Enable", "true");
    EXPECT_EQ("Default", shownEvent());
    set(accountNode(3, ".Common"), "Enable", "true");
    EXPECT_TRUE(SysController::isDNDActive());
    sys.update();
    EXPECT_EQ("DND", shownEvent());
    EXPECT_EQ((std::pair<int, int>{LED::Red, LED::freeze}), systemLed());
    set(accountNode(3, ".SupplementaryServices.DND"), "Enable", "false");
    EXPECT_EQ("Default", shownEvent());

    // A change in one event's node re-reads that event only.
    m_log.take();
    set(eventNode("Hold"), "Priority", "6");
    const std::string log = m_log.take();
    EXPECT_NE(std::string::npos,
              log.find("updateEventParametersFromConfiguration: Node: config.UserInterface.SysLED.Events.Hold; Param: Priority"))
        << log;
    EXPECT_EQ(std::string::npos, log.find("Node: config.UserInterface.SysLED.Events.DND")) << log;
    // The events' node itself names no event.
    sys.configNotify({{"config.UserInterface.SysLED.Events", "Enable"}});
    EXPECT_NE(std::string::npos, m_log.take().find("updateEventParametersFromConfiguration: unknown event: Events"));

    // The indication texts.
    const struct {
        const char *text;
        int color;
        int mode;
    } texts[] = {
        {"green", LED::Green, LED::freeze},
        {"blink_green", LED::Green, LED::averageBlink},
        {"fast_blink_green", LED::Green, LED::fastBlink},
        {"red", LED::Red, LED::freeze},
        {"blink_red", LED::Red, LED::averageBlink},
        {"fast_blink_red", LED::Red, LED::fastBlink},
        {"blink_green_red", LED::GreenRedVariable, LED::averageBlinkGreenRedVariable},
        {"fast_blink_green_red", LED::GreenRedVariable, LED::fastBlinkGreenRedVariable},
        {"yellow", LED::None, LED::off},
        {"Green", LED::None, LED::off},
    };
    for (const auto &t : texts) {
        SCOPED_TRACE(t.text);
        EXPECT_EQ(t.color, SysController::colorFromIndication(t.text));
        EXPECT_EQ(t.mode, SysController::modeFromIndication(t.text));
    }
}

TEST_F(UiStateControllersTest, SystemLedFollowsCallsRegistrationMissedCallsAndVoiceMail)
{
    // The default events: IncomingCall fast_blink_red 1, Error red 2, Hold blink_green 3,
    // ActiveCall green 4, MissingCall blink_red 5, Message blink_green 7.
    EXPECT_EQ("Default", shownEvent());
    const int call = incomingCall("401", 1, "ringing");
    callState(call, 2);
    EXPECT_EQ((std::pair<int, int>{LED::Red, LED::fastBlink}), systemLed());
    voipRows({"status", std::to_string(call), "talking"});
    callState(call, 5);
    EXPECT_EQ((std::pair<int, int>{LED::Green, LED::freeze}), systemLed());
    voipRows({"status", std::to_string(call), "holded"});
    callState(call, 6);
    EXPECT_EQ((std::pair<int, int>{LED::Green, LED::averageBlink}), systemLed());
    voipRows({"delete", std::to_string(call)});
    callState(call, 0);
    EXPECT_EQ("Default", shownEvent());
    EXPECT_EQ((std::pair<int, int>{LED::None, LED::off}), systemLed());

    voipRows({"registration", "1", "failed"});
    fromSip(Bytes(kNotifyRegStatus).u8(1), "notifyRegStatus");
    EXPECT_EQ("Error", shownEvent());
    EXPECT_EQ((std::pair<int, int>{LED::Red, LED::freeze}), systemLed());
    voipRows({"registration", "1", "done"});
    fromSip(Bytes(kNotifyRegStatus).u8(1), "notifyRegStatus");
    EXPECT_EQ("Default", shownEvent());

    // A missed call is counted at the next call notice.
    missedCall();
    callState(0, 0);
    EXPECT_EQ(1u, MissedCallsController::instance().missedCalls());
    EXPECT_EQ("MissingCall", shownEvent());
    EXPECT_EQ((std::pair<int, int>{LED::Red, LED::averageBlink}), systemLed());
    MissedCallsController::instance().resetMissedCalls();
    EXPECT_EQ("Default", shownEvent());

    voiceMail(4, 2);
    EXPECT_EQ("Message", shownEvent());
    EXPECT_EQ((std::pair<int, int>{LED::Green, LED::averageBlink}), systemLed());
    set(eventNode("Message"), "Enable", "false");
    EXPECT_EQ("Default", shownEvent()) << "switched off while messages wait";
    voiceMail(4, 0);
}

TEST_F(UiStateControllersTest, MissedCallsAreCountedFromTheHistory)
{
    MissedCallsController &missed = MissedCallsController::instance();
    QSignalSpy updates(&missed, &MissedCallsController::updateMissedCalls);
    m_log.take();
    missed.checkMissedCalls();
    EXPECT_NE(std::string::npos, m_log.take().find("Can't check missing calls. Bad callId value"));
    EXPECT_EQ(0u, missed.missedCalls());

    // The first missed call counts 1; three between two checks count 3 with one signal.
    missedCall();
    missed.checkMissedCalls();
    EXPECT_EQ(1u, missed.missedCalls());
    voipRows({"history", "answered", "2100", "0", "0", "0"});
    for (int i = 0; i < 3; ++i)
        missedCall();
    const int announced = updates.size();
    missed.checkMissedCalls();
    missed.checkMissedCalls();
    EXPECT_EQ(4u, missed.missedCalls());
    ASSERT_EQ(announced + 1, updates.size());
    EXPECT_EQ(4u, updates.last().at(0).toUInt());

    // Looked at: 0, announced.
    missed.resetMissedCalls();
    EXPECT_EQ(0u, missed.missedCalls());
    EXPECT_EQ(0u, updates.last().at(0).toUInt());

    // A cleared history numbers again from 1: that check only lowers the last id.
    sqlExec(kHistoryDb, "DELETE FROM HistoryCalls; DELETE FROM sqlite_sequence WHERE name = 'HistoryCalls';");
    missedCall();
    missed.checkMissedCalls();
    EXPECT_EQ(0u, missed.missedCalls());
    missedCall();
    missed.checkMissedCalls();
    EXPECT_EQ(1u, missed.missedCalls());

    // Notification off: 0 and nothing counted; on again: the calls missed meanwhile count.
    set(kNotifications, "MissedCalls", "false");
    EXPECT_EQ(0u, missed.missedCalls());
    EXPECT_EQ(0u, updates.last().at(0).toUInt());
    missedCall();
    missedCall();
    missed.checkMissedCalls();
    EXPECT_EQ(0u, missed.missedCalls());
    set(kNotifications, "MissedCalls", "true");
    EXPECT_EQ(3u, missed.missedCalls());
    EXPECT_EQ(3u, updates.last().at(0).toUInt());
    // A repeat of the same switch (another value of the node changed) counts nothing twice.
    const int before = updates.size();
    set(kNotifications, "VoiceMessages", "false");
    set(kNotifications, "VoiceMessages", "true");
    EXPECT_EQ(before, updates.size());
    missed.resetMissedCalls();
}

TEST_F(UiStateControllersTest, BannersTakeTurnsOverTheIdleScreen)
{
    MissedCallsController &missed = MissedCallsController::instance();
    BannerController *banners = root()->bannerController();
    InfoBanner *missedBanner = root()->missedCallsBanner();
    InfoBanner *vmailBanner = root()->newVMailsBanner();
    auto shown = [&]() -> std::string {
        InfoBanner *banner = banners->shownBanner();
        return banner == missedBanner ? "missed" : banner == vmailBanner ? "vmail" : banner ? "other" : "none";
    };
    ASSERT_EQ("RootState", ScreenStack::instance().top()->getName().toStdString());
    EXPECT_EQ("none", shown());

    // Two missed calls and a voice message: missed first, then voice mail, then nothing.
    missedCall();
    missedCall();
    missed.checkMissedCalls();
    voiceMail(1, 1);
    EXPECT_EQ("missed", shown()) << "a voice message does not replace the missed calls";
    EXPECT_EQ("Missed", banners->stateName().toStdString());
    EXPECT_NE(std::string::npos, missedBanner->text().toStdString().find("2"));
    saveScreenshot(m_window.get(), "ui", "banner-state-missed-calls");
    key(Qt::Key_Escape);
    EXPECT_EQ("vmail", shown());
    saveScreenshot(m_window.get(), "ui", "banner-state-voice-mail");
    key(Qt::Key_F1);
    EXPECT_EQ("none", shown());
    EXPECT_EQ("Idle", banners->stateName().toStdString());

    // The same count again changes nothing; a third missed call brings its banner back.
    m_log.take();
    voiceMail(1, 1);
    EXPECT_EQ("none", shown());
    missedCall();
    missed.checkMissedCalls();
    EXPECT_EQ("missed", shown());
    EXPECT_NE(std::string::npos, missedBanner->text().toStdString().find("3"));
    EXPECT_EQ(1u, countOf(m_log.take(), "enter():Missed: count: 3"));

    // Reset while shown: the voice mail's banner was closed at this count, so none is left.
    missed.resetMissedCalls();
    EXPECT_EQ("none", shown());
    voiceMail(1, 2);
    EXPECT_EQ("vmail", shown());
    missedCall();
    missed.checkMissedCalls();
    EXPECT_EQ("missed", shown()) << "missed calls come first";
    missed.resetMissedCalls();
    EXPECT_EQ("vmail", shown()) << "back to the voice mail after the reset";

    // A change while another screen is on top waits for the idle screen.
    ScreenStack::instance().showScreen(ScreenFactory::instance().create("Messages"), nullptr);
    EXPECT_EQ("none", shown());
    missedCall();
    missed.checkMissedCalls();
    EXPECT_FALSE(missedBanner->isVisible());
    EXPECT_FALSE(vmailBanner->isVisible());
    ScreenStack::instance().goToRoot();
    flushDeletes();
    EXPECT_EQ("missed", shown());
    missed.resetMissedCalls();
    voiceMail(1, 0);
    EXPECT_EQ("none", shown());
}
