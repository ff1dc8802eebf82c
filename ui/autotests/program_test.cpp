// The real quillon in a run root laid out from sim/, with the real broker, sim-configd and
// sim-netd (and the real media engine where audio matters): start-up order and threads, the
// factory test on a fresh device, a restart during a call, control requests from the frame
// tool, trace and look changes through the daemon, the menu description's failures,
// command-line options, signals, and the display as Xvfb shows it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>

#include <phone/config_codec.h>
#include <phone/config_object.h>
#include <phone/parley.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <set>

#include "UiBus.h"
#include "UiProgram.h"
#include "UiTestSupport.h"
#include "testing/BusClient.h"
#include "testing/ChildProcess.h"
#include "testing/Files.h"
#include "testing/KeptWindow.h"
#include "testing/NotifySocket.h"
#include "testing/ParleyFrames.h"
#include "testing/Ports.h"
#include "testing/Sipp.h"
#include "testing/Screenshots.h"

using namespace phone_test;
using ui_test::kOverrides;
using ui_test::UiProgramTest;

namespace {

TEST_F(UiProgramTest, StartsInOrderShowsItsWindowAndEndsOnSigterm)
{
    startDaemon();
    startQuillon();
    ASSERT_TRUE(waitLog("Parsing successful", kStartMs)) << log();
    const std::string out = log();
    size_t ready = out.find("Log is ready");
    size_t banner = out.find("################################################## Starting... "
                             "##############################################");
    size_t manager = out.find("Config Manager Ready");
    size_t parsed = out.find("Parsing successful");
    ASSERT_NE(std::string::npos, ready);
    EXPECT_LT(ready, banner);
    EXPECT_LT(banner, manager);
    EXPECT_LT(manager, parsed);
    // The window's construction is timed and ends with the banner.
    ASSERT_TRUE(waitLog("MenuWindow: operation time: ", kStartMs)) << log();
    const std::string timed = log();
    const size_t at = timed.find("MenuWindow: operation time: ") + strlen("MenuWindow: operation time: ");
    EXPECT_TRUE(isdigit(static_cast<unsigned char>(timed[at]))) << timed.substr(at, 20);
    EXPECT_NE(std::string::npos, timed.find(" ms\n", at));
    EXPECT_NE(std::string::npos, timed.find("################################################## Started "
                                            "##################################################"));
    EXPECT_NE(std::string::npos, readFile(rootPath("/tmp/control.log")).find("[\"image\", \"unpack\"]"));

    const std::set<std::string> wanted = {"EventHandlerTh", "SocketHandlerTh", "SHReaderTh", "ConfigManagerTh",
                                          "EventReceiverTh"};
    std::set<std::string> names;
    ASSERT_TRUE(waitFor([&] {
        names = threadNames();
        for (const std::string &n : wanted)
            if (!names.count(n))
                return false;
        return true;
    }, 5000)) << testing::PrintToString(names);

    // What the display shows: Xvfb's framebuffer, when the launcher gave the test one.
    if (getenv("QUILLON_TEST_FBDIR")) {
        ASSERT_TRUE(running(m_quillon));
        EXPECT_TRUE(screenshotOfTheDisplay("quillon-display"));
    }

    ASSERT_TRUE(running(m_quillon));
    m_quillon.signal(SIGTERM);
    EXPECT_EQ(0, m_quillon.exitCode(10000)) << log();
    EXPECT_NE(std::string::npos, log().find("Enter to screen: Rebooting")) << "SIGTERM shows the reboot screen";
    EXPECT_NE(std::string::npos, log().find("Rebooting shown")) << "and quits after its paint";
    EXPECT_NE(std::string::npos, log().find("Quit program!"));
}

TEST_F(UiProgramTest, ControlToolKeysAndTraceChangesReachTheProgram)
{
    startDaemon("config.Trace.Quillon Console true\n");
    startQuillon();
    ASSERT_TRUE(waitLog("Parsing successful", kStartMs)) << log();
    ASSERT_TRUE(waitStarted()) << log();
    EXPECT_EQ(std::string::npos, log().find("MsgType:")) << "debug lines are off in the default tree";

    // A trace change written to the daemon applies at once.
    ASSERT_NO_FATAL_FAILURE(joinBus(MODULE_CLI, "/var/run/cli.sock"));
    ASSERT_TRUE(ui_test::configRequest(eSetAndSave, {{"config.Trace.Quillon", "Debug", "true"}}));
    ASSERT_TRUE(m_configd.waitOutput("notify module 6", 5000));

    ASSERT_TRUE(waitFor([&] {
        control({"--u8", "0", "--u8", "0", "--u8", "0", "--i32", "1", "--u8", "2", "--u8", "3", "--u8", "5", "--str", "a.png"});
        return m_quillon.waitOutput("MsgType:", 500);
    }, 10000)) << log();
    EXPECT_TRUE(waitLog("Load background a.png")) << log();
    // A key of the control tool takes the road of a keypad key.
    ASSERT_TRUE(control({"--u8", "0", "--u8", "0", "--u8", "0", "--i32", "0", "--i32", "6", "--i32", "65", "--u8", "65"}));
    ASSERT_TRUE(waitLog("[Screen: RootState] Key Press: Hold")) << log();
    ModulePeerStop();
    ASSERT_TRUE(running(m_quillon));
    m_quillon.signal(SIGTERM);
    EXPECT_EQ(0, m_quillon.exitCode(10000));
}

TEST_F(UiProgramTest, BrokenMenuDescriptionsEndWithStatusOne)
{
    const std::string menu = rootPath("/etc/quillon/menu-config.yaml");
    const std::string good = readFile(menu);
    std::string missing = good;
    missing.replace(missing.find("root:"), 5, "rout:");
    const struct {
        const char *what;
        std::string text;
        const char *logged;
    } cases[] = {
        {"missing key", missing, "> ERR:  expected root discovered rout"},
        {"syntax error", good + "\n  - [unclosed\n", "Unknown error in yaml-cpp"},
    };
    startDaemon();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(menu, c.text);
        ChildProcess quillon;
        ASSERT_TRUE(quillon.start({buildPath("ui/quillon")}, rootPath("/var/log/quillon-bad.out"),
                                  {"PATH=" + phone_test::sourcePath("sim/bin") + ":/usr/bin:/bin"}));
        EXPECT_EQ(1, quillon.exitCode(15000)) << quillon.output();
        EXPECT_NE(std::string::npos, quillon.output().find(c.logged)) << quillon.output();
        EXPECT_EQ(std::string::npos, quillon.output().find("Parsing successful"));
        EXPECT_EQ(std::string::npos, quillon.output().find("MenuWindow: Start timer")) << "no window";
        unlink(rootPath("/var/log/quillon-bad.out").c_str());
    }
    writeFile(menu, good);
}

TEST_F(UiProgramTest, OptionsAreAcceptedAndUnknownOnesRefused)
{
    startDaemon();
    startQuillon({"-s", "--simulate", "-a", "--alsa"});
    ASSERT_TRUE(running(m_quillon)) << log();
    m_quillon.signal(SIGTERM);
    EXPECT_EQ(0, m_quillon.exitCode(10000));

    ChildProcess bogus;
    ASSERT_TRUE(bogus.start({buildPath("ui/quillon"), "--bogus"}, rootPath("/var/log/quillon-bogus.out"),
                            {"PATH=" + phone_test::sourcePath("sim/bin") + ":/usr/bin:/bin"}));
    int code = bogus.exitCode(15000);
    EXPECT_NE(0, code);
    EXPECT_NE(-1, code) << "ends by itself";
    EXPECT_NE(std::string::npos, bogus.output().find("bogus")) << bogus.output();
}

