// The real quillon in a run root laid out from sim/, with the real broker and sim-configd:
// start-up order and threads, control requests from the frame tool, trace changes, the
// menu description's failures, command-line options, signals, and the display as Xvfb
// shows it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>

#include <QImage>

#include <phone/parley.h>

#include <chrono>
#include <set>
#include <thread>

#include "UiBus.h"
#include "UiTestSupport.h"
#include "testing/ChildProcess.h"
#include "testing/Screenshots.h"

using namespace phone_test;

namespace {

const char kOverrides[] = "config.Trace.Quillon Debug true\nconfig.Trace.Quillon Console true\n";

class UiProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ui_test::layOutRunRoot());
        ASSERT_TRUE(m_broker.start());
        ASSERT_TRUE(m_netd.start());
    }

    void startDaemon(const std::string &overrides = kOverrides) { ASSERT_TRUE(m_configd.start(ui_test::configTree(overrides))); }

    void startQuillon(const std::vector<std::string> &args = {})
    {
        std::vector<std::string> argv{buildPath("ui/quillon")};
        argv.insert(argv.end(), args.begin(), args.end());
        const char *path = getenv("PATH");
        ASSERT_TRUE(m_quillon.start(argv, rootPath("/var/log/quillon.out"),
                                    {"PATH=" + std::string(PHONE_SOURCE_DIR) + "/sim/bin:" + (path ? path : "/usr/bin:/bin")}));
    }

    bool waitLog(const std::string &text, int timeoutMs = 10000, size_t count = 1)
    {
        return m_quillon.waitOutput(text, timeoutMs, count);
    }
    std::string log() const { return m_quillon.output(); }

    // True once pid has a handler for sig (its SigCgt mask in /proc).
    static bool catches(pid_t pid, int sig)
    {
        std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
        size_t at = status.find("SigCgt:\t");
        if (at == std::string::npos)
            return false;
        unsigned long long mask = std::stoull(status.substr(at + 8, 16), nullptr, 16);
        return (mask >> (sig - 1)) & 1;
    }
    // Waits until the program runs its event loop with its signal handlers in place.
    static bool running(const ChildProcess &p)
    {
        return p.waitOutput("Parsing successful", 15000) &&
               waitFor([&] { return catches(p.pid(), SIGUSR1) && catches(p.pid(), SIGTERM); }, 10000);
    }

    std::set<std::string> threadNames()
    {
        std::set<std::string> names;
        std::string dir = "/proc/" + std::to_string(m_quillon.pid()) + "/task";
        if (DIR *d = opendir(dir.c_str())) {
            while (dirent *e = readdir(d)) {
                std::string comm = readFile(dir + "/" + e->d_name + "/comm");
                if (!comm.empty())
                    names.insert(comm.substr(0, comm.find('\n')));
            }
            closedir(d);
        }
        return names;
    }

    // The frame tool as the `control` tool (module 14) sends one request to the program.
    bool control(const std::vector<std::string> &fields)
    {
        std::vector<std::string> argv{buildPath("sim/frametool/frametool"), "--as", "control", "--to", "phone", "--cmd", "122"};
        argv.insert(argv.end(), fields.begin(), fields.end());
        ChildProcess tool;
        return tool.start(argv, rootPath("/var/log/frametool.out")) && tool.exitCode(10000) == 0;
    }

    BrokerProcess m_broker;
    ui_test::ConfigDaemon m_configd;
    ui_test::NetworkDaemon m_netd;
    ChildProcess m_quillon;
};

TEST_F(UiProgramTest, StartsInOrderShowsItsWindowAndEndsOnSigterm)
{
    startDaemon();
    startQuillon();
    ASSERT_TRUE(waitLog("Parsing successful")) << log();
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
    if (const char *fbdir = getenv("QUILLON_TEST_FBDIR")) {
        ASSERT_TRUE(running(m_quillon));
        // The server starts black; the window's paint shows up a moment after it is mapped.
        QImage frame;
        ASSERT_TRUE(waitFor([&] {
            return readXwd(std::string(fbdir) + "/Xvfb_screen0", &frame) && frame.pixel(400, 240) != qRgb(0, 0, 0);
        }, 5000));
        EXPECT_EQ(800, frame.width());
        EXPECT_EQ(480, frame.height());
        EXPECT_FALSE(saveFramebuffer(std::string(fbdir) + "/Xvfb_screen0", "ui", "quillon-display").empty());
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
    ASSERT_TRUE(waitLog("Parsing successful")) << log();
    ASSERT_TRUE(waitLog("Started")) << log();
    EXPECT_EQ(std::string::npos, log().find("MsgType:")) << "debug lines are off in the default tree";

    // A trace change written to the daemon applies at once.
    ASSERT_EQ(0, InitLibParams(MODULE_CLI, nullptr, 0, "/var/run/cli.sock"));
    ASSERT_EQ(0, ModulePeerStart());
    ASSERT_EQ(0, ModulePeerWaitReady(5000));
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
        {"missing key", missing, "parse(): expected \"root\", found \"rout\""},
        {"syntax error", good + "\n  - [unclosed\n", "Unknown error in yaml-cpp"},
    };
    startDaemon();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(menu, c.text);
        ChildProcess quillon;
        ASSERT_TRUE(quillon.start({buildPath("ui/quillon")}, rootPath("/var/log/quillon-bad.out"),
                                  {"PATH=" + std::string(PHONE_SOURCE_DIR) + "/sim/bin:/usr/bin:/bin"}));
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
                            {"PATH=" + std::string(PHONE_SOURCE_DIR) + "/sim/bin:/usr/bin:/bin"}));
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
                             {"PATH=" + std::string(PHONE_SOURCE_DIR) + "/sim/bin:/usr/bin:/bin"}));
    ASSERT_TRUE(running(second)) << second.output();
    second.signal(SIGSEGV);
    EXPECT_EQ(128 + SIGSEGV, second.exitCode(10000)) << second.output();
    EXPECT_NE(std::string::npos, second.output().find("[Quillon] Quit program!"));
}

TEST_F(UiProgramTest, ReachesADaemonThatStartsLater)
{
    startQuillon();
    ASSERT_TRUE(waitLog("Event Handler started")) << log();
    // The daemon comes two seconds after the program: the program asks again.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    startDaemon();
    ASSERT_TRUE(waitLog("Parsing successful", 20000)) << log();
    ASSERT_TRUE(running(m_quillon));
    m_quillon.signal(SIGTERM);
    EXPECT_EQ(0, m_quillon.exitCode(10000));
}

}  // namespace
