// The real quillon with expansion modules: the module simulator runs in this process at the
// far end of the run root's /dev/ttyS11, beside the real broker, sim-configd and sim-netd,
// the frame tool as the `control` tool and a bus client in the SIP program's slot.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <phone/parley.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "UiBus.h"
#include "UiTestSupport.h"
#include "simulator.h"
#include "testing/BusRecorder.h"
#include "testing/ChildProcess.h"
#include "testing/Deadline.h"
#include "testing/Files.h"

using namespace phone_test;

namespace {

const char kOverrides[] = "config.Trace.Quillon Debug true\nconfig.Trace.Quillon Console true\n";

std::string row(int address, const char *column = "state")
{
    std::string out;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(rootPath("/var/lib/databases/monitoring_console.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);  // the program may be writing the file
        sqlite3_stmt *st = nullptr;
        const std::string sql = std::string("SELECT ") + column + " FROM Consoles WHERE id = ?;";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_int(st, 1, address);
            if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
                out = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

bool rowsBecome(int first, int last, const std::string &state, int timeoutMs)
{
    return waitFor(
        [&] {
            for (int a = first; a <= last; a++)
                if (row(a) != state)
                    return false;
            return true;
        },
        timeoutMs, 100);
}

// The pids of the processes whose argument vector holds arg.
std::vector<std::string> processesWith(const std::string &arg)
{
    std::vector<std::string> pids;
    DIR *proc = opendir("/proc");
    while (dirent *entry = proc ? readdir(proc) : nullptr) {
        const std::string pid = entry->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string cmdline = readFile("/proc/" + pid + "/cmdline");
        if (cmdline.find(std::string(1, '\0') + arg + std::string(1, '\0')) != std::string::npos)
            pids.push_back(pid);
    }
    if (proc)
        closedir(proc);
    return pids;
}


class ConsoleProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ui_test::layOutRunRoot());
        // Rows left by an earlier case of this process would pass for the program's own.
        ui_test::sqlOn("/var/lib/databases/monitoring_console.db",
                       "UPDATE Consoles SET state = 'Does not connected', serial_nmb = '';");
        ASSERT_TRUE(m_broker.start());
        ASSERT_TRUE(m_netd.start());
        ASSERT_TRUE(m_configd.start(ui_test::configTree(kOverrides)));
        ASSERT_TRUE(m_voip.start(rootPath("/var/run/voip.sock")));
        m_sim = std::make_unique<consolesim::Simulator>(RunRoot::shared().path(), 3);
        ASSERT_TRUE(m_sim->ok());
        const char *path = getenv("PATH");
        ASSERT_TRUE(m_quillon.start({buildPath("ui/quillon")}, rootPath("/var/log/quillon.out"),
                                    {"PATH=" + phone_test::sourcePath("sim/bin") + ":" + (path ? path : "/usr/bin:/bin")}));
        ASSERT_TRUE(m_quillon.waitOutput("Started", phone_test::kProgramStartMs)) << log();
    }
    void TearDown() override
    {
        if (m_peer)
            ModulePeerStop();
    }
    std::string log() const { return m_quillon.output(); }
    bool waitLog(const std::string &text, int timeoutMs = 10000) { return m_quillon.waitOutput(text, timeoutMs); }

    // The frame tool as the `control` tool: a console request (section 1) and, with wait,
    // the answer it printed.
    std::string control(int action, int address, const std::string &text = "", bool wait = false)
    {
        std::vector<std::string> argv{buildPath("sim/frametool/frametool"), "--as", "control", "--to", "phone", "--cmd",
                                      "122", "--u8", "0", "--u8", "0", "--u8", "0", "--i32", "1", "--u8",
                                      std::to_string(action), "--u8", std::to_string(address), "--u8",
                                      std::to_string(text.size())};
        if (!text.empty())
            argv.insert(argv.end(), {"--fixed", std::to_string(text.size() + 1) + ":" + text});
        if (wait)
            argv.insert(argv.end(), {"--wait", "1"});
        ChildProcess tool;
        const std::string out = rootPath("/var/log/frametool.out");
        EXPECT_TRUE(tool.start(argv, out));
        EXPECT_EQ(0, tool.exitCode(15000)) << tool.output();
        return tool.output();
    }
    void setConfig(const char *node, const char *param, const char *value)
    {
        if (!m_peer) {
            ASSERT_EQ(0, InitLibParams(MODULE_CLI, nullptr, 0, "/var/run/cli.sock"));
            ASSERT_EQ(0, ModulePeerStart());
            ASSERT_EQ(0, ModulePeerWaitReady(5000));
            m_peer = true;
        }
        ASSERT_TRUE(ui_test::configRequest(eSetAndSave, {{node, param, value}}));
    }
    void setDisplay(const char *param, const char *value) { setConfig("config.Console.Console1.Display", param, value); }
    // Waits until module's state satisfies cond.
    template <typename F>
    bool moduleBecomes(int address, F cond, int timeoutMs = 20000)
    {
        return waitFor([&] { return cond(m_sim->module(address)); }, timeoutMs, 50);
    }
    static std::string controlLog() { return readFile(rootPath("/tmp/control.log")); }
    void stopQuillon()
    {
        m_quillon.signal(SIGTERM);
        EXPECT_EQ(0, m_quillon.exitCode(30000)) << log();
    }

    BrokerProcess m_broker;
    ui_test::ConfigDaemon m_configd;
    ui_test::NetworkDaemon m_netd;
    BusRecorder m_voip{MODULE_VOIP};  // the SIP program's slot
    std::unique_ptr<consolesim::Simulator> m_sim;
    ChildProcess m_quillon;
    bool m_peer = false;
};

}  // namespace

