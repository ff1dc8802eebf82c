// run-phone.sh as the board's service manager: a program killed (during a call or idle) is
// started again and the next call talks both ways, the display drops a call that ended with its
// SIP program, a program that keeps ending is left stopped while calls go on, and a stop ends
// every process of the run.
#include <gtest/gtest.h>

#include <signal.h>

#include <QImage>

#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testing/ChildProcess.h"
#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/PhoneRun.h"
#include "testing/Screenshots.h"

using namespace phone_test;

namespace {

// A process's start time (field 22 of its stat), empty once it has gone or is a zombie.
std::string startTime(pid_t pid)
{
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = stat.rfind(") ");
    if (end == std::string::npos)
        return "";
    std::istringstream fields(stat.substr(end + 2));
    std::string state, field;
    fields >> state;  // field 3
    for (int n = 4; n <= 22; n++)
        fields >> field;
    return fields && state != "Z" ? field : "";
}

class Supervision : public ::testing::Test {
protected:
    // The tones cross both ways: the peer's reaches the phone's speaker and the phone's the peer's.
    void talksBothWays(const std::string &when)
    {
        const bool phoneHears = waitFor([&] { return m_run.phoneHearsPeer() > PhoneRun::kHeard; }, 20000, 100);
        EXPECT_TRUE(phoneHears) << "the peer's tone does not reach the phone's speaker " << when;
        const bool peerHears = waitFor([&] { return m_run.peerHearsPhone() > PhoneRun::kHeard; }, 20000, 100);
        EXPECT_TRUE(peerHears) << "the phone's tone does not reach the peer's speaker " << when;
        if (!phoneHears || !peerHears)
            ADD_FAILURE() << "chip commands:\n" << readFile(m_run.root().path("/proc/audio")) << "peer's:\n"
                          << readFile(m_run.root().path("/peer/proc/audio"))
                          << m_run.logs({"voip", "mirth", "peer/voip", "peer/mirth", "quillon"});
    }

    // The peer calls the phone, the handset answers, both hear the other, the handset ends it.
    void peerCallIsAnswered(const std::string &when)
    {
        ASSERT_EQ(0, m_run.phone({"peer", "call", "1001"}).code);
        ASSERT_TRUE(waitFor([&] { return m_run.statusShows("incoming 1002 (Peer), ringing", "outgoing 1001"); }, 60000,
                            200))
            << when << "\n" << m_run.phone({"status"}).out << m_run.logs();
        ASSERT_EQ(0, m_run.phone({"key", "hook"}).code);
        ASSERT_TRUE(waitFor([&] { return m_run.statusShows("incoming 1002 (Peer), talking", "outgoing 1001"); }, 30000,
                            200))
            << when << "\n" << m_run.phone({"status"}).out << m_run.logs();
        talksBothWays(when);
        ASSERT_EQ(0, m_run.phone({"key", "hook"}).code);
        ASSERT_TRUE(waitFor([&] { return m_run.statusShows("no call", "no call"); }, 30000, 200))
            << when << "\n" << m_run.phone({"status"}).out;
    }

    // Kills the program with SIGKILL and waits until the run has started it again.
    void killAndSeeRestart(const std::string &name, int restart)
    {
        const pid_t pid = m_run.programPid(name);
        ASSERT_GT(pid, 0) << name;
        ASSERT_EQ(0, kill(pid, SIGKILL)) << name;
        const std::string ended = name + " ended by signal KILL; restart " + std::to_string(restart) + " in 1 s";
        ASSERT_TRUE(m_run.run().waitOutput(ended, 30000)) << m_run.run().output();
        ASSERT_TRUE(m_run.run().waitOutput("started " + name + " (pid ", 30000, 1 + restart)) << m_run.run().output();
        EXPECT_NE(pid, m_run.programPid(name));
    }

    QImage framebuffer()
    {
        QImage image;
        readXwd(m_run.root().path("/tmp/Xvfb_screen0"), &image);
        return image;
    }

    // The configuration daemon sets and saves one parameter, as the phone's settings would:
    // eSetAndSave (0x85) with one item of three fields, each a little-endian u32 length and its bytes.
    bool setConfig(const std::string &node, const std::string &param, const std::string &value)
    {
        std::string hex = "8501000000";
        char byte[3];
        for (const std::string &field : {node, param, value}) {
            for (int shift = 0; shift < 32; shift += 8) {
                snprintf(byte, sizeof byte, "%02x", static_cast<unsigned>(field.size() >> shift) & 0xff);
                hex += byte;
            }
            for (unsigned char c : field) {
                snprintf(byte, sizeof byte, "%02x", c);
                hex += byte;
            }
        }
        ChildProcess tool;
        return tool.start({buildPath("sim/frametool/frametool"), "--to", "config", "--hex", hex, "--wait-cmd", "10"},
                          m_run.root().path("/frametool.out"), {"PHONE_ROOT=" + m_run.root().path()}) &&
               tool.exitCode(30000) == 0;
    }

