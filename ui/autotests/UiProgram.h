// The real quillon as a test runs it: a run root laid out from sim/, the real broker,
// sim-configd and sim-netd (the media engine and the SIP program where a case needs them),
// keys sent as the `control` tool sends them and the live display read from Xvfb's
// framebuffer. Shared by the program tests.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>

#include <QImage>

#include <phone/parley.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "UiBus.h"
#include "UiTestSupport.h"
#include "testing/ChildProcess.h"
#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/NotifySocket.h"
#include "testing/Screenshots.h"

namespace ui_test {

using namespace phone_test;

inline const char kOverrides[] = "config.Trace.Quillon Debug true\nconfig.Trace.Quillon Console true\n";

class UiProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ui_test::layOutRunRoot());
        ASSERT_TRUE(m_broker.start());
        ASSERT_TRUE(m_netd.start());
    }

    // The bus client of joinBus ends before the process does, also after an early assertion.
    ~UiProgramTest() override { ModulePeerStop(); }

    // This process on the bus in module's slot (socket: its run-root path) for the case.
    static void joinBus(uint8_t module, const char *socket)
    {
        ASSERT_EQ(0, InitLibParams(module, nullptr, 0, socket));
        ASSERT_EQ(0, ModulePeerStart());
        ASSERT_EQ(0, ModulePeerWaitReady(5000));
    }

    void startDaemon(const std::string &overrides = kOverrides) { ASSERT_TRUE(m_configd.start(ui_test::configTree(overrides))); }

    void startQuillon(const std::vector<std::string> &args = {}, const std::vector<std::string> &env = {})
    {
        std::vector<std::string> argv{buildPath("ui/quillon")};
        argv.insert(argv.end(), args.begin(), args.end());
        const char *path = getenv("PATH");
        std::vector<std::string> vars{"PATH=" + phone_test::sourcePath("sim/bin") + ":" + (path ? path : "/usr/bin:/bin")};
        vars.insert(vars.end(), env.begin(), env.end());
        ASSERT_TRUE(m_quillon.start(argv, rootPath("/var/log/quillon.out"), vars));
    }

    bool waitLog(const std::string &text, int timeoutMs = 10000, size_t count = 1)
    {
        return m_quillon.waitOutput(text, timeoutMs, count);
    }
    std::string log() const { return m_quillon.output(); }
    // The window's construction runs the control tool and timedatectl and waits for them; on a
    // loaded machine it was seen to take 9 s, so its end gets a wider bound than other lines.
    static constexpr int kStartMs = phone_test::kProgramStartMs;
    bool waitStarted() { return waitLog("Started", kStartMs); }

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
        return p.waitOutput("Parsing successful", kStartMs) &&
               waitFor([&] { return catches(p.pid(), SIGUSR1) && catches(p.pid(), SIGTERM); }, kStartMs);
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
    // The stand-in `control` creates its log before it writes the line: wait for the whole
    // content, not for the file.
    static bool controlLogBecomes(const std::string &expected)
    {
        return waitFor([&] { return readFile(rootPath("/tmp/control.log")) == expected; }, 5000);
    }
    // A key event of the control tool: type 6 press, 7 release; text the key's character.
    bool controlKey(int type, int key, char text)
    {
        return control({"--u8", "0", "--u8", "0", "--u8", "0", "--i32", "0", "--i32", std::to_string(type), "--i32",
                        std::to_string(key), "--u8", std::to_string(static_cast<unsigned char>(text))});
    }

    // A key pressed as the control tool sends it; when given, the log line it leads to
    // (counted from now) is awaited.
    void press(int key, char text = 0, const std::string &logged = "")
    {
        const size_t seen = logged.empty() ? 0 : countOf(log(), logged);
        ASSERT_TRUE(controlKey(6, key, text));
        if (!logged.empty()) {
            ASSERT_TRUE(waitLog(logged, 10000, seen + 1)) << log();
        }
    }
    // Whether the launcher gave the test a display (Xvfb) to read.
    static bool display() { return getenv("QUILLON_TEST_FBDIR") != nullptr; }

    // The live display, as the X server sends it, once the window has painted, saved as name.
    // False without Xvfb (the launcher gives the test one).
    // shown, when given, must hold for the frame too: a key's log line comes before the
    // display shows what it changed.
    static bool screenshotOfTheDisplay(const std::string &name, const std::function<bool(const QImage &)> &shown = {})
    {
        if (!display())
            return false;
        QImage frame;
        // The server starts black; the window's paint shows up a moment after it is mapped, and
        // on a loaded machine as late as the program's other start-up steps (see running()).
        // A paint can reach the server in several pieces: the middle and both ends must be drawn.
        if (!waitFor([&] { return readDisplay(&frame) && frame.pixel(400, 240) != qRgb(0, 0, 0) &&
                                  frame.pixel(400, 3) != qRgb(0, 0, 0) && frame.pixel(400, 476) != qRgb(0, 0, 0) &&
                                  (!shown || shown(frame)); },
                     15000)) {
            // What the display showed instead, for the reader of the failure.
            if (!frame.isNull())
                saveImage(frame, "ui", name + "-not-shown");
            return false;
        }
        return frame.size() == QSize(800, 480) && !saveImage(frame, "ui", name).empty();
    }
    // The display as it is now; a null image without Xvfb.
    static QImage displayNow()
    {
        QImage frame;
        if (getenv("QUILLON_TEST_FBDIR"))
            readDisplay(&frame);
        return frame;
    }
    static std::function<bool(const QImage &)> differsFrom(const QImage &before)
    {
        return [before](const QImage &frame) { return frame != before; };
    }
    // The view is turned upside down: the soft-key bar is at the top of the framebuffer, the
    // header at its bottom; both dark in the dark theme.
    static std::function<bool(const QImage &)> barsAre(bool dark)
    {
        return [dark](const QImage &frame) {
            return (qGray(frame.pixel(400, 3)) < 128) == dark && (qGray(frame.pixel(400, 476)) < 128) == dark;
        };
    }
    void stopQuillon()
    {
        ASSERT_TRUE(running(m_quillon));
        m_quillon.signal(SIGTERM);
        EXPECT_EQ(0, m_quillon.exitCode(10000)) << log();
    }

    BrokerProcess m_broker;
    ui_test::ConfigDaemon m_configd;
    ui_test::MediaEngine m_media;
    ui_test::NetworkDaemon m_netd;
    ChildProcess m_quillon;
};
}  // namespace ui_test
