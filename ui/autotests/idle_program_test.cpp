// The idle screen's roads in the real program under Xvfb: its look and the call keys' audio
// modes at the media engine, the screen saver, and with the real SIP program registered at
// kamailio the missed-calls and voice-mail banners, the voice-mail screens, the pickup of a
// ringing monitored line and the account's registration on its status screen. SIPp plays
// caller, notifier and callee; keys come as the `control` tool sends them.
#include <gtest/gtest.h>

#include <QImage>

#include <phone/cloak.h>
#include <phone/parley.h>

#include <sys/sysinfo.h>

#include <functional>
#include <future>
#include <regex>
#include <string>
#include <vector>

#include "UiProgram.h"
#include "testing/Kamailio.h"
#include "testing/Ports.h"
#include "testing/Sipp.h"

using namespace phone_test;
using namespace ui_test;

namespace {

const std::string kScenarios = phone_test::sourcePath("ui/autotests/sipp/");
const std::string kVoipScenarios = phone_test::sourcePath("voip/tests/sipp/");
const char kCommon[] = "config.UserInterface.Common";
const char kSaver[] = "config.UserInterface.Display.ScreenSaver";
const char kAccount[] = "config.VoIP.Accounts.Account1.";
const char kPassword[] = "secret";

std::string encrypted(const std::string &secret)
{
    char buf[512];
    snprintf(buf, sizeof buf, "%s", secret.c_str());
    return encryptConfigurationParameter(0, buf, sizeof buf) == 0 ? std::string(buf) : std::string();
}

class UiIdleRoadTest : public UiProgramTest {
protected:
    void TearDown() override
    {
        if (m_voip.pid() > 0)
            m_voip.stop(10000);
        m_kamailio.stop();
    }

    std::string kamailioAddress() const { return "127.0.0.1:" + std::to_string(m_kamailio.port()); }

    // kamailio with the phone's user 1001 and 2001 (a SIPp callee), the overrides of account 1
    // (1001 on the phone's port, asking interval seconds) registering there and the test's
    // own lines.
    std::string startRegistrar(int registrarPort, int phonePort, int interval = 3600)
    {
        EXPECT_TRUE(m_kamailio.start(rootPath("/tmp/kamailio"), "127.0.0.1", registrarPort,
                                     {{"1001", kPassword}, {"2001", kPassword}}))
            << m_kamailio.log();
        std::string tree = std::string(kOverrides) + "config.Trace.Mirth Debug true\n"
                                                     "config.UserInterface.Common Language EN\n";
        for (int a = 1; a <= 8; ++a)
            tree += "config.VoIP.Accounts.Account" + std::to_string(a) + ".SIP.Common UserAgentPort " +
                    std::to_string(phonePort) + "\n";
        const std::string sip = std::string(kAccount) + "SIP.";
        tree += sip + "Common AuthUsername 1001\n" + sip + "Common AuthPassword " + encrypted(kPassword) + "\n" + sip +
                "Proxy.Common ProxyServerMode parking\n" + sip + "Proxy.ProxyList.Proxy1 ProxyServer " +
                kamailioAddress() + "\n" + sip + "Proxy.ProxyList.Proxy1 RegistrationServer " + kamailioAddress() +
                "\n" + sip + "Proxy.Registration Enable true\n" + sip + "Proxy.Registration Interval " +
                std::to_string(interval) + "\n" +
                // NOTIFYs of subscriptions carry an Event: refused without this.
                kAccount + "SupplementaryServices.NotifyEvents Enable true\n";
        return tree;
    }

    // The real SIP program, once it is ready and account 1 is registered.
    void startRegisteredVoip()
    {
        NotifySocket ready(rootPath("/tmp/notify-voip"));
        ASSERT_TRUE(m_voip.start({buildPath("voip/voip")}, rootPath("/var/log/voip.out"), {ready.env()}));
        ASSERT_EQ("READY=1", ready.receive(20000)) << m_voip.output();
        ASSERT_TRUE(m_voip.waitOutput("endpoint 0: successfully registered", 20000))
            << m_voip.output() << m_kamailio.log();
    }