TEST_F(UiProgramTest, SignalsEndTheProgram)
{
    startDaemon();
    startQuillon();
    ASSERT_TRUE(running(m_quillon)) << log();
    m_quillon.signal(SIGUSR1);
    EXPECT_EQ(0, m_quillon.exitCode(10000)) << log();
    EXPECT_NE(std::string::npos, log().find("[Quillon] Soft quit"));

    ChildProcess second;
    ASSERT_TRUE(second.start({buildPath("ui/quillon")}, rootPath("/var/log/quillon-segv.out"),
                             {"PATH=" + phone_test::sourcePath("sim/bin") + ":/usr/bin:/bin"}));
    ASSERT_TRUE(running(second)) << second.output();
    second.signal(SIGSEGV);
    EXPECT_EQ(128 + SIGSEGV, second.exitCode(10000)) << second.output();
    EXPECT_NE(std::string::npos, second.output().find("[Quillon] Quit program!"));
}

// Standard output's reader (the log writer) goes: the program's next lines fail with EPIPE
// and it runs on, keys and all, until it is told to end.
TEST_F(UiProgramTest, OutputReaderGoneLeavesTheProgramRunning)
{
    startDaemon();
    const std::string pipePath = rootPath("/var/log/quillon.pipe");
    unlink(pipePath.c_str());
    ASSERT_EQ(0, mkfifo(pipePath.c_str(), 0600));
    int reader = open(pipePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(m_quillon.start({buildPath("ui/quillon")}, pipePath,
                                {"PATH=" + phone_test::sourcePath("sim/bin") + ":/usr/bin:/bin"}));
    std::string out;
    ASSERT_TRUE(waitFor([&] {
        char buf[4096];
        ssize_t n;
        while ((n = read(reader, buf, sizeof buf)) > 0)
            out.append(buf, static_cast<size_t>(n));
        return out.find("Started") != std::string::npos;
    }, kStartMs, 20)) << out;
    close(reader);
    ASSERT_TRUE(controlKey(6, 65, 'A'));
    ASSERT_TRUE(controlKey(7, 65, 'A'));
    ASSERT_TRUE(waitFor([&] { return catches(m_quillon.pid(), SIGUSR1); }, kStartMs));
    m_quillon.signal(SIGUSR1);
    EXPECT_EQ(0, m_quillon.exitCode(10000)) << "ended by the soft quit, not by SIGPIPE";
}

TEST_F(UiProgramTest, ReachesADaemonThatStartsLater)
{
    // The test holds the daemon's place until the program's first request came, unanswered,
    // and then leaves it to the daemon, which must get the request again.
    ASSERT_NO_FATAL_FAILURE(joinBus(MODULE_CONFIG, "/var/run/config.sock"));
    startQuillon();
    std::vector<config_item> asked;
    const std::optional<BusFrame> first = nextParleyFrame(
        [&](const BusFrame &f) {
            uint8_t cmd = 0;
            asked.clear();
            return f.src == MODULE_PHONE && config_codec_decode(f.payload.data(), f.len, &cmd, &asked) == 0 &&
                   cmd == eGet;
        },
        kStartMs);
    ASSERT_TRUE(first.has_value()) << log();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(std::optional<std::string>("config.Trace"), asked.front().node);
    ModulePeerStop();

    startDaemon();
    ASSERT_TRUE(waitLog("Parsing successful", kStartMs)) << log();
    EXPECT_TRUE(m_configd.waitOutput("configd: eGet from module 6: ", 5000)) << m_configd.output();
    ASSERT_TRUE(running(m_quillon));
    m_quillon.signal(SIGTERM);
    EXPECT_EQ(0, m_quillon.exitCode(10000));
}

TEST_F(UiProgramTest, StartsOnTheFactoryTestWithoutItsMarker)
{
    unlink(rootPath("/mnt/nand/sys_info/status/skip_test").c_str());
    startDaemon();
    startQuillon();
    ASSERT_TRUE(waitStarted()) << log();
    const std::string out = log();
    const size_t reason = out.find("Start test! Reason: /mnt/nand/sys_info/status/skip_test haven't been found");
    const size_t root = out.find("Enter to screen: RootState");
    const size_t test = out.find("Enter to screen: TestState");
    ASSERT_NE(std::string::npos, reason) << out;
    EXPECT_LT(root, reason) << "the test comes on top of the root";
    EXPECT_LT(reason, test);
    EXPECT_LT(test, out.find("Started"));
    // Its keys go to the test.
    ASSERT_TRUE(controlKey(6, Qt::Key_5, '5'));
    EXPECT_TRUE(waitLog("Start test 0: Keyboard test")) << log();
    EXPECT_EQ(std::string::npos, log().find("Enter to screen: DialNumber"));
    stopQuillon();
}

// Restarted while a call talks: the program comes back on that call with the microphone and
// audio path the System table kept; the display shows the call screen, and hanging up ends
// that call at the SIP program.
TEST_F(UiProgramTest, RestartedDuringATalkingCallComesBackOnThatCall)
{
    const std::vector<int> ids = ui_test::voipRows({"call-in", "2001", "0"});
    ASSERT_EQ(1u, ids.size());
    const int id = ids[0];
    ui_test::voipRows({"status", std::to_string(id), "talking"});
    ui_test::sqlOn("/var/lib/databases/monitoring.db", "UPDATE System SET State = 1 WHERE TypeInterface = 'mute';"
                                                       "UPDATE System SET State = 3 WHERE TypeInterface = 'audio-mode';");
    startDaemon(std::string(kOverrides) + "config.Trace.Mirth Debug true\n");
    ASSERT_TRUE(m_media.start()) << m_media.output();
    ChildProcess voip;
    ASSERT_TRUE(voip.start({buildPath("sim/frametool/frametool"), "--as", "voip", "--follow", "--verbose"},
                           rootPath("/var/log/voip-frames.out")));
    ASSERT_TRUE(voip.waitOutput("frametool: ready", 5000)) << voip.output();

    startQuillon();
    ASSERT_TRUE(waitStarted()) << log();
    const std::string out = log();
    ASSERT_NE(std::string::npos, out.find("Enter to screen: CallScreen")) << out;
    // The idle screen stays under the call's unshown: it would put the call's audio in standby.
    EXPECT_EQ(std::string::npos, out.find("Enter to screen: RootState")) << out;
    EXPECT_TRUE(m_media.waitOutput("Not initialized --> Handsfree", 5000)) << m_media.output();
    EXPECT_TRUE(m_media.waitOutput("Set microphone mute: On", 5000)) << m_media.output();
    if (getenv("QUILLON_TEST_FBDIR"))
        EXPECT_TRUE(screenshotOfTheDisplay("quillon-display-call"));

    // The End soft key (F4) pressed from the control tool: the call screen ends its call
    // (eKeyPhone 8). The hook key would not: the call talks hands-free.
    ASSERT_TRUE(controlKey(6, Qt::Key_F4, 0));
    char hex[32];
    snprintf(hex, sizeof hex, "cmd=80 hex=5008000000%02x%02x%02x%02x", id & 0xff, (id >> 8) & 0xff, (id >> 16) & 0xff,
             (id >> 24) & 0xff);
    EXPECT_TRUE(voip.waitOutput(hex, 5000)) << voip.output() << log();
    stopQuillon();
}

TEST_F(UiProgramTest, LookAndKeysFollowTheDaemonAndTheControlTool)
{
    writeFile(rootPath("/usr/images/custom/mine.png"), readFile(rootPath("/var/images/darkScreen.png")));
    startDaemon();
    startQuillon();
    ASSERT_TRUE(waitStarted()) << log();
    if (getenv("QUILLON_TEST_FBDIR"))
        EXPECT_TRUE(screenshotOfTheDisplay("quillon-display-light"));

    ASSERT_NO_FATAL_FAILURE(joinBus(MODULE_CLI, "/var/run/cli.sock"));
    unlink(rootPath("/tmp/control.log").c_str());
    ASSERT_TRUE(ui_test::configRequest(eSetAndSave, {{"config.UserInterface.Common", "Theme", "Dark"},
                                                     {"config.UserInterface.Common", "Language", "EN"},
                                                     {"config.UserInterface.Display.Background", "Image", "mine.png"}}));
    EXPECT_TRUE(waitLog("Language EN")) << log();
    EXPECT_TRUE(waitLog("Node: config.UserInterface.Common; Param: Theme")) << log();
    EXPECT_TRUE(controlLogBecomes("[\"image\", \"set\", \"phone\", \"background\", \"mine.png\"]\n"))
        << readFile(rootPath("/tmp/control.log"));

    // A name with a path in it is refused: the default image, and the error.
    unlink(rootPath("/tmp/control.log").c_str());
    ASSERT_TRUE(ui_test::configRequest(eSetAndSave, {{"config.UserInterface.Display.Background", "Image", "a/b.png"}}));
    EXPECT_TRUE(waitLog("Background image \"a/b.png\" is not a file of the image folders")) << log();
    EXPECT_TRUE(controlLogBecomes("[\"image\", \"set\", \"phone\", \"background\", \"phone_default.png\"]\n"))
        << readFile(rootPath("/tmp/control.log"));
    ModulePeerStop();

    // A digit and a volume key of the control tool take the keypad's road.
    ASSERT_TRUE(controlKey(6, Qt::Key_5, '5'));
    EXPECT_TRUE(waitLog("Enter to screen: DialNumber")) << log();
    ASSERT_TRUE(controlKey(6, Qt::Key_VolumeUp, 0));
    EXPECT_TRUE(waitLog("Key Press: Volume Up")) << log();
    if (getenv("QUILLON_TEST_FBDIR"))
        EXPECT_TRUE(screenshotOfTheDisplay("quillon-display-dark-dialling"));
    stopQuillon();
}

// The function keys beside the idle screen follow their nodes in the daemon, and the frame
// tool's F5 reaches its key, whose DND command switches every account.
TEST_F(UiProgramTest, FunctionKeysFollowTheDaemonAndTheControlTool)
{
    startDaemon();
    startQuillon();
    ASSERT_TRUE(waitStarted()) << log();
    if (getenv("QUILLON_TEST_FBDIR")) {
        EXPECT_TRUE(screenshotOfTheDisplay("quillon-display-function-keys"));
    }
    ASSERT_NO_FATAL_FAILURE(joinBus(MODULE_CLI, "/var/run/cli.sock"));
    ASSERT_TRUE(ui_test::configRequest(eSetAndSave, {{"config.UserInterface.Buttons.F5", "Function", "DND"}}));
    EXPECT_TRUE(waitLog("Node: config.UserInterface.Buttons.F5")) << log();
    EXPECT_TRUE(waitLog("Param: Function; Value: DND")) << log();
    ModulePeerStop();

    ASSERT_TRUE(controlKey(6, Qt::Key_F5, 0));
    EXPECT_TRUE(waitLog("Key Press: F5")) << log();
    EXPECT_TRUE(waitLog("Execute DND command")) << log();
    stopQuillon();
}

// sim-netd's announcements of the connection as the window reads them: down, then up again.
TEST_F(UiProgramTest, NetworkDownAndUpReachTheWindow)
{
    startDaemon();
    startQuillon();
    ASSERT_TRUE(waitStarted()) << log();
    ASSERT_TRUE(waitLog("eNetworkConnectionStatus { iface: lo; status: ready(1); link: up(0) }")) << log();
    auto announce = [](const char *line) {
        std::ofstream fifo(ui_test::NetworkDaemon::controlFile());
        fifo << line;
    };
    announce("down\n");
    EXPECT_TRUE(waitLog("eNetworkConnectionStatus { iface: lo; status: notReady(0); link: down(1) }")) << log();
    // The window holds the state: a number dialled now is refused on the screen, not called.
    ASSERT_TRUE(controlKey(6, Qt::Key_5, '5'));
    ASSERT_TRUE(waitLog("Enter to screen: DialNumber")) << log();
    ASSERT_TRUE(controlKey(6, Qt::Key_Return, 0));
    EXPECT_TRUE(waitLog("Enter to screen: ErrorScreen")) << log();
    EXPECT_EQ(std::string::npos, log().find("Call the number: 5")) << log();

    announce("up\n");
    EXPECT_TRUE(waitLog("eNetworkConnectionStatus { iface: lo; status: ready(1); link: up(0) }", 10000, 2)) << log();
    ASSERT_TRUE(waitLog("Show screen: DialNumber")) << log();
    ASSERT_TRUE(controlKey(6, Qt::Key_Return, 0));
    EXPECT_TRUE(waitLog("Call the number: 5")) << log();
    stopQuillon();
}

// On a phone left alone the screen saver comes over the idle screen; a key of the control
// tool still dials, which takes the idle screen and its saver away. The backlight is bright.
TEST_F(UiProgramTest, ScreenSaverComesOverTheIdleScreen)
{
    startDaemon(std::string(kOverrides) + "config.UserInterface.Display.ScreenSaver Enable true\n"
                                          "config.UserInterface.Display.ScreenSaver Time 1s\n");
    startQuillon();
    ASSERT_TRUE(waitStarted()) << log();
    EXPECT_EQ("100", readFile(rootPath("/sys/class/backlight/backlight/brightness")));
    ASSERT_TRUE(waitLog("Timer elapsed (1000 msec). Show screen saver")) << log();
    if (getenv("QUILLON_TEST_FBDIR"))
        EXPECT_TRUE(screenshotOfTheDisplay("quillon-display-screen-saver"));
    ASSERT_TRUE(controlKey(6, Qt::Key_5, '5'));
    EXPECT_TRUE(waitLog("Enter to screen: DialNumber")) << log();
    EXPECT_TRUE(waitLog("Hide screen saver")) << log();
    stopQuillon();
}

// The whole road with the real SIP program: SIPp calls account 1, the call screen comes up
// with the media engine ringing, lifting the handset (a control-tool release of Hook On)
// answers, and the caller's BYE returns the display to the idle screen.
TEST_F(UiProgramTest, IncomingSipCallIsAnsweredByLiftingTheHandset)
{
    const int port = freeUdpTcpPort();
    std::string overrides = std::string(kOverrides) + "config.Trace.Mirth Debug true\n";
    for (int a = 1; a <= 8; ++a)
        overrides += "config.VoIP.Accounts.Account" + std::to_string(a) + ".SIP.Common UserAgentPort " +
                     std::to_string(port) + "\n";
    startDaemon(overrides);
    ASSERT_TRUE(m_media.start()) << m_media.output();
    NotifySocket voipReady(rootPath("/tmp/notify-voip"));
    ChildProcess voip;
    ASSERT_TRUE(voip.start({buildPath("voip/voip")}, rootPath("/var/log/voip.out"), {voipReady.env()}));
    ASSERT_EQ("READY=1", voipReady.receive(20000)) << voip.output();
    startQuillon();
    ASSERT_TRUE(waitStarted()) << log();

    SippRun run;
    run.scenario = phone_test::sourcePath("ui/autotests/sipp/incoming_call.xml");
    run.target = "127.0.0.1:" + std::to_string(port);
    run.artefacts = rootPath("/var/log");
    run.extra = {"-s", "1001"};
    std::future<int> sipp = std::async(std::launch::async, [run] { return runSipp(run, 30000); });

    EXPECT_TRUE(waitLog("Enter to screen: CallScreen", 15000)) << log() << voip.output();
    EXPECT_TRUE(waitFor([] { return readFile(rootPath("/tmp/.sound_playback_state")).find("playing default_ringtone.wav") !=
                                    std::string::npos; }, 10000))
        << m_media.output();
    if (getenv("QUILLON_TEST_FBDIR"))
        EXPECT_TRUE(screenshotOfTheDisplay("quillon-display-sip-call"));
    ASSERT_TRUE(controlKey(7, Qt::Key_O, 'O'));
    EXPECT_EQ(0, sipp.get()) << sippLogs(run) << log();
    EXPECT_TRUE(waitLog("Show screen: RootState", 10000)) << log();
    EXPECT_TRUE(waitFor([] { return readFile(rootPath("/tmp/.sound_playback_state")).find("playing") == std::string::npos; }, 5000))
        << "the ring tone ended";
    stopQuillon();
    voip.stop(10000);
}

// A SIP caller on the live display: the incoming screen rings, its Answer soft key answers,
// the answered screen holds and resumes the call by its soft keys (the caller sees sendonly,
// then sendrecv), and the caller's hang-up leaves the busy state before the idle screen.
TEST_F(UiProgramTest, IncomingSipCallIsAnsweredHeldAndResumedBySoftKeys)
{
    const int port = freeUdpTcpPort();
    std::string overrides = std::string(kOverrides) + "config.Trace.Mirth Debug true\n" +
                            "config.UserInterface.Common ErrorShowAndBusyToneTime 3\n";
    for (int a = 1; a <= 8; ++a)
        overrides += "config.VoIP.Accounts.Account" + std::to_string(a) + ".SIP.Common UserAgentPort " +
                     std::to_string(port) + "\n";
    startDaemon(overrides);
    ASSERT_TRUE(m_media.start()) << m_media.output();
    NotifySocket voipReady(rootPath("/tmp/notify-voip"));
    ChildProcess voip;
    ASSERT_TRUE(voip.start({buildPath("voip/voip")}, rootPath("/var/log/voip.out"), {voipReady.env()}));
    ASSERT_EQ("READY=1", voipReady.receive(20000)) << voip.output();
    startQuillon();
    ASSERT_TRUE(waitStarted()) << log();
    const bool display = getenv("QUILLON_TEST_FBDIR") != nullptr;

    SippRun run;
    run.scenario = phone_test::sourcePath("ui/autotests/sipp/incoming_hold.xml");
    run.target = "127.0.0.1:" + std::to_string(port);
    run.artefacts = rootPath("/var/log");
    run.name = "sipp-held";
    run.extra = {"-s", "1001"};
    std::future<int> sipp = std::async(std::launch::async, [run] { return runSipp(run, 60000); });

    ASSERT_TRUE(waitLog("Enter to screen: IncomingCall", 15000)) << log() << voip.output();
    EXPECT_TRUE(waitFor([] { return readFile(rootPath("/tmp/.sound_playback_state")).find("playing default_ringtone.wav") !=
                                    std::string::npos; }, 10000))
        << m_media.output();
    if (display)
        EXPECT_TRUE(screenshotOfTheDisplay("quillon-display-call-incoming"));
    // F1: the Answer soft key.
    ASSERT_TRUE(controlKey(6, Qt::Key_F1, 0));
    ASSERT_TRUE(waitLog("Call answered by callId=", 15000)) << log() << voip.output();
    if (display)
        EXPECT_TRUE(screenshotOfTheDisplay("quillon-display-call-answered"));
    // F2: Hold, then Resume in its place.
    ASSERT_TRUE(controlKey(6, Qt::Key_F2, 0));
    EXPECT_TRUE(waitFor([] { return readFile(rootPath("/var/log/sipp-held.messages")).find("a=sendonly") != std::string::npos; },
                        15000))
        << log();
    EXPECT_TRUE(waitLog("Process action hold", 5000)) << log();
    if (display)
        EXPECT_TRUE(screenshotOfTheDisplay("quillon-display-call-held"));
    ASSERT_TRUE(controlKey(6, Qt::Key_F2, 0));
    EXPECT_TRUE(waitLog("Process action hold", 5000, 2)) << log();
    // The caller hangs up: the busy state, then the idle screen.
    EXPECT_TRUE(waitLog("Process end all", 20000)) << log() << voip.output();
    if (display)
        EXPECT_TRUE(screenshotOfTheDisplay("quillon-display-call-busy"));
    EXPECT_EQ(0, sipp.get()) << sippLogs(run) << log();
    EXPECT_TRUE(waitLog("Show screen: RootState", 10000)) << log();
    stopQuillon();
    voip.stop(10000);
}

// The English table is read before the menu: without it the program ends as with a broken
// menu, naming the file.
TEST_F(UiProgramTest, MissingLanguageFileEndsWithStatusOne)
{
    const std::string english = rootPath("/etc/quillon/loc_eng.yaml");
    const std::string kept = readFile(english);
    unlink(english.c_str());
    startDaemon();
    ChildProcess quillon;
    ASSERT_TRUE(quillon.start({buildPath("ui/quillon")}, rootPath("/var/log/quillon-noloc.out"),
                              {"PATH=" + phone_test::sourcePath("sim/bin") + ":/usr/bin:/bin"}));
    EXPECT_EQ(1, quillon.exitCode(15000)) << quillon.output();
    EXPECT_NE(std::string::npos, quillon.output().find("Cannot load the localisation file " + english)) << quillon.output();
    EXPECT_EQ(std::string::npos, quillon.output().find("Parsing successful"));
    writeFile(english, kept);
}

// The idle screen's soft key is labelled from the English file at start, follows Language
// through the daemon in place (anything but "EN" is Russian), and the theme's sheet.
TEST_F(UiProgramTest, IdleScreenFollowsLanguageAndTheme)
{
    startDaemon();
    startQuillon();
    ASSERT_TRUE(waitStarted()) << log();
    ASSERT_TRUE(waitLog("Root soft key F1: Menu\n")) << log();

    const bool xvfb = getenv("QUILLON_TEST_FBDIR") != nullptr;
    QImage last;
    // The display once the window has painted what shown() tells, saved as name.
    auto keepFrame = [&](const std::string &name, const std::function<bool(const QImage &)> &shown,
                         int timeoutMs = 5000) {
        if (!xvfb)
            return;
        QImage frame;
        // Both ends drawn: a paint can reach the server in several pieces.
        EXPECT_TRUE(waitFor([&] { return readDisplay(&frame) && frame.pixel(400, 3) != qRgb(0, 0, 0) &&
                                         frame.pixel(400, 476) != qRgb(0, 0, 0) && shown(frame); },
                            timeoutMs))
            << name << ": the display did not change";
        last = frame;
        EXPECT_FALSE(saveImage(frame, "ui", name).empty());
    };
    // The soft keys (at the top of the upside-down view) hold the language's words; the
    // language's other texts may paint first.
    auto keysChanged = [&](const QImage &frame) { return frame.copy(0, 0, 800, 50) != last.copy(0, 0, 800, 50); };
    // The idle picture shows through the bars, so the idle frames are told by change.
    // The first whole frame comes as late as the other start-up steps on a loaded machine.
    keepFrame("quillon-idle-en", [](const QImage &) { return true; }, 15000);

    ASSERT_NO_FATAL_FAILURE(joinBus(MODULE_CLI, "/var/run/cli.sock"));
    const char common[] = "config.UserInterface.Common";
    ASSERT_TRUE(ui_test::configRequest(eSetAndSave, {{common, "Language", "RU"}}));
    ASSERT_TRUE(waitLog("Root soft key F1: Меню\n")) << log();
    keepFrame("quillon-idle-ru", keysChanged);

    ASSERT_TRUE(ui_test::configRequest(eSetAndSave, {{common, "Language", "en"}}));
    ASSERT_TRUE(waitLog("Root soft key F1: Меню\n", 10000, 2)) << "only \"EN\" is English: " << log();
    ASSERT_TRUE(ui_test::configRequest(eSetAndSave, {{common, "Language", "EN"}}));
    ASSERT_TRUE(waitLog("Root soft key F1: Menu\n", 10000, 2)) << log();

    ASSERT_TRUE(ui_test::configRequest(eSetAndSave, {{common, "Theme", "Dark"}}));
    ASSERT_TRUE(waitLog("Param: Theme")) << log();
    keepFrame("quillon-idle-dark", barsAre(true));
    ASSERT_TRUE(ui_test::configRequest(eSetAndSave, {{common, "Theme", "Light"}}));
    ASSERT_TRUE(waitLog("Param: Theme", 10000, 2)) << log();
    keepFrame("quillon-idle-light", [&](const QImage &frame) { return frame != last; });
    ModulePeerStop();
    stopQuillon();
}

// Volume Up from the control tool brings up the volume view on the idle screen with its
// idle icon; it goes 3 s after the key.
TEST_F(UiProgramTest, VolumeKeyShowsTheVolumeViewForItsPeriod)
{
    startDaemon();
    startQuillon();
    ASSERT_TRUE(waitStarted()) << log();
    const bool xvfb = getenv("QUILLON_TEST_FBDIR") != nullptr;
    QImage before;
    if (xvfb)
        ASSERT_TRUE(waitFor([&] { return readDisplay(&before) && before.pixel(400, 240) != qRgb(0, 0, 0); }, 15000));

    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(controlKey(6, Qt::Key_VolumeUp, 0));
    ASSERT_TRUE(waitLog("Volume view shown: volumeIconCall")) << log();
    if (xvfb) {
        QImage frame;
        EXPECT_TRUE(waitFor([&] { return readDisplay(&frame) && frame != before; }, 5000)) << "the view was not drawn";
        EXPECT_FALSE(saveImage(frame, "ui", "quillon-display-volume").empty());
    }
    ASSERT_TRUE(waitLog("Volume view hidden", 15000)) << log();
    const auto shownFor = std::chrono::steady_clock::now() - sent;
    EXPECT_GE(shownFor, std::chrono::milliseconds(2700)) << "gone before its 3 s";
    stopQuillon();
}

}  // namespace