TEST_F(ConsoleProgramTest, ModulesComeUpAndAnswerTheControlTool)
{
    ASSERT_TRUE(rowsBecome(1, 3, "App runing", 60000)) << log();
    for (int address = 1; address <= 3; address++)
        EXPECT_EQ("KM400000" + std::string("0") + std::to_string(address), row(address, "serial_nmb")) << address;
    EXPECT_EQ("Does not connected", row(4));
    // Message 36 (eKeyPhone, kpeConsoleEvent): six rows reset at start, then once per
    // configured module.
    const std::vector<uint8_t> consoleEvent{80, 18, 0, 0, 0};
    auto told = [&] {
        const auto sent = m_voip.payloads(80);
        return std::count(sent.begin(), sent.end(), consoleEvent);
    };
    EXPECT_TRUE(waitFor([&] { return told() >= 9; }, 10000)) << told();

    control(0, 1, "hello");
    EXPECT_TRUE(waitLog("Echo: hello")) << log();
    const consolesim::Bytes echoed = m_sim->lastValue(1, 0, 3);
    EXPECT_EQ("hello", std::string(echoed.begin(), echoed.end()));
    control(1, 1);
    EXPECT_TRUE(waitLog("Received from the phone their packets without CRC errors:"));
    EXPECT_TRUE(waitLog("Total transit bytes sent to consoles:"));

    // Image requests are answered: 0 for a running module, 1 for an absent one and for a
    // path that is not an absolute device path.
    EXPECT_NE(std::string::npos, control(2, 1, "/usr/images/console/a.png", true).find("hex=7a000000010000000201010000"))
        << log();
    EXPECT_NE(std::string::npos, control(2, 5, "/usr/images/console/a.png", true).find("hex=7a000000010000000205010100"));
    EXPECT_NE(std::string::npos, control(2, 1, "a.png", true).find("hex=7a000000010000000201010100"));
    EXPECT_NE(std::string::npos, control(2, 1, "/usr/images/../../etc/passwd", true).find("hex=7a000000010000000201010100"));
    EXPECT_TRUE(waitLog("[Console 1] image path refused: /usr/images/../../etc/passwd"));

    // Display settings reach the `control` tool as one plain file-name argument; a value that
    // is no plain file name starts nothing. One at a time: the notice names only the setting.
    setDisplay("Background", "a/b.png");
    EXPECT_TRUE(waitLog("[Console 1] Background refused: not a plain file name"));
    setDisplay("ScreenSaver", "-x.png");
    EXPECT_TRUE(waitLog("[Console 1] ScreenSaver refused: not a plain file name"));
    setDisplay("Background", "");
    EXPECT_TRUE(waitFor([] { return controlLog().find("[\"image\", \"set\", \"console\", \"1\", \"background\", "
                                                       "\"console_default.png\"]") != std::string::npos; },
                        10000))
        << controlLog();
    setDisplay("ScreenSaver", "night sky.png");
    EXPECT_TRUE(waitFor([] { return controlLog().find("[\"image\", \"set\", \"console\", \"1\", \"screensaver\", "
                                                       "\"night sky.png\"]") != std::string::npos; },
                        10000))
        << controlLog();
    EXPECT_EQ(std::string::npos, controlLog().find("a/b.png"));
    EXPECT_EQ(std::string::npos, controlLog().find("-x.png"));
    stopQuillon();
}