    SippRun sipp(const std::string &scenario, const std::string &name, int localPort)
    {
        SippRun run;
        run.scenario = scenario;
        run.target = kamailioAddress();
        run.localPort = localPort;
        run.artefacts = rootPath("/var/log");
        run.name = name;
        return run;
    }
    // A SIPp run in the background, returned once it listens on its port.
    static std::future<int> startSipp(const SippRun &run, int timeoutMs)
    {
        std::future<int> done = std::async(std::launch::async, [run, timeoutMs] { return runSipp(run, timeoutMs); });
        EXPECT_TRUE(waitFor([&] { return udpPortBound(run.localPort); }, 10000)) << run.name;
        return done;
    }
    // User 2001 registered at kamailio with SIPp's address at port: calls to 2001 go there.
    void registerCallee(int port)
    {
        SippRun run = sipp(kScenarios + "register_user.xml", "sipp-register", port);
        run.extra = {"-s", "2001", "-au", "2001", "-ap", kPassword};
        ASSERT_EQ(0, runSipp(run, 15000)) << sippLogs(run) << m_kamailio.log();
    }
    std::string sippMessages(const SippRun &run) const { return readFile(run.artefacts + "/" + run.name + ".messages"); }

    // A key pressed (or released) as the control tool sends it, awaited by its log line; then
    // the display once it shows a change (and what shown tells, when given), saved as name.
    void keyThenScreenshot(int type, int key, char text, const std::string &logged, const std::string &name,
                           const std::function<bool(const QImage &)> &shown = {})
    {
        const QImage before = displayNow();
        const size_t seen = countOf(log(), logged);
        ASSERT_TRUE(controlKey(type, key, text));
        ASSERT_TRUE(waitLog(logged, 10000, seen + 1)) << log();
        if (display() && !name.empty()) {
            EXPECT_TRUE(screenshotOfTheDisplay(
                name, [&](const QImage &frame) { return frame != before && (!shown || shown(frame)); }))
                << name;
        }
    }
    // A banner over the idle screen: its light box below the clock (the view is upside down)
    // and the idle picture above the clock.
    static bool bannerShown(const QImage &frame)
    {
        const QRgb box = frame.pixel(400, 120), picture = frame.pixel(400, 400);
        return qRed(box) > 230 && qGreen(box) > 220 && qBlue(picture) > qRed(picture);
    }
    // The area of a banner below the clock, above the date line: it differs between two frames
    // when another banner (or another text) shows there.
    static QImage bannerArea(const QImage &frame) { return frame.copy(QRect(240, 60, 320, 120)); }
    // A menu screen's light body, not the idle picture.
    static bool menuShown(const QImage &frame) { return qGray(frame.pixel(20, 240)) > 200; }
    void startConfigClient()
    {
        ASSERT_EQ(0, InitLibParams(MODULE_CLI, nullptr, 0, "/var/run/cli.sock"));
        ASSERT_EQ(0, ModulePeerStart());
        ASSERT_EQ(0, ModulePeerWaitReady(5000));
    }

