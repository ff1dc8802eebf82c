// Steps of a whole phone run that several cases take in turn: the tones heard both ways, the
// peer's call answered by the handset, a program killed and started again by the run, the
// configuration daemon's set-and-save, and a stop that leaves no process behind. One run serves
// many cases: starting the phone, its peer and the registrar costs more than any case.
#ifndef SIM_PHONE_TESTS_RUN_STEPS_H
#define SIM_PHONE_TESTS_RUN_STEPS_H

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "testing/ChildProcess.h"
#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/PhoneRun.h"

namespace run_steps {

using phone_test::PhoneRun;
using phone_test::readFile;
using phone_test::waitFor;

// A process's start time (field 22 of its stat), empty once it has gone or is a zombie.
inline std::string startTime(pid_t pid)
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

// The tones cross both ways: the peer's reaches the phone's speaker and the phone's the peer's.
inline void talksBothWays(PhoneRun &run, const std::string &when)
{
    const bool phoneHears = waitFor([&] { return run.phoneHearsPeer() > PhoneRun::kHeard; }, 20000, 100);
    EXPECT_TRUE(phoneHears) << "the peer's tone does not reach the phone's speaker " << when;
    const bool peerHears = waitFor([&] { return run.peerHearsPhone() > PhoneRun::kHeard; }, 20000, 100);
    EXPECT_TRUE(peerHears) << "the phone's tone does not reach the peer's speaker " << when;
    if (!phoneHears || !peerHears)
        ADD_FAILURE() << "chip commands:\n" << readFile(run.root().path("/proc/audio")) << "peer's:\n"
                      << readFile(run.root().path("/peer/proc/audio"))
                      << run.logs({"voip", "mirth", "peer/voip", "peer/mirth", "quillon"});
}

// The peer calls the phone: its row rings with the caller's number and name, and the UI shows
// the call, so a key pressed next meets the incoming call.
inline void peerCallRings(PhoneRun &run, const std::string &when)
{
    const size_t shown = run.incomingCallsShown();
    ASSERT_EQ(0, run.phone({"peer", "call", "1001"}).code);
    ASSERT_TRUE(waitFor([&] { return run.statusShows("incoming 1002 (Peer), ringing", "outgoing 1001"); }, 60000, 200))
        << when << "\n" << run.phone({"status"}).out << run.logs();
    ASSERT_TRUE(waitFor([&] { return run.incomingCallsShown() > shown; }, 30000, 100))
        << when << "\n" << run.logs({"voip", "quillon"});
}

// The peer calls the phone, the handset answers, both hear the other, the handset ends it.
inline void peerCallIsAnswered(PhoneRun &run, const std::string &when)
{
    ASSERT_NO_FATAL_FAILURE(peerCallRings(run, when));
    ASSERT_EQ(0, run.phone({"key", "hook"}).code);
    ASSERT_TRUE(waitFor([&] { return run.statusShows("incoming 1002 (Peer), talking", "outgoing 1001"); }, 30000, 200))
        << when << "\n" << run.phone({"status"}).out << run.logs();
    talksBothWays(run, when);
    ASSERT_EQ(0, run.phone({"key", "hook"}).code);
    ASSERT_TRUE(waitFor([&] { return run.statusShows("no call", "no call"); }, 30000, 200))
        << when << "\n" << run.phone({"status"}).out;
}

// Kills the program with SIGKILL and waits until the run has started it again (its restart-th).
inline void killAndSeeRestart(PhoneRun &run, const std::string &name, int restart)
{
    const pid_t pid = run.programPid(name);
    ASSERT_GT(pid, 0) << name;
    ASSERT_EQ(0, kill(pid, SIGKILL)) << name;
    const std::string ended = name + " ended by signal KILL; restart " + std::to_string(restart) + " in 1 s";
    ASSERT_TRUE(run.run().waitOutput(ended, 30000)) << run.run().output();
    ASSERT_TRUE(run.run().waitOutput("started " + name + " (pid ", 30000, 1 + restart)) << run.run().output();
    EXPECT_NE(pid, run.programPid(name));
}

// The configuration daemon sets and saves one parameter, as the phone's settings would:
// eSetAndSave (0x85) with one item of three fields, each a little-endian u32 length and its bytes.
inline bool setConfig(PhoneRun &run, const std::string &node, const std::string &param, const std::string &value)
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
    phone_test::ChildProcess tool;
    return tool.start({phone_test::buildPath("sim/frametool/frametool"), "--to", "config", "--hex", hex, "--wait-cmd", "10"},
                      run.root().path("/frametool.out"), {"PHONE_ROOT=" + run.root().path()}) &&
           tool.exitCode(30000) == 0;
}

// The run ended by sig (SIGTERM to the run, or SIGINT to its process group as a terminal's
// Ctrl-C): it ends with status 0, the peer and the registrar included, and leaves no process.
inline void stopsAndLeavesNothing(PhoneRun &run, int sig)
{
    const long long stopAt = phone_test::nowMs();
    if (sig == SIGINT)
        ASSERT_EQ(0, kill(-run.run().pid(), SIGINT));
    else
        run.run().signal(sig);
    EXPECT_EQ(0, run.run().exitCode(120000)) << run.run().output();
    printf("the run stopped in %lld ms\n", phone_test::nowMs() - stopAt);
    const std::string root = run.root().path();
    EXPECT_TRUE(waitFor([&] { return phone_test::processesOfRoot(root).empty(); }, 10000, 100))
        << phone_test::processesOfRoot(root).size()
        << " processes left:" << phone_test::commandLines(phone_test::processesOfRoot(root));
}

}  // namespace run_steps

#endif