TEST_F(ConsoleProgramTest, UnpluggedModulesAndPowerNoticesReachTheProgram)
{
    ASSERT_TRUE(rowsBecome(1, 3, "App runing", 60000)) << log();
    m_sim->unplug(2);
    // Two unanswered information requests 10 s apart, then the next sweep.
    EXPECT_TRUE(rowsBecome(2, 3, "Does not connected", 40000)) << log();
    EXPECT_EQ("App runing", row(1));

    ASSERT_TRUE(m_sim->power(false));
    EXPECT_TRUE(waitLog("Console power down!"));
    ASSERT_TRUE(m_sim->power(true));
    EXPECT_TRUE(waitLog("Console power UP!"));
    stopQuillon();
}

// What a configured module shows and does: its settings, pictures, icons and key records
// reach the simulator; a Call key set through sim-configd is pressed on the module and the
// call goes to the SIP program's slot; a Transparency change, a module log record and a
// background chosen through the configuration (the `control` tool's answer included) reach
// their ends.
TEST_F(ConsoleProgramTest, ConfiguredModulesShowTheirKeysAndActLikeThePhonesOwnKeys)
{
    ASSERT_TRUE(rowsBecome(1, 3, "App runing", 60000)) << log();
    for (int address = 1; address <= 3; address++) {
        SCOPED_TRACE(address);
        ASSERT_TRUE(moduleBecomes(address, [](const consolesim::ModuleState &m) {
            return m.screensaverBlock.size() == 87 && m.keys.size() == 66;
        })) << log();
        const consolesim::ModuleState m = m_sim->module(address);
        EXPECT_GT(m.brightness, 0);
        EXPECT_EQ(80, m.transparency);
        EXPECT_EQ((std::vector<int>{0, 64, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15}), m.imageStarts);
    }
    const consolesim::Bytes background = m_sim->receivedFile(1, "image-0");
    EXPECT_EQ(readFile(rootPath("/usr/images/console/console_default.png")), std::string(background.begin(), background.end()));

    setConfig("config.Console.Console1.Buttons.F3.Page2", "Params", "Account=1,Number=201,Label=Reception");
    setConfig("config.Console.Console1.Buttons.F3.Page2", "Function", "Call");
    ASSERT_TRUE(moduleBecomes(1, [](const consolesim::ModuleState &m) {
        auto key = m.keys.find(24);
        return key != m.keys.end() && key->second.label == "Reception";
    })) << log();
    ASSERT_TRUE(m_sim->control("press 1 24"));
    auto called = [&] {
        for (const auto &p : m_voip.payloads(80))
            if (p.size() == 10 && p[1] == 7)
                return true;
        return false;
    };
    EXPECT_TRUE(waitFor(called, 10000)) << log();

    setDisplay("Transparency", "55");
    EXPECT_TRUE(moduleBecomes(1, [](const consolesim::ModuleState &m) { return m.transparency == 55; })) << log();

    ASSERT_TRUE(m_sim->control("log 2 86 1234 0xDEADBEEF s:2.2.0"));
    EXPECT_TRUE(waitLog("[Console 2] [INFO ] saved to flash new FW:")) << log();
    EXPECT_TRUE(waitLog("CRC 0xDEADBEEF")) << log();

    // A background through the configuration: the manager runs the `control` tool, whose
    // answer (played by the frame tool) makes the console load the picture.
    setDisplay("Background", "slate.png");
    EXPECT_TRUE(waitFor([] { return controlLog().find("\"background\", \"slate.png\"]") != std::string::npos; }, 10000))
        << controlLog();
    EXPECT_NE(std::string::npos, control(2, 1, "/usr/images/console/slate.png", true).find("hex=7a000000010000000201010000"));
    const std::string slate = readFile(rootPath("/usr/images/console/slate.png"));
    EXPECT_TRUE(waitFor(
        [&] {
            const consolesim::Bytes sent = m_sim->receivedFile(1, "image-0");
            return std::string(sent.begin(), sent.end()) == slate;
        },
        10000))
        << log();
    stopQuillon();
}