    ChildProcess m_voip;
    Kamailio m_kamailio;
};

// The idle screen with its status line, clock, root keys and function-key columns, restyled
// at once when Transparency changes; the handset, speaker and headset keys set their audio
// mode at the media engine and open the dial-number screen.
TEST_F(UiIdleRoadTest, IdleScreenLookAndCallKeys)
{
    startDaemon(std::string(kOverrides) + "config.Trace.Mirth Debug true\n"
                                          "config.UserInterface.Common Language EN\n"
                                          "config.UserInterface.Common Theme Light\n");
    ASSERT_TRUE(m_media.start()) << m_media.output();
    startQuillon();
    ASSERT_TRUE(waitStarted()) << log();
    ASSERT_TRUE(running(m_quillon));
    if (display()) {
        EXPECT_TRUE(screenshotOfTheDisplay("idle-road-light"));
    }

    startConfigClient();
    // A function-key panel over the background: the lower the transparency, the darker it is.
    // Theme and transparency come in one request but are applied one after the other, so a
    // picture is taken once the panel shows the new transparency, not at the first change.
    const auto panelGray = [](const QImage &frame) { return qGray(frame.pixel(40, 96)); };
    QImage before = displayNow();
    ASSERT_TRUE(configRequest(eSetAndSave, {{kCommon, "Transparency", "20"}}));
    ASSERT_TRUE(waitLog("Param: Transparency")) << log();
    if (display()) {
        EXPECT_TRUE(screenshotOfTheDisplay("idle-road-transparency-20",
                                           [&](const QImage &frame) { return panelGray(frame) + 20 < panelGray(before); }))
            << "the panels were not restyled";
    }
    before = displayNow();
    ASSERT_TRUE(configRequest(eSetAndSave, {{kCommon, "Theme", "Dark"}, {kCommon, "Transparency", "80"}}));
    ASSERT_TRUE(waitLog("Param: Theme")) << log();
    if (display()) {
        EXPECT_TRUE(screenshotOfTheDisplay("idle-road-dark", [&](const QImage &frame) {
            return panelGray(frame) > panelGray(before) + 20 && frame.pixel(767, 454) != before.pixel(767, 454);
        })) << "the dark theme's status icon and the panels at 80";
    }
    before = displayNow();
    ASSERT_TRUE(configRequest(eSetAndSave, {{kCommon, "Theme", "Light"}}));
    ASSERT_TRUE(waitLog("Param: Theme", 10000, 2)) << log();
    if (display()) {
        ASSERT_TRUE(screenshotOfTheDisplay("idle-road-light-again", differsFrom(before)));
    }

    // Each call key: its mode reaches the media engine and the dial-number screen comes on
    // top; Back returns to the idle screen.
    const struct {
        int type, key;
        char text;
        const char *mode;
    } keys[] = {
        {7, Qt::Key_O, 'O', "Handset"},   // the handset lifted: Hook On released
        {6, Qt::Key_S, 'S', "Handsfree"},
        {6, Qt::Key_H, 'H', "Headset"},
    };
    for (const auto &k : keys) {
        SCOPED_TRACE(k.mode);
        // The screen looks the same in each mode: one picture.
        keyThenScreenshot(k.type, k.key, k.text, "Enter to screen: DialNumber",
                          k.key == Qt::Key_O ? "idle-road-dialling-handset" : "");
        EXPECT_TRUE(m_media.waitOutput(std::string("--> ") + k.mode + "\n", 10000)) << m_media.output();
        keyThenScreenshot(6, Qt::Key_Escape, 0, "Show screen: RootState", "");
    }
    ModulePeerStop();
    stopQuillon();
}

// With account 1 registered at kamailio: a voice-mail server's summary leaves the voice-mail
// banner; a caller that gives up while the phone rings leaves the missed-calls banner over it;
// closing that one brings the voice-mail banner back, whose soft key opens the voice-mail list
// with the account's count; its information screen shows the four counts; lifting the handset
// on the row calls the voice-mail number through kamailio.
TEST_F(UiIdleRoadTest, MissedCallAndVoiceMailThroughTheRegistrar)
{
    const std::vector<int> ports = freeUdpTcpPorts(4);
    const int phonePort = ports[0], notifierPort = ports[2], calleePort = ports[3];
    std::string tree = startRegistrar(ports[1], phonePort);
    const std::string sip = std::string(kAccount) + "SIP.";
    tree += sip + "Subscriptions Server 127.0.0.1:" + std::to_string(notifierPort) + "\n" + sip +
            "Subscriptions EnableMWI true\n" + sip + "Subscriptions Interval 3600\n" + kAccount +
            "Common VoiceMailNumber 2001\n";
    SippRun server = sipp(kScenarios + "mwi_waiting.xml", "sipp-voice-mail", notifierPort);
    std::future<int> served = startSipp(server, 60000);
    startDaemon(tree);
    ASSERT_TRUE(m_media.start()) << m_media.output();
    // The program first: the SIP program's notices to it are not kept for a later start.
    startQuillon();
    ASSERT_TRUE(waitStarted()) << log();
    ASSERT_TRUE(running(m_quillon));
    startRegisteredVoip();

    const std::string opened = "Banner missedCallsBanner opened";
    ASSERT_TRUE(waitLog("Voice mail of account 1: 2 new, 8 old", 20000)) << log() << m_voip.output();
    EXPECT_EQ(0, served.get()) << sippLogs(server);
    ASSERT_TRUE(waitLog(opened)) << log();

    // The voice-mail banner as painted: its log line comes before the display shows it.
    QImage before;
    if (display()) {
        ASSERT_TRUE(waitFor([&] { return bannerShown(before = displayNow()); }, 15000));
    }
    // A caller (not of the registrar's domain, so not challenged) rings 1001 and gives up.
    SippRun caller = sipp(kScenarios + "caller_gives_up.xml", "sipp-caller", 0);
    caller.localAddress = "127.0.0.2";
    caller.extra = {"-s", "1001"};
    EXPECT_EQ(0, runSipp(caller, 30000)) << sippLogs(caller) << m_kamailio.log();
    ASSERT_TRUE(waitLog(opened, 15000, 2)) << log();
    if (display()) {
        // Both banners log under one name, and back home the voice-mail banner shows again
        // first: the missed-calls banner is the one that takes its place below the clock.
        EXPECT_TRUE(screenshotOfTheDisplay("idle-road-banner-missed-calls", [&](const QImage &frame) {
            return bannerShown(frame) && bannerArea(frame) != bannerArea(before);
        }));
    }

    // F1 closes it: the voice-mail banner is due again.
    keyThenScreenshot(6, Qt::Key_F1, 0, opened, "idle-road-banner-voice-mail",
                      [&](const QImage &frame) { return bannerShown(frame) && bannerArea(frame) == bannerArea(before); });
    keyThenScreenshot(6, Qt::Key_F4, 0, "Enter to screen: Messages.VoiceMail\n", "idle-road-voice-mail-list");
    keyThenScreenshot(6, Qt::Key_F3, 0, "Enter to screen: Messages.VoiceMail.Account1\n", "idle-road-voice-mail-info");
    keyThenScreenshot(6, Qt::Key_Escape, 0, "Show screen: Messages.VoiceMail\n", "");

    // The handset lifted on the row calls 2001: kamailio hands the INVITE to SIPp, which is busy.
    registerCallee(calleePort);
    SippRun callee = sipp(kScenarios + "invite_busy_uas.xml", "sipp-voice-mail-box", calleePort);
    std::future<int> called = startSipp(callee, 30000);
    ASSERT_TRUE(controlKey(7, Qt::Key_O, 'O'));
    EXPECT_EQ(0, called.get()) << sippLogs(callee) << log() << m_voip.output();
    EXPECT_NE(std::string::npos, sippMessages(callee).find("INVITE sip:2001@")) << sippMessages(callee);
    EXPECT_TRUE(m_media.waitOutput("--> Handset\n", 10000)) << m_media.output();
    EXPECT_TRUE(waitLog("Enter to screen: CallScreen")) << log();
    // The handset put down: home again, the voice-mail banner still due.
    keyThenScreenshot(6, Qt::Key_O, 'O', "Show screen: RootState", "");

    // The saver switched on through the daemon: after its five seconds it covers the banner,
    // its status line showing the missed calls and the waiting messages; a digit wakes the
    // phone into dialling.
    const QImage idle = displayNow();
    startConfigClient();
    ASSERT_TRUE(configRequest(eSetAndSave, {{kSaver, "Time", "5s"}, {kSaver, "Enable", "true"}}));
    ModulePeerStop();
    ASSERT_TRUE(waitLog("Timer elapsed (5000 msec). Show screen saver", 30000)) << log();
    if (display()) {
        EXPECT_TRUE(screenshotOfTheDisplay("idle-road-screen-saver", differsFrom(idle)));
    }
    keyThenScreenshot(6, Qt::Key_5, '5', "Enter to screen: DialNumber", "idle-road-saver-woken");
    EXPECT_TRUE(waitLog("Hide screen saver")) << log();
    stopQuillon();
}

// A BLF key watches 2001 on account 1: the notifier's dialog of a call ringing there brings
// the pickup screen over the idle screen, and OK picks the call up: the INVITE through
// kamailio to 2001 replaces the ringing dialog; the picked-up call talks until its End key.
TEST_F(UiIdleRoadTest, RingingMonitoredLineIsPickedUpFromTheIdleScreen)
{
    const std::vector<int> ports = freeUdpTcpPorts(4);
    const int phonePort = ports[0], notifierPort = ports[2], calleePort = ports[3];
    std::string tree = startRegistrar(ports[1], phonePort);
    const std::string acc = kAccount;
    tree += acc + "SIP.Subscriptions Server 127.0.0.1:" + std::to_string(notifierPort) + "\n" + acc +
            "SIP.Subscriptions Interval 3600\n" + acc + "SupplementaryServices.Pickup Enable true\n" + acc + "SupplementaryServices.Pickup Mode Replaces\n"
            "config.UserInterface.Buttons.F5 Function BLF\n"
            "config.UserInterface.Buttons.F5 Params Account=1,Number=2001\n"
            "config.Features.Pickup.Notification Enable true\n"
            "config.Features.Pickup.Notification DisplayMethod NameNumber\n";
    // The notifier's ringing dialog, rung at 2001 itself by Carol (2002).
    std::string notice = readFile(kVoipScenarios + "blf_ringing.xml");
    const std::string local = "sip:12345678@", remote = "<remote><identity>sip:@[local_ip]</identity></remote>";
    ASSERT_NE(std::string::npos, notice.find(local));
    ASSERT_NE(std::string::npos, notice.find(remote));
    notice.replace(notice.find(local), local.size(), "sip:2001@");
    notice.replace(notice.find(remote), remote.size(),
                   "<remote><identity display=\"Carol\">sip:2002@[local_ip]</identity></remote>");
    const std::string scenario = rootPath("/var/log/blf_ringing_2001.xml");
    writeFile(scenario, notice);
    SippRun notifier = sipp(scenario, "sipp-notifier", notifierPort);
    std::future<int> notified = startSipp(notifier, 60000);
    startDaemon(tree);
    ASSERT_TRUE(m_media.start()) << m_media.output();
    // The program first: the SIP program's notices to it are not kept for a later start.
    startQuillon();
    ASSERT_TRUE(waitStarted()) << log();
    ASSERT_TRUE(running(m_quillon));
    startRegisteredVoip();

    EXPECT_EQ(0, notified.get()) << sippLogs(notifier) << m_voip.output();
    ASSERT_TRUE(waitLog("Enter to screen: BLFPickup\n", 20000)) << log();
    if (display()) {
        EXPECT_TRUE(screenshotOfTheDisplay("idle-road-blf-pickup", menuShown));
    }

    registerCallee(calleePort);
    SippRun callee = sipp(kScenarios + "callee_picked_up.xml", "sipp-picked-up", calleePort);
    std::future<int> picked = startSipp(callee, 60000);
    keyThenScreenshot(6, Qt::Key_Return, 0, "Enter to screen: AnsweredCall", "idle-road-picked-up-call");
    EXPECT_NE(std::string::npos, sippMessages(callee).find("INVITE sip:2001@")) << sippMessages(callee);
    // Hung up by the End soft key. The notifier told of no end of its dialog, so the list comes
    // back over the idle screen; Back empties it.
    ASSERT_TRUE(controlKey(6, Qt::Key_F4, 0));
    EXPECT_EQ(0, picked.get()) << sippLogs(callee) << log() << m_voip.output();
    ASSERT_TRUE(waitLog("Show screen: BLFPickup\n", 15000)) << log();
    keyThenScreenshot(6, Qt::Key_Escape, 0, "Show screen: RootState", "");
    stopQuillon();
}

// The account's status screen shows the time its registration at kamailio has left, on a
// machine up longer than the registrar's grant: the row holds the moment of expiry in
// seconds since start, from which the screen takes the uptime.
TEST_F(UiIdleRoadTest, AccountStatusShowsTheTimeTheRegistrationHasLeft)
{
    const long grant = 40;
    const auto uptime = [] {
        struct sysinfo info {};
        return sysinfo(&info) == 0 ? (long)info.uptime : -1L;
    };
    const long before = uptime();
    ASSERT_GT(before, grant) << "the seconds left, taken as a moment, would lie in the past only here";
    const std::vector<int> ports = freeUdpTcpPorts(2);
    startDaemon(startRegistrar(ports[1], ports[0], (int)grant));
    startQuillon();
    ASSERT_TRUE(waitStarted()) << log();
    ASSERT_TRUE(running(m_quillon));
    startRegisteredVoip();

    const struct {
        int key;
        char text;
        const char *screen;
    } road[] = {{Qt::Key_F1, 0, "Menu"},
                {Qt::Key_5, '5', "Status"},
                {Qt::Key_2, '2', "Status.Accounts"},
                {Qt::Key_1, '1', "Status.Accounts.Account1"}};
    for (const auto &step : road)
        ASSERT_NO_FATAL_FAILURE(keyThenScreenshot(6, step.key, step.text, std::string("screen: ") + step.screen + "\n", ""));
    // The screen's first whole line of the row's text.
    const std::regex shown("Registration expires in ([0-9]{2}):([0-9]{2}):([0-9]{2})\n");
    std::smatch row;
    std::string l;
    ASSERT_TRUE(waitFor([&] { return std::regex_search(l = log(), row, shown); }, 10000)) << log();
    const long after = uptime();
    const long left = std::stol(row[1]) * 3600 + std::stol(row[2]) * 60 + std::stol(row[3]);
    // Registered and read between the two uptimes (a renewal only moves the expiry later).
    EXPECT_LE(left, grant + 1) << row[0];
    EXPECT_GE(left, grant - (after - before) - 1) << row[0];
    if (display())
        EXPECT_TRUE(screenshotOfTheDisplay("status-account-registered"));
}

}  // namespace