// Call, BLF and pickup keys on the live display: the LED driver file shows the start-up
// sequence and then each BLF key following the frames the SIP program sends; a Call key
// pressed from the control tool places its call and the hands-free indicator lights.
TEST_F(UiProgramTest, FunctionKeysShowTheirLinesAndPlaceTheirCalls)
{
    std::vector<int> lines;
    for (const char *number : {"301", "302", "303"}) {
        const std::vector<int> ids = ui_test::voipRows({"blf", "0", number});
        ASSERT_EQ(1u, ids.size());
        lines.push_back(ids[0]);
    }
    const std::string keys = "config.UserInterface.Buttons.";
    startDaemon(std::string(kOverrides) + keys + "F5 Function Call\n" + keys +
                "F5 Params Account=1,Number=201,Label=Reception\n" + keys + "F6 Function BLF\n" + keys +
                "F6 Params Account=1,Number=301\n" + keys + "F7 Function BLF\n" + keys +
                "F7 Params Account=1,Number=302,Label=Anna\n" + keys + "F8 Function BLF\n" + keys +
                "F8 Params Account=1,Number=303,Label=Kitchen\n" + keys + "F10 Function Pickup\n" + keys +
                "F10 Params Account=1,Number=304\n" + keys + "F11 Function GroupPickup\n" + keys +
                "F11 Params Account=1\n"
                "config.VoIP.Accounts.Account1.SupplementaryServices.GroupPickup Code *8\n");
    ASSERT_TRUE(m_media.start()) << m_media.output();
    BusClient voip(MODULE_VOIP);
    ASSERT_TRUE(voip.connect(m_broker.socketPath(MODULE_VOIP)));
    startQuillon();
    ASSERT_TRUE(waitStarted()) << log();
    const std::string ledFile = rootPath("/proc/kb_led");
    EXPECT_EQ(0u, readFile(ledFile).find("25 024 016 017 018 019 020 021 022 023 08 09 010 011 012 013 014 015 0"
                                         "0 01 02 03 04 05 06 07 0"))
        << readFile(ledFile);

    // The lines as the SIP program reports them: free, called (ringing), in a call.
    std::vector<uint8_t> batch{120, 0, 3, 0};
    const uint8_t states[][2] = {{0, 1}, {2, 2}, {1, 5}};
    for (size_t i = 0; i < lines.size(); ++i) {
        const int32_t id = lines[i];
        const uint8_t *b = reinterpret_cast<const uint8_t *>(&id);
        batch.insert(batch.end(), b, b + 4);
        batch.push_back(states[i][0]);
        batch.push_back(states[i][1]);
    }
    ASSERT_TRUE(voip.send(MODULE_PHONE, batch));
    // F6 (18 green, 19 red) steady green, F7 (20, 21) blinking red, F8 (22, 23) steady red.
    EXPECT_TRUE(waitFor(
        [&] {
            const std::string writes = readFile(ledFile);
            return writes.find("19 019 018 1") != std::string::npos && writes.find("20 020 021 3") != std::string::npos &&
                   writes.find("22 022 023 1") != std::string::npos;
        },
        10000))
        << readFile(ledFile) << log();
    if (getenv("QUILLON_TEST_FBDIR"))
        EXPECT_TRUE(screenshotOfTheDisplay("quillon-display-function-key-states"));

    // F5 from the control tool: the call to 201 goes to the SIP program as an ordinary call.
    ASSERT_TRUE(controlKey(6, Qt::Key_F5, 0));
    bool madeCall = false;
    std::vector<uint8_t> frame;
    while (!madeCall && voip.recv(frame, 5000))
        madeCall = frame.size() == 12 + 10 && frame[12] == 80 && frame[13] == 7 && frame[21] == 0;
    EXPECT_TRUE(madeCall) << log();
    EXPECT_TRUE(waitFor([&] { return readFile(ledFile).find("7 1") != std::string::npos; }, 5000))
        << "the hands-free indicator: " << readFile(ledFile);
    stopQuillon();
}