// A module's BLF key follows its line as the SIP program reports it, the phone's backlight
// reaches every module, and a module exchanged for one with older firmware is brought up to
// the image the phone carries.
TEST_F(ConsoleProgramTest, BlfLinesBacklightAndOlderFirmwareReachTheModules)
{
    const std::vector<int> line = ui_test::voipRows({"blf", "0", "301"});
    ASSERT_EQ(1u, line.size());
    ASSERT_TRUE(rowsBecome(1, 3, "App runing", 60000)) << log();
    ASSERT_TRUE(moduleBecomes(1, [](const consolesim::ModuleState &m) { return m.keys.size() == 66; })) << log();
    setConfig("config.Console.Console1.Buttons.F4.Page1", "Params", "Account=1,Number=301,Label=Anna");
    setConfig("config.Console.Console1.Buttons.F4.Page1", "Function", "BLF");
    ASSERT_TRUE(moduleBecomes(1, [](const consolesim::ModuleState &m) {
        auto key = m.keys.find(3);
        return key != m.keys.end() && key->second.label == "Anna";
    })) << log();

    // The line rings (early), then talks (confirmed): red blinking, then red steady.
    const struct {
        uint8_t state, substate;
        bool blinking;
    } steps[] = {{2, 2, true}, {1, 5, false}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.blinking);
        std::vector<uint8_t> batch{120, 0, 1, 0};
        const int32_t id = line[0];
        const uint8_t *b = reinterpret_cast<const uint8_t *>(&id);
        batch.insert(batch.end(), b, b + 4);
        batch.push_back(step.state);
        batch.push_back(step.substate);
        ASSERT_TRUE(m_voip.send(MODULE_PHONE, batch));
        // Bits 6-7 the colour (01 red), bits 0-5 the mode + 1 (2 steady, more blinking).
        EXPECT_TRUE(moduleBecomes(1, [&](const consolesim::ModuleState &m) {
            const int led = m.keys.at(3).led;
            return (led & 0xC0) == 0x40 && ((led & 0x3F) > 2) == step.blinking;
        })) << m_sim->module(1).keys.at(3).led;
    }
    EXPECT_GE((m_sim->module(1).counts[{2, 3}]), 2) << "state requests, not whole keys";

    setConfig("config.UserInterface.Display.Backlight", "BrightnessActive", "70");
    for (int address = 1; address <= 3; address++)
        EXPECT_TRUE(moduleBecomes(address, [](const consolesim::ModuleState &m) { return m.brightness == 70; })) << address;

    // Module 3 is exchanged for a first-revision module with older firmware.
    RunRoot::shared().make("/usr/share/zd-km40");
    const consolesim::Bytes image = consolesim::Simulator::makeImage(true, 0, "2.2.0");
    writeFile(rootPath("/usr/share/zd-km40/zd-km40.fw"), std::string(image.begin(), image.end()));
    m_sim->setVersions(3, "2.1.7", "BL 1.4");
    m_sim->setSerial(3, "KR31000003");
    EXPECT_TRUE(moduleBecomes(3, [](const consolesim::ModuleState &m) { return m.software == "2.2.0" && m.state == 1; },
                              60000))
        << log();
    EXPECT_EQ(image, m_sim->receivedFile(3, "firmware"));
    EXPECT_TRUE(waitFor([] { return row(3, "software_ver") == "2.2.0" && row(3) == "App runing"; }, 30000)) << log();
    stopQuillon();
}

