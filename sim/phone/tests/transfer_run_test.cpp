// Transfers in the README's "Try it" run, made by keys as an office user makes them: the phone
// (1001), the peer (1002) and 1004 behind the local registrar (SIPp). A consultation call
// transferred while it still rings sends the peer to 1004 through the registrar; a target that
// ends the transfer's subscription without a final answer and hangs up gives the held call back.
#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <sstream>
#include <string>

#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/PhoneRun.h"
#include "testing/Ports.h"
#include "testing/Sipp.h"
#include "run_steps.h"

using namespace phone_test;
using namespace run_steps;

namespace {

const std::string kScenarios = sourcePath("sim/phone/tests/sipp/");

class TransferRun : public ::testing::Test {
protected:
    PhoneRun::ToolResult phone(const std::vector<std::string> &args) { return m_run.phone(args); }

    // SIPp as 1004 on its own port, its logs in the run root.
    SippRun sipp(const std::string &scenario, const std::string &name) const
    {
        SippRun run;
        run.scenario = scenario;
        run.target = "127.0.0.1:" + std::to_string(m_run.registrarPort());
        run.localPort = m_port;
        run.artefacts = m_root.path("/var/log");
        run.name = name;
        return run;
    }

    // 1004 registered at the run's registrar with the password the run made for it.
    void register1004()
    {
        std::istringstream users(readFile(m_root.path("/etc/registrar/users")));
        std::string user, password;
        while (users >> user >> password && user != "1004") {
        }
        ASSERT_EQ("1004", user);
        SippRun run = sipp(sourcePath("ui/autotests/sipp/register_user.xml"), "1004-register");
        run.extra = {"-s", "1004", "-au", "1004", "-ap", password};
        ASSERT_EQ(0, runSipp(run, 15000)) << sippLogs(run);
    }

    // A SIPp run as 1004 in the background, returned once it listens.
    std::future<int> start1004(const SippRun &run, int timeoutMs)
    {
        std::future<int> done = std::async(std::launch::async, [run, timeoutMs] { return runSipp(run, timeoutMs); });
        EXPECT_TRUE(waitFor([&] { return udpPortBound(m_port); }, 10000)) << run.name;
        return done;
    }

    std::string uiLog() const { return readFile(m_root.path("/var/log/quillon.out")); }
    // Waits until the UI's log holds text count times (or more).
    bool uiLogged(const std::string &text, size_t count = 1, int timeoutMs = 15000) const
    {
        return waitFor([&] { return countOf(uiLog(), text) >= count; }, timeoutMs, 100);
    }

    // The phone calls the peer, which answers; the UI shows the answered call.
    void talkingToThePeer(const std::string &when)
    {
        const size_t answered = countOf(uiLog(), "Call answered by callId=");
        ASSERT_EQ(0, phone({"dial", "1002"}).code);
        ASSERT_TRUE(waitFor([&] { return m_run.statusShows("outgoing 1002, talking", "talking"); }, 60000, 200))
            << when << "\n" << phone({"status"}).out << m_run.logs();
        ASSERT_TRUE(uiLogged("Call answered by callId=", answered + 1)) << when;
    }

