// The call road in the program's own window: the fixture of the dial-number, forward,
// transfer, conference and held-call screen tests. Settings in the value store, calls
// written by the SIP program's writer, the SIP program's slot read for the requests.
#pragma once

#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "UiCalls.h"
#include "UiChain.h"
#include "audio/Audio.h"
#include "calls/LocalConference.h"
#include "dialplan/Dialplan.h"
#include "menumanager/AccountManager.h"
#include "menumanager/customwidgets/Softkey.h"
#include "menumanager/customwidgets/SoftkeyWidget.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/screens/CallScreen.h"
#include "menumanager/screens/Screen.h"
#include "testing/LogCapture.h"
#include "testing/Screenshots.h"

namespace ui_test {

using Frames = std::vector<std::vector<uint8_t>>;

inline std::string accountNode(int account, const char *tail)
{
    return "config.VoIP.Accounts.Account" + std::to_string(account) + tail;
}

inline std::string localised(const char *key)
{
    const std::string *text = Localization::instance().value(key);
    return text ? *text : "";
}

// A plain screen of a given name: a list the user dials from ("History", "Contacts").
class NamedScreen : public BaseScreen {
public:
    explicit NamedScreen(const QString &name) : m_name(name) {}
    QString getName() const override { return m_name; }

private:
    QString m_name;
};

class UiCallRoadTest : public ::testing::Test {
protected:
    explicit UiCallRoadTest(const char *logName) : m_log(logName) {}

    void SetUp() override
    {
        ASSERT_TRUE(UiChain::start());
        clearCalls();
        for (int account : {1, 2}) {
            setting(accountNode(account, ".Common"), "Enable", "true");
            setting(accountNode(account, ".SIP.Proxy.Common"), "ProxyServerMode", "outbound");
            setting(accountNode(account, ".SIP.Conference"), "Mode", "Local");
            setting(accountNode(account, ".SupplementaryServices.StopDialAtHash"), "Enable", "false");
            setting(accountNode(account, ".SupplementaryServices.Hotline"), "Enable", "false");
            loadPlan(account, "");
            LocalConference::getInstance().updateMode(account);
        }
        setting("config.UserInterface.Common", "ErrorShowAndBusyToneTime", "3");
        setting("config.UserInterface.Common", "StandbyMode", "Handsfree");
        // The shipped light theme, so that the saved screens look as the phone shows them.
        setting("config.UserInterface.Common", "Theme", "Light");
        setting("config.UserInterface.Common", "Language", "EN");
        sqlExec(kMonitoringDb, "UPDATE LAN SET IPAddress = '127.0.0.1', Netmask = '255.0.0.0';");
        NetworkState &network = Monitoring::instance().getNetworkState();
        network.ready = network.linkUp = network.usable = true;
        CallsManager &calls = CallsManager::getInstance();
        calls.stopTransfer();
        calls.setTransferMode(false);
        calls.setCurrentCallId(-1);
        LocalConference::getInstance().clear();
        AccountManager::instance().changeCurrentAccount(1);
        Audio::getInstance().resetForTest();
        m_phone.reset();
        m_phone.reset(new PhoneWindow);
        Localization::instance().reload(phone_test::rootPath("/etc/quillon/loc_eng.yaml"));
        // Without its sheet every row and mark is drawn bare: a saved screen would lie.
        ASSERT_FALSE(m_phone->window->styleSheet().isEmpty());
        m_phone->window->show();
        Audio::getInstance().setMode(AudioMode::StandbyHandsfree);
        drain();
        m_log.take();
    }
    void TearDown() override
    {
        m_phone.reset();
        for (int account : {1, 2})
            loadPlan(account, "");
    }

    static constexpr const char *kMonitoringDb = "/var/lib/databases/monitoring.db";

    static void loadPlan(int account, const char *text)
    {
        setting(accountNode(account, ".Dialplan"), "regexp", text);
        if (Dialplan *plan = AccountManager::instance().dialplan(account))
            plan->configNotify({{accountNode(account, ".Dialplan"), "regexp"}});
    }
    static void drain() { UiChain::drainVoip(); }
    static Frames frames() { return UiChain::voipFrames(); }
    static BaseScreen *topScreen() { return ScreenStack::instance().top(); }
    std::string top() const
    {
        BaseScreen *screen = ScreenStack::instance().top();
        return screen ? screen->getName().toStdString() : "";
    }
    std::string errorText() const
    {
        auto *error = dynamic_cast<ErrorScreen *>(ScreenStack::instance().top());
        return error ? error->text().toStdString() : "";
    }
    // The button names at positions 0-3 ("" for an empty position).
    static std::vector<std::string> softkeys(Screen *screen)
    {
        std::vector<std::string> names;
        for (int i = 0; i < 4; ++i) {
            Softkey *key = screen->getSoftkeys()->softkey(i);
            const QString name = key ? key->name() : QString();
            names.push_back(name == "empty" ? "" : name.toStdString());
        }
        return names;
    }
    // Keys as the keypad sends them to the window.
    void type(const std::string &keys) { QTest::keyClicks(m_phone->window.get(), QString::fromStdString(keys)); }
    void send(uint8_t type, const std::vector<uint8_t> &payload) { m_phone->send(type, payload); }
    void shot(const std::string &name)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        phone_test::saveScreenshot(m_phone->window.get(), "ui", name);
    }
    CallScreen &controller() { return *ScreenStack::instance().callScreen(); }
    BaseCallScreen *screenOf(int callId) { return controller().getCallScreenList()->getScreen(callId); }
    // The call placed since the last drain: its number, with its make-call frame checked.
    std::string placed()
    {
        const int id = CallsManager::getInstance().getCurrentCallId();
        if (id < 0)
            return "";
        EXPECT_EQ((Frames{Bytes(80).i32(7).i32(id).u8(0)}), frames());
        EXPECT_TRUE(ScreenStack::instance().isCallScreenOnTop());
        return column(id, "number");
    }
    void invite(int callId) { send(MQType::callReceiveInvite, Bytes().i32(callId).u8(0).u8(0).i32(0).u8(0)); }
    // A ringing incoming call with its screen, the current one.
    int ringingCall(const std::string &number)
    {
        const int id = incomingCall(number, 1, "ringing");
        invite(id);
        drain();
        return id;
    }
    // A talking call with its answered screen, the current one.
    int talkingCall(const std::string &number)
    {
        const int id = ringingCall(number);
        voipRows({"talk", std::to_string(id)});
        CallsCacheList::getInstance().update();
        send(MQType::callTalking, Bytes().i32(id).u8(0));
        drain();
        return id;
    }
    // The SIP program's report that the call is held (the row first, then the event).
    void held(int callId)
    {
        voipRows({"status", std::to_string(callId), "holded"});
        CallsCacheList::getInstance().update();
        send(MQType::notifyCallStatus, Bytes().i32(callId).u8(4).u8(0));
        drain();
    }
    // The SIP program's end of the call: its row gone, then the event.
    void ended(int callId)
    {
        voipRows({"delete", std::to_string(callId)});
        CallsCacheList::getInstance().update();
        send(MQType::callEnd, Bytes().i32(callId).i32(0));
    }

    phone_test::LogCapture m_log;
    std::unique_ptr<PhoneWindow> m_phone;
};

}  // namespace ui_test