namespace {

// The list area of the upside-down view, between the soft-key bar (top) and the header.
constexpr int kListTop = 55;
constexpr int kListBottom = 425;
// A column of the list's right end beyond every row's texts (a chooser's label reaches x 745,
// and its white text on the selection would hide the fill behind its glyphs).
constexpr int kSelectionColumn = 755;

// The selected row as the theme fills it (light #1A73E8, dark #3A6FD0): one row's height of
// that colour down the list's right end, whose top is at rowTop when given. No filled row
// means the window was never active; two, a row that kept its mark.
std::function<bool(const QImage &)> selectedRow(QRgb fill, int rowTop = -1)
{
    return [fill, rowTop](const QImage &frame) {
        int filled = 0, top = -1;
        for (int y = kListTop; y < kListBottom; ++y) {
            if ((frame.pixel(kSelectionColumn, y) & 0xffffff) == (fill & 0xffffff)) {
                ++filled;
                top = top < 0 ? y : top;
            }
        }
        return filled >= 40 && filled <= 75 && (rowTop < 0 || std::abs(top - rowTop) <= 3);
    };
}

// No white text on the light list outside the selected row: a row left by the focus shows
// its labels dark again.
bool noWhiteTextOutside(const QImage &frame, QRgb fill)
{
    for (int y = kListTop; y < kListBottom; ++y) {
        if ((frame.pixel(kSelectionColumn, y) & 0xffffff) == (fill & 0xffffff))
            continue;
        for (int x = 110; x < 650; ++x)
            if ((frame.pixel(x, y) & 0xffffff) == 0xffffff)
                return false;
    }
    return true;
}

constexpr QRgb kLightSelection = 0x1A73E8;
constexpr QRgb kDarkSelection = 0x3A6FD0;

// A road through the menus by keys as the control tool sends them.
class UiRoadTest : public UiProgramTest {
protected:
    // The daemon with the language, the light theme and more settings, then the program.
    void startOnRoad(const std::string &language, const std::string &settings = "")
    {
        startDaemon(std::string(kOverrides) + "config.UserInterface.Common Language " + language + "\n" +
                    "config.UserInterface.Common Theme Light\n" + settings);
        startQuillon();
        ASSERT_TRUE(waitStarted()) << log();
        ASSERT_TRUE(running(m_quillon));
    }
    // A key, its screen (when named) in the log, then the display once it changed.
    void press(int key, char text, const std::string &screen = "", const std::string &shot = "")
    {
        const QImage before = displayNow();
        const size_t seen = countOf(log(), "screen: " + screen + "\n");
        ASSERT_TRUE(controlKey(6, key, text));
        if (!screen.empty())
            ASSERT_TRUE(waitLog("screen: " + screen + "\n", 10000, seen + 1)) << log();
        if (getenv("QUILLON_TEST_FBDIR") && !shot.empty())
            EXPECT_TRUE(screenshotOfTheDisplay(shot, differsFrom(before))) << shot;
    }
    void digit(char d, const std::string &screen = "", const std::string &shot = "")
    {
        press(Qt::Key_0 + (d - '0'), d, screen, shot);
    }
    // Back, screen by screen, through screens in turn.
    void backThrough(std::initializer_list<std::string> screens)
    {
        for (const std::string &screen : screens)
            ASSERT_NO_FATAL_FAILURE(press(Qt::Key_Escape, 0, screen));
    }
    static bool inTree(const std::string &line)
    {
        return waitFor([&] { return readFile(ui_test::ConfigDaemon::treeFile()).find(line + "\n") != std::string::npos; },
                       5000);
    }
};

// The settings road of the display, as the control tool presses the keys: the idle
// screen's soft key opens the menu, digits and Down reach the settings, a check box and a
// chooser change their parameters in the daemon, Back goes home screen by screen.
TEST_F(UiRoadTest, SettingsRoadFromTheIdleScreen)
{
    ASSERT_NO_FATAL_FAILURE(startOnRoad("EN", "config.UserInterface.Common KeepMute false\n"));
    const bool display = getenv("QUILLON_TEST_FBDIR") != nullptr;
    auto tree = [&] { return readFile(ui_test::ConfigDaemon::treeFile()); };

    QImage before = displayNow();
    press(Qt::Key_F1, 0, "Menu");
    if (display)
        // The menu's first row (just above the header) is selected.
        EXPECT_TRUE(screenshotOfTheDisplay("settings-road-menu", [&](const QImage &frame) {
            return frame != before && selectedRow(kLightSelection, 368)(frame);
        }));
    press(Qt::Key_6, '6', "Settings");
    press(Qt::Key_2, '2', "Settings.Audio");
    // The fifth row is the keep-mute check box: its digit toggles it at once.
    before = displayNow();
    press(Qt::Key_5, '5', "");
    EXPECT_TRUE(waitFor([&] { return tree().find("config.UserInterface.Common KeepMute true\n") != std::string::npos; },
                        5000))
        << log();
    if (display)
        EXPECT_TRUE(screenshotOfTheDisplay("settings-road-check-box", differsFrom(before)));
    press(Qt::Key_Escape, 0, "Settings");

    // The theme chooser (row 5, three below the audio row): Down to it, Right steps, the
    // fourth soft key saves.
    for (int i = 0; i < 3; ++i)
        press(Qt::Key_Down, 0, "");
    before = displayNow();
    press(Qt::Key_Right, 0, "");
    ASSERT_TRUE(waitLog("Key Press: Right")) << log();
    if (display)
        EXPECT_TRUE(screenshotOfTheDisplay("settings-road-chooser", [&](const QImage &frame) {
            return frame != before && selectedRow(kLightSelection)(frame) && noWhiteTextOutside(frame, kLightSelection);
        }));
    press(Qt::Key_F4, 0, "");
    EXPECT_TRUE(waitFor([&] { return tree().find("config.UserInterface.Common Theme Dark\n") != std::string::npos; }, 5000))
        << log();
    EXPECT_TRUE(waitLog("Node: config.UserInterface.Common; Param: Theme")) << log();
    if (display)
        EXPECT_TRUE(screenshotOfTheDisplay("settings-road-dark", [&](const QImage &frame) {
            return barsAre(true)(frame) && selectedRow(kDarkSelection)(frame);
        }));

    press(Qt::Key_Up, 0, "");
    press(Qt::Key_Escape, 0, "Menu");
    press(Qt::Key_Escape, 0, "RootState");
    stopQuillon();
}

// The status screens and a number input on the live display, as the control tool presses the
// keys: the phone's status reads the Information table, the account's status shows its row of
// the Accounts table and counts its registration's expiry down every second, and a forward
// number typed on its input screen is stored by the Save key.
TEST_F(UiRoadTest, StatusScreensAndANumberInputOnTheRoad)
{
    struct sysinfo info {};
    ASSERT_EQ(0, sysinfo(&info));
    // As the SIP program writes a registration: the expiry in seconds of uptime.
    ui_test::sqlOn("/var/lib/databases/monitoring.db",
                   "UPDATE Accounts SET name = 'Line 1', number = '1001', registration = 'done', expires = " +
                       std::to_string(info.uptime + 3600) + " WHERE account_id = 1;");
    ASSERT_NO_FATAL_FAILURE(startOnRoad("EN"));
    const bool display = getenv("QUILLON_TEST_FBDIR") != nullptr;

    press(Qt::Key_F1, 0, "Menu");
    press(Qt::Key_5, '5', "Status");
    press(Qt::Key_1, '1', "Status.Phone", "status-road-phone");
    EXPECT_NE(std::string::npos, log().find("SQLite: SELECT \"ActiveImageVersion\" FROM \"Information\"")) << log();
    press(Qt::Key_Escape, 0, "Status");
    press(Qt::Key_2, '2', "Status.Accounts");
    press(Qt::Key_1, '1', "Status.Accounts.Account1", "status-road-account");
    // The expiry counts down: the display changes by itself within a few seconds.
    if (display) {
        const QImage shown = displayNow();
        EXPECT_TRUE(screenshotOfTheDisplay("status-road-account-a-second-later", differsFrom(shown)))
            << "the expiry did not count down";
    }
    press(Qt::Key_Escape, 0, "Status.Accounts");
    press(Qt::Key_Escape, 0, "Status");
    press(Qt::Key_Escape, 0, "Menu");

    // The forward number of account 1: typed, one digit erased, typed again, saved.
    press(Qt::Key_4, '4', "Services");
    press(Qt::Key_1, '1', "Services.Account1");
    press(Qt::Key_4, '4', "Services.Account1.CFUNumber", "input-road-number-empty");
    for (char digit : {'2', '0', '7'})
        press(Qt::Key_0 + (digit - '0'), digit, "");
    press(Qt::Key_F2, 0, "");
    press(Qt::Key_5, '5', "", "input-road-number");
    press(Qt::Key_F4, 0, "Services.Account1");
    EXPECT_TRUE(waitFor(
        [&] {
            return readFile(ui_test::ConfigDaemon::treeFile())
                       .find("config.VoIP.Accounts.Account1.SupplementaryServices.CFU Number 205\n") != std::string::npos;
        },
        5000))
        << log();
    press(Qt::Key_Escape, 0, "Services");
    press(Qt::Key_Escape, 0, "Menu");
    press(Qt::Key_Escape, 0, "RootState");
    stopQuillon();
}

// The system settings behind the access check, with a PIN asked first.
class UiSystemSettingsTest : public UiRoadTest {
protected:
    static constexpr const char *kAccount = "Settings.System.Accounts.Account1";
    struct Layout {
        const char *name;  // also the screenshot's
        const char *keys;  // the digits typed in it
    };