    PhoneRun m_run{"transfer-run"};
    RunRoot &m_root = m_run.root();
    int m_port = freeUdpTcpPort();
};

TEST_F(TransferRun, ARingingConsultationCallAndATargetThatGivesUpByKeys)
{
    ASSERT_EQ("", m_run.startAndRegister());
    ASSERT_NO_FATAL_FAILURE(register1004());
    const std::string registrar = "127.0.0.1:" + std::to_string(m_run.registrarPort());

    // Transfer, 1004, Call; Transfer again while 1004 rings: the phone cancels its call, and the
    // peer calls 1004 through the registrar (1004 rings for it too), as a blind transfer to 1004
    // would send it.
    SippRun rings = sipp(kScenarios + "target_rings.xml", "1004-rings");
    rings.extra = {"-m", "2"};
    std::future<int> ringsDone = start1004(rings, 120000);
    ASSERT_NO_FATAL_FAILURE(talkingToThePeer("before the transfer to a ringing call"));
    const size_t transferScreens = countOf(uiLog(), "Enter to screen: Transfer");
    ASSERT_EQ(0, phone({"key", "f1"}).code);
    ASSERT_TRUE(uiLogged("Enter to screen: Transfer", transferScreens + 1)) << uiLog();
    ASSERT_EQ(0, phone({"key", "1", "0", "0", "4", "f4"}).code);
    ASSERT_TRUE(waitFor([&] { return m_run.statusShows("outgoing 1004, ringback", ""); }, 30000, 200))
        << phone({"status"}).out << m_run.logs();
    ASSERT_EQ(0, phone({"key", "f1"}).code);
    EXPECT_TRUE(waitFor([&] { return m_run.statusShows("", "outgoing 1004, ringback"); }, 30000, 200))
        << "the transferee's call does not reach 1004\n" << phone({"status"}).out << m_run.logs({"voip", "peer/voip", "quillon"});
    EXPECT_NE(std::string::npos, m_run.logs({"voip"}).find("Refer-To: <sip:1004@" + registrar + ">"))
        << m_run.logs({"voip"});
    ASSERT_EQ(0, phone({"peer", "hangup"}).code);
    EXPECT_EQ(0, ringsDone.get()) << sippLogs(rings);
    ASSERT_TRUE(waitFor([&] { return m_run.statusShows("no call", "no call"); }, 30000, 200)) << phone({"status"}).out;

    // 1002 held, 1004 answered; Transfer from 1004's call with the held 1002 chosen. 1004 ends
    // the subscription on "100 Trying" and hangs up: the transfer failed, 1002 is held with
    // Resume, and resumed it talks both ways.
    SippRun givesUp = sipp(kScenarios + "target_gives_up.xml", "1004-gives-up");
    std::future<int> givesUpDone = start1004(givesUp, 60000);
    ASSERT_NO_FATAL_FAILURE(talkingToThePeer("before the attended transfer"));
    ASSERT_EQ(0, phone({"key", "hold"}).code);
    ASSERT_TRUE(waitFor([&] { return m_run.statusShows("outgoing 1002, holded", ""); }, 30000, 200))
        << phone({"status"}).out;
    const size_t answered = countOf(uiLog(), "Call answered by callId=");
    ASSERT_EQ(0, phone({"dial", "1004"}).code);
    ASSERT_TRUE(waitFor([&] { return m_run.statusShows("outgoing 1004, talking", ""); }, 30000, 200))
        << phone({"status"}).out << m_run.logs();
    ASSERT_TRUE(uiLogged("Call answered by callId=", answered + 1)) << uiLog();
    const size_t failures = countOf(uiLog(), "] Transfer failed: ");
    ASSERT_EQ(0, phone({"key", "f1"}).code);
    ASSERT_TRUE(uiLogged("Enter to screen: Transfer", transferScreens + 2)) << uiLog();
    ASSERT_EQ(0, phone({"key", "f4"}).code);
    EXPECT_EQ(0, givesUpDone.get()) << sippLogs(givesUp) << m_run.logs({"voip"});
    EXPECT_TRUE(uiLogged("] Transfer failed: 408 Request Timeout", failures + 1)) << uiLog();
    ASSERT_TRUE(waitFor([&] { return m_run.statusShows("outgoing 1002, holded", ""); }, 30000, 200))
        << phone({"status"}).out;
    EXPECT_EQ(std::string::npos, phone({"status"}).out.find("1004")) << phone({"status"}).out;
    // Once the failure's note has gone the held call's screen is back: its Resume key.
    ASSERT_TRUE(waitFor(
        [&] {
            const std::string log = uiLog();
            const size_t failed = log.rfind("] Transfer failed: ");
            return failed != std::string::npos &&
                   std::regex_search(log.substr(failed), std::regex("Show callId=[0-9]+ onHold=1\n"));
        },
        15000, 100))
        << uiLog();
    ASSERT_EQ(0, phone({"key", "f2"}).code);
    ASSERT_TRUE(waitFor([&] { return m_run.statusShows("outgoing 1002, talking", "talking"); }, 30000, 200))
        << phone({"status"}).out << uiLog();
    talksBothWays(m_run, "after the failed transfer");
    ASSERT_EQ(0, phone({"peer", "hangup"}).code);
    EXPECT_TRUE(waitFor([&] { return m_run.statusShows("no call", "no call"); }, 30000, 200)) << phone({"status"}).out;
    stopsAndLeavesNothing(m_run, SIGTERM);
}

}  // namespace