    PhoneRun m_run{"supervision"};
};

TEST_F(Supervision, KilledProgramsComeBackAndTheNextCallsTalk)
{
    const std::string up = m_run.startAndRegister({"PHONE_SKIP=ferrow pellam verano"});
    ASSERT_EQ("", up);
    const QImage idle = framebuffer();
    ASSERT_FALSE(idle.isNull());

    // The media engine killed during a call: the call that follows talks both ways.
    ASSERT_EQ(0, m_run.phone({"dial", "1002"}).code);
    ASSERT_TRUE(waitFor([&] { return m_run.statusShows("outgoing 1002, talking", "talking"); }, 60000, 200))
        << m_run.phone({"status"}).out << m_run.logs();
    talksBothWays("before any restart");
    killAndSeeRestart("mirth", 1);
    ASSERT_EQ(0, m_run.phone({"peer", "hangup"}).code);
    ASSERT_TRUE(waitFor([&] { return m_run.statusShows("no call", "no call"); }, 30000, 200)) << m_run.phone({"status"}).out;
    peerCallIsAnswered("after the media engine was killed in a call");

    // The SIP program killed during a call: its call leaves the display, and the next call talks.
    ASSERT_EQ(0, m_run.phone({"dial", "1002"}).code);
    ASSERT_TRUE(waitFor([&] { return m_run.statusShows("outgoing 1002, talking", "talking"); }, 60000, 200))
        << m_run.phone({"status"}).out << m_run.logs();
    const QImage inCall = framebuffer();
    killAndSeeRestart("voip", 1);
    EXPECT_TRUE(waitFor([&] { return pixelDifference(framebuffer(), idle) < pixelDifference(inCall, idle) / 4; }, 30000, 200))
        << "the display still shows the call that ended with the SIP program: "
        << saveFramebuffer(m_run.root().path("/tmp/Xvfb_screen0"), "sim", "supervision-stale-call");
    ASSERT_EQ(0, m_run.phone({"peer", "hangup"}).code);
    ASSERT_TRUE(waitFor([&] { return m_run.statusShows("no call", "no call"); }, 30000, 200)) << m_run.phone({"status"}).out;
    peerCallIsAnswered("after the SIP program was killed in a call");

    // The TR-069 client killed while idle; then, enabled without an ACS, it ends at each start
    // until it is left stopped, and calls go on. (The UI program's restart is the next test's:
    // on this run's X server a new UI program can hang in its connection, which is open.)
    killAndSeeRestart("tessaly", 1);
    ASSERT_TRUE(setConfig("config.System.TR069.Common", "Enable", "true"));
    ASSERT_TRUE(waitFor(
        [&] {
            const std::string out = m_run.run().output();
            const size_t left = out.find("; it ended 5 times within 60 s and is left stopped");
            return left != std::string::npos && out.rfind("\ntessaly ended ", left) == out.rfind('\n', left);
        },
        120000, 200))
        << m_run.logs({"tessaly"});
    peerCallIsAnswered("with the TR-069 client left stopped");
    EXPECT_EQ(std::string::npos, m_run.run().output().find("started tessaly (pid", m_run.run().output().find("left stopped")));

    // SIGTERM ends the run, the peer and the registrar included, and leaves no process behind.
    const long long stopAt = nowMs();
    m_run.run().signal(SIGTERM);
    EXPECT_EQ(0, m_run.run().exitCode(120000)) << m_run.run().output();
    printf("the run stopped in %lld ms\n", nowMs() - stopAt);
    const std::string root = m_run.root().path();
    EXPECT_TRUE(waitFor([&] { return processesOfRoot(root).empty(); }, 10000, 100))
        << processesOfRoot(root).size() << " processes left:" << commandLines(processesOfRoot(root));
}

}  // namespace

// The UI program killed (on the default display, offscreen): the next call is answered by its
// keys; the peer phone's own run killed: what it had started goes before it starts again;
// Ctrl-C (SIGINT to the run's process group, as a terminal sends it) leaves no process behind.
TEST_F(Supervision, AKilledRunOfThePeerIsSweptAndCtrlCLeavesNothing)
{
    ASSERT_EQ("", m_run.startAndRegister({"PHONE_SKIP=ferrow pellam tessaly verano", "PHONE_UI=offscreen"}));
    killAndSeeRestart("quillon", 1);
    ASSERT_TRUE(waitFor([&] { return countOf(readFile(m_run.root().path("/var/log/quillon.out")), "Started") >= 2; },
                        kProgramStartMs, 100))
        << m_run.logs({"quillon"});
    peerCallIsAnswered("after the UI program was killed");

    // Each process of the peer's run by pid and start time (a pid may come again).
    const std::string peerRoot = m_run.root().path("/peer");
    std::vector<std::pair<pid_t, std::string>> before;
    for (pid_t pid : processesOfRoot(m_run.root().path()))
        if (readFile("/proc/" + std::to_string(pid) + "/environ").find(std::string("PHONE_ROOT=") + peerRoot + '\0') !=
            std::string::npos)
            before.emplace_back(pid, startTime(pid));
    ASSERT_GE(before.size(), 6u);
    killAndSeeRestart("peer", 1);
    const auto alive = [&] {
        std::vector<pid_t> left;
        for (const auto &p : before)
            if (startTime(p.first) == p.second)
                left.push_back(p.first);
        return left;
    };
    EXPECT_TRUE(waitFor([&] { return alive().empty(); }, 5000, 50)) << "left of the killed run:" << commandLines(alive());
    ASSERT_TRUE(waitFor([&] { return m_run.statusShows("registration done", "registration done"); }, 90000, 250))
        << m_run.phone({"status"}).out << m_run.logs({"peer", "peer/voip"});


    const long long stopAt = nowMs();
    ASSERT_EQ(0, kill(-m_run.run().pid(), SIGINT));
    EXPECT_EQ(0, m_run.run().exitCode(120000)) << m_run.run().output();
    printf("the run stopped in %lld ms\n", nowMs() - stopAt);
    const std::string root = m_run.root().path();
    EXPECT_TRUE(waitFor([&] { return processesOfRoot(root).empty(); }, 10000, 100))
        << processesOfRoot(root).size() << " processes left:" << commandLines(processesOfRoot(root));
}