    void start(const std::string &language)
    {
        const std::string pin = ui_test::encryptedSecret("2468");
        ASSERT_FALSE(pin.empty());
        // A long multi-tap time: each key is a separate frame-tool run, slow under load.
        ASSERT_NO_FATAL_FAILURE(startOnRoad(language, "config.UserInterface.Buttons.Common DigitTimeout 10000\n"
                                                      "config.System.Access.Menu Password true\n"
                                                      "config.System.PIN Code " + pin + "\n"
                                                      "config.VoIP.Accounts.Account1.Common Name Old\n"
                                                      "config.VoIP.Accounts.Account1.SIP.Common AuthPassword old-secret\n"));
    }
    // From the idle screen through the PIN to the first account's settings.
    void openAccount()
    {
        press(Qt::Key_F1, 0, "Menu");
        digit('6', "Settings");
        digit('8', "Settings.CheckAccess");
        for (char d : std::string("2468"))
            digit(d);
        press(Qt::Key_F4, 0, "Settings.System");
        digit('1', "Settings.System.Accounts");
        digit('1', kAccount);
    }
    // The account's name erased, then typed in each layout in turn, the layout key between
    // them (it ends an open letter), and saved.
    void typeName(const std::vector<Layout> &layouts, const std::string &shots)
    {
        digit('2', std::string(kAccount) + ".Name", shots + "-stored");
        for (int i = 0; i < 3; ++i)
            press(Qt::Key_F2, 0);
        for (const Layout &layout : layouts) {
            SCOPED_TRACE(layout.name);
            for (const char *k = layout.keys; *k; ++k)
                digit(*k, "", k[1] ? "" : shots + "-" + layout.name);
            press(Qt::Key_F3, 0);
        }
        press(Qt::Key_F4, 0, kAccount);
    }
};

// A name typed by multi-tap through every layout and a password are stored (the password
// encrypted), and the reboot question runs its command by argument vector, showing the error
// box when it fails.
TEST_F(UiSystemSettingsTest, TypedNameAndPasswordAreStoredAndTheRebootQuestionRunsItsCommand)
{
    ASSERT_NO_FATAL_FAILURE(start("EN"));
    ASSERT_NO_FATAL_FAILURE(openAccount());
    ASSERT_NO_FATAL_FAILURE(
        typeName({{"Abc", "44"}, {"abc", "444"}, {"ABC", "555"}, {"123", "7"}}, "input-road-text"));
    EXPECT_TRUE(inTree("config.VoIP.Accounts.Account1.Common Name HiL7")) << log();
    const std::string account = kAccount;
    const bool display = getenv("QUILLON_TEST_FBDIR") != nullptr;

    // The password: not shown, typed by multi-tap, stored encrypted.
    digit('5', account + ".AuthPassword", "input-road-password-empty");
    const std::string keys = "44333";
    for (size_t i = 0; i < keys.size(); ++i)
        digit(keys[i], "", i + 1 == keys.size() ? "input-road-password" : "");
    press(Qt::Key_F4, 0, account);
    std::string sealed;
    EXPECT_TRUE(waitFor(
        [&] {
            const std::string tree = readFile(ui_test::ConfigDaemon::treeFile());
            const std::string key = "config.VoIP.Accounts.Account1.SIP.Common AuthPassword ";
            const size_t at = tree.find(key);
            sealed = at == std::string::npos ? "" : tree.substr(at + key.size(), tree.find('\n', at) - at - key.size());
            return !sealed.empty() && sealed != "old-secret";
        },
        5000))
        << log();
    std::vector<char> buffer(sealed.begin(), sealed.end());
    buffer.resize(1024, '\0');
    ASSERT_EQ(0, decryptConfigurationParameter(1, buffer.data(), buffer.size())) << sealed;
    EXPECT_EQ("Hf", std::string(buffer.data()));
    // The other text inputs as they open with their stored values.
    digit('3', account + ".Number", "input-road-latin-and-digits");
    press(Qt::Key_Escape, 0, account);
    digit('6', account + ".ProxyServer", "input-road-domain-name");
    backThrough({account, "Settings.System.Accounts", "Settings.System"});
    digit('3', "Settings.System.Phonebooks");
    digit('2', "Settings.System.Phonebooks.LDAPServer", "input-road-ip");
    backThrough({"Settings.System.Phonebooks", "Settings.System"});

    // The reboot question: Yes runs the stand-in by argument vector and leaves; a failing
    // run shows the error box and keeps the question.
    const std::string rebootLog = rootPath("/tmp/reboot.log");
    unlink(rebootLog.c_str());
    unlink(rootPath("/tmp/reboot.exit").c_str());
    digit('5', "Settings.System.Reboot", "question-road-reboot");
    press(Qt::Key_F4, 0, "Settings.System");
    EXPECT_EQ("[]\n", readFile(rebootLog));
    writeFile(rootPath("/tmp/reboot.exit"), "1\n");
    digit('5', "Settings.System.Reboot");
    const QImage question = displayNow();
    const std::string shown = "Show screen: Settings.System.Reboot\n";
    const size_t shownBefore = phone_test::countOf(log(), shown);
    press(Qt::Key_F4, 0);
    ASSERT_TRUE(waitLog("Command \"reboot\" failed: exit status 1")) << log();
    if (display)
        EXPECT_TRUE(screenshotOfTheDisplay("question-road-reboot-failed", differsFrom(question)));
    EXPECT_EQ("[]\n[]\n", readFile(rebootLog));
    ASSERT_TRUE(waitLog(shown, 10000, shownBefore + 1)) << "the question again after the error box\n" << log();
    backThrough({"Settings.System", "Settings", "Menu", "RootState"});
    EXPECT_EQ(std::string::npos, log().find("2468")) << "the PIN is never logged";
    stopQuillon();
}

// In Russian the name steps through the three Cyrillic layouts, digits and the three Latin
// ones; the name is stored as UTF-8 and shown again as typed.
TEST_F(UiSystemSettingsTest, RussianNameIsTypedThroughEveryLayoutAndStoredAsUtf8)
{
    ASSERT_NO_FATAL_FAILURE(start("RU"));
    ASSERT_NO_FATAL_FAILURE(openAccount());
    ASSERT_NO_FATAL_FAILURE(typeName({{"cyrillic-first-upper", "22"},
                                      {"cyrillic-lower", "33"},
                                      {"cyrillic-upper", "44"},
                                      {"digits", "8"},
                                      {"latin-first-upper", "55"},
                                      {"latin-lower", "6"},
                                      {"latin-upper", "999"}},
                                     "input-road-text-ru"));
    EXPECT_TRUE(inTree("config.VoIP.Accounts.Account1.Common Name \xD0\x91\xD0\xB5\xD0\x99"
                       "8kmY"))
        << log();
    press(Qt::Key_2, '2', std::string(kAccount) + ".Name", "input-road-text-ru-shown-again");
    backThrough({kAccount, "Settings.System.Accounts", "Settings.System", "Settings", "Menu", "RootState"});
    stopQuillon();
}

// A manual time saved after the daemon switched the clock to NTP is refused with the error
// box, not left as if saved: the time input was opened while the mode was still manual.
TEST_F(UiRoadTest, ManualTimeIsRefusedOnceTheClockFollowsNtp)
{
    ASSERT_NO_FATAL_FAILURE(startOnRoad("EN", "config.System.Time.Common Mode Manual\n"));
    const bool display = getenv("QUILLON_TEST_FBDIR") != nullptr;
    press(Qt::Key_F1, 0, "Menu");
    press(Qt::Key_6, '6', "Settings");
    press(Qt::Key_3, '3', "DateTime");
    press(Qt::Key_2, '2', "DateTime.ManualSetting");
    QImage before = displayNow();
    press(Qt::Key_2, '2', "DateTime.ManualSetting.Date");
    // It opens on today's date, a valid one: no field framed in the warning red.
    auto noRedFrame = [](const QImage &frame) {
        for (int y = 200; y < 280; ++y)
            for (int x = 60; x < 760; ++x)
                if (qRed(frame.pixel(x, y)) > 180 && qGreen(frame.pixel(x, y)) < 90 && qBlue(frame.pixel(x, y)) < 90)
                    return false;
        return true;
    };
    if (display)
        EXPECT_TRUE(screenshotOfTheDisplay("input-road-date", [&](const QImage &frame) {
            return frame != before && noRedFrame(frame);
        }));
    press(Qt::Key_Escape, 0, "DateTime.ManualSetting");
    // The input's white line across the middle tells it from the list and the error box (the
    // cursor's blinking alone changes the display too).
    auto inputShown = [](const QImage &frame) { return frame.pixel(100, 390) == qRgb(255, 255, 255); };
    before = displayNow();
    press(Qt::Key_1, '1', "DateTime.ManualSetting.Time");
    if (display)
        EXPECT_TRUE(screenshotOfTheDisplay("input-road-time", [&](const QImage &frame) {
            return frame != before && inputShown(frame);
        }));

    ASSERT_NO_FATAL_FAILURE(joinBus(MODULE_CLI, "/var/run/cli.sock"));
    ASSERT_TRUE(ui_test::configRequest(eSetAndSave, {{"config.System.Time.Common", "Mode", "NTP"}}));
    ASSERT_TRUE(waitLog("Param: Mode")) << log();
    before = displayNow();
    press(Qt::Key_F4, 0);
    ASSERT_TRUE(waitLog("Ignore. Current mode is NTP.")) << log();
    if (display)
        EXPECT_TRUE(screenshotOfTheDisplay("input-road-time-ntp-refused",
                                           [&](const QImage &frame) { return !inputShown(frame); }));
    EXPECT_EQ("", readFile(rootPath("/tmp/date.log"))) << "the clock was set";
    // The box goes by itself and leaves the input open.
    ASSERT_TRUE(waitLog("Show screen: DateTime.ManualSetting.Time\n")) << log();
    backThrough({"DateTime.ManualSetting", "DateTime", "Settings", "Menu", "RootState"});
    stopQuillon();
}

// The reboot box painted on the live display before the program ends on SIGTERM, from the
// idle screen and from the upgrade box, several rounds. The window's last picture is kept
// by the display server past the exit, so it is read afterwards instead of raced.
TEST_F(UiProgramTest, SigTermLeavesTheRebootBoxOnTheDisplay)
{
    const char *display = getenv("DISPLAY");
    if (!getenv("QUILLON_TEST_FBDIR") || !display)
        GTEST_SKIP() << "needs Xvfb";
    KeptWindow kept(display);
    ASSERT_TRUE(kept.ok());
    // A message box (the light body of the theme in use, not the idle picture) with its text
    // across the middle; the text band tells one box from another.
    auto isMessageBox = [](const QImage &frame) {
        if (frame.size() != QSize(800, 480) || qGray(frame.pixel(20, 240)) < 150)
            return false;
        int ink = 0;
        for (int y = 215; y < 265; ++y)
            for (int x = 40; x < 760; ++x)
                ink += qGray(frame.pixel(x, y)) < 60;
        return ink > 100;
    };
    auto textBand = [](const QImage &frame) { return frame.copy(0, 200, 800, 80); };

    startDaemon();
    const bool fromUpgrade[] = {false, true, false, true};
    for (size_t round = 0; round < sizeof fromUpgrade / sizeof fromUpgrade[0]; ++round) {
        const std::string name = std::string(fromUpgrade[round] ? "upgrade" : "idle") + "-" + std::to_string(round);
        SCOPED_TRACE(name);
        startQuillon();
        ASSERT_TRUE(waitLog("Started", kStartMs, round + 1)) << log();
        ASSERT_TRUE(running(m_quillon));
        // The idle picture drawn, then held.
        ASSERT_TRUE(waitFor([&] { return kept.hold(800, 480) && !kept.image().isNull() && !isMessageBox(kept.image()); },
                            15000));
        ASSERT_TRUE(waitFor([&] { return qGray(kept.image().pixel(400, 240)) > 0; }, 15000));
        if (fromUpgrade[round]) {
            ChildProcess tool;
            ASSERT_TRUE(tool.start({buildPath("tools/tolliver")}, rootPath("/var/log/tolliver.out")));
            EXPECT_EQ(0, tool.exitCode(10000)) << tool.output();
            ASSERT_TRUE(waitLog("Enter to screen: UpgradeFW", 10000, round / 2 + 1)) << log();
            ASSERT_TRUE(waitFor([&] { return isMessageBox(kept.image()); }, 10000)) << "the upgrade box was not drawn";
            if (round == 1)
                EXPECT_TRUE(kept.image().save(QString::fromStdString(artifactDir("ui") + "/upgrade-box.png")));
        }
        const QImage before = kept.image();
        m_quillon.signal(SIGTERM);
        ASSERT_EQ(0, m_quillon.exitCode(10000)) << log();
        const QImage last = kept.image();
        EXPECT_TRUE(last.save(QString::fromStdString(artifactDir("ui") + "/sigterm-reboot-box-from-" + name + ".png")));
        EXPECT_TRUE(isMessageBox(last) && textBand(last) != textBand(before)) << "the last picture is not the reboot box";
    }
}

// The zone that an earlier run set (the run root's /etc/localtime, as timedatectl leaves it)
// is the program's from its start, also with the time set by hand, where no zone is applied;
// a zone set anew is followed at once.
TEST_F(UiProgramTest, TheSystemZoneIsTheProgramsFromItsStartAndAfterAChange)
{
    ChildProcess earlier;
    ASSERT_TRUE(earlier.start({sourcePath("sim/bin/timedatectl"), "set-timezone", "Europe/Moscow"}, ""));
    ASSERT_EQ(0, earlier.exitCode(10000));
    startDaemon(std::string(kOverrides) + "config.System.Time.Common Mode Manual\n");
    startQuillon();
    ASSERT_TRUE(waitStarted()) << log();
    EXPECT_NE(std::string::npos, log().find("Local time: UTC+03:00")) << log();

    ASSERT_NO_FATAL_FAILURE(joinBus(MODULE_CLI, "/var/run/cli.sock"));
    ASSERT_TRUE(ui_test::configRequest(eSetAndSave, {{"config.System.Time.Common", "Mode", "NTP"},
                                                     {"config.System.Time.NTP", "Priority", "Config"},
                                                     {"config.System.Time.NTP", "Timezone", "Asia/Tokyo"}}));
    EXPECT_TRUE(waitLog("Local time: UTC+09:00")) << log();
    ModulePeerStop();
    stopQuillon();
}

}  // namespace