// Modules that stop answering while the scanner waits for one of them: SIGTERM still ends the
// program within run.sh's 5 s, since the stop releases the request instead of waiting out its
// time-out and retry.
TEST_F(ConsoleProgramTest, SilentModulesDoNotHoldTheStop)
{
    ASSERT_TRUE(rowsBecome(1, 3, "App runing", 60000)) << log();
    const std::regex infoRequest("Send TLV to console 1, NUM: [0-9]+, CMD: 0x0, OP 0x1\\b");
    auto infoRequests = [&] {
        const std::string out = log();
        return std::distance(std::sregex_iterator(out.begin(), out.end(), infoRequest), std::sregex_iterator());
    };
    for (int address = 1; address <= 3; address++)
        m_sim->unplug(address);
    const auto before = infoRequests();
    // The next sweep's request to module 1 goes unanswered: the scanner waits inside it.
    ASSERT_TRUE(waitFor([&] { return infoRequests() > before; }, 10000)) << log();
    const auto start = std::chrono::steady_clock::now();
    m_quillon.signal(SIGTERM);
    EXPECT_EQ(0, m_quillon.exitCode(5000)) << log();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    RecordProperty("stop_ms", static_cast<int>(ms.count()));
    EXPECT_NE(std::string::npos, log().find("Quit program!"));
}

// A `control image set` still running when the program is told to stop (the tool may take its
// whole time limit) ends with the program: SIGTERM ends it within run.sh's 5 s and no tool it
// started runs on.
TEST_F(ConsoleProgramTest, StopEndsARunningImageCommand)
{
    ASSERT_TRUE(rowsBecome(1, 1, "App runing", 60000)) << log();
    // The stand-in waits while control.hold exists.
    struct Held {
        Held()
        {
            writeFile(rootPath("/tmp/control.exit"), "0\n");
            writeFile(rootPath("/tmp/control.hold"), "");
        }
        ~Held()
        {
            unlink(rootPath("/tmp/control.hold").c_str());
            unlink(rootPath("/tmp/control.exit").c_str());
        }
    } held;
    setDisplay("Background", "held-image.png");
    ASSERT_TRUE(waitFor([] { return controlLog().find("\"held-image.png\"") != std::string::npos; }, 10000))
        << controlLog();
    const std::vector<std::string> tools = processesWith("held-image.png");
    ASSERT_FALSE(tools.empty());
    m_quillon.signal(SIGTERM);
    EXPECT_EQ(0, m_quillon.exitCode(5000)) << log();
    for (const std::string &pid : tools) {
        const std::string stat = readFile("/proc/" + pid + "/stat");
        const size_t paren = stat.rfind(')');
        EXPECT_TRUE(stat.empty() || (paren != std::string::npos && stat.compare(paren + 2, 1, "Z") == 0))
            << "the tool " << pid << " outlived the program";
    }
}
