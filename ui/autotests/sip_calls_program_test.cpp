// The call screens against the real SIP program and media engine, SIPp the account's proxy and
// called party: a callee that rings at once, a number dialled on the busy screen right after
// the far end hangs up, and a SIP program that is killed during a call and started again. The
// user's keys come as the `control` tool sends them; the program's log and the live display
// show what the screen did.
#include <gtest/gtest.h>

#include <signal.h>

#include <QImage>

#include <future>
#include <regex>
#include <string>
#include <vector>

#include "UiProgram.h"
#include "testing/Ports.h"
#include "testing/Sipp.h"

using namespace phone_test;
using namespace ui_test;

namespace {

const std::string kScenarios = sourcePath("ui/autotests/sipp/");
const std::string kVoipScenarios = sourcePath("voip/tests/sipp/");

class UiSipCallsProgramTest : public UiProgramTest {
protected:
    void SetUp() override
    {
        UiProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        const std::string sip = "config.VoIP.Accounts.Account1.SIP.";
        std::string tree = std::string(kOverrides) + "config.Trace.VoIP Debug true\n"
                                                     "config.Trace.Mirth Debug true\n"
                                                     "config.UserInterface.Common Language EN\n"
                                                     "config.UserInterface.Common Theme Light\n"
                                                     "config.UserInterface.Common ErrorShowAndBusyToneTime 3\n";
        for (int a = 1; a <= 8; ++a)
            tree += "config.VoIP.Accounts.Account" + std::to_string(a) + ".SIP.Common UserAgentPort " +
                    std::to_string(m_phonePort) + "\n";
        tree += sip + "Proxy.Common ProxyServerMode parking\n" + sip + "Proxy.ProxyList.Proxy1 ProxyServer 127.0.0.1:" +
                std::to_string(m_calleePort) + "\n" + sip + "Proxy.Registration Enable false\n";
        // Other tests on this machine run phones too: the media ports are asked of the kernel.
        const int rtp = freeUdpPortPairs(4);
        ASSERT_GT(rtp, 0);
        tree += "config.VoIP.Accounts.Account1.RTP.Common LocalPortMin " + std::to_string(rtp) + "\n" +
                "config.VoIP.Accounts.Account1.RTP.Common LocalPortMax " + std::to_string(rtp + 7) + "\n" +
                // SIPp sends no media: a stream must not end by its receive time-out however
                // long the machine takes, only as the test's steps end it.
                "config.VoIP.Accounts.Account1.RTP.RTCP RxTimeout 0\n";
        startDaemon(tree);
        ASSERT_TRUE(m_media.start()) << m_media.output();
        // The program first: the SIP program's notices to it are not kept for a later start.
        startQuillon();
        ASSERT_TRUE(waitStarted()) << log();
        ASSERT_TRUE(running(m_quillon));
        ASSERT_NO_FATAL_FAILURE(startVoip(m_voip, "voip"));
    }
    void TearDown() override
    {
        if (HasFailure())
            ADD_FAILURE() << "quillon:\n" << log() << "\nvoip:\n" << m_voip.output() << "\nmirth:\n" << m_media.output();
        if (m_voip.pid() > 0)
            m_voip.stop(10000);
    }

    void startVoip(ChildProcess &voip, const std::string &name)
    {
        NotifySocket ready(rootPath("/tmp/notify-voip"));
        ASSERT_TRUE(voip.start({buildPath("voip/voip")}, rootPath("/var/log/" + name + ".out"), {ready.env()}));
        ASSERT_EQ("READY=1", ready.receive(kProgramStartMs)) << voip.output();
    }

    // SIPp as the callee in the background, returned once it listens.
    std::future<int> startCallee(SippRun &run, const std::string &scenario, const std::string &name, int calls = 1)
    {
        run.scenario = scenario;
        run.target = "127.0.0.1:" + std::to_string(m_phonePort);
        run.localPort = m_calleePort;
        run.artefacts = rootPath("/var/log");
        run.name = name;
        run.extra = {"-m", std::to_string(calls)};
        std::future<int> done = std::async(std::launch::async, [run] { return runSipp(run, 60000); });
        EXPECT_TRUE(waitFor([&] { return udpPortBound(run.localPort); }, 10000)) << name;
        return done;
    }
    static std::string messages(const SippRun &run) { return readFile(run.artefacts + "/" + run.name + ".messages"); }

    // Digits typed one by one (the first opens the dial-number screen from the idle screen),
    // then the make-call soft key.
    void dial(const std::string &digits)
    {
        for (char d : digits)
            ASSERT_NO_FATAL_FAILURE(press(Qt::Key_0 + (d - '0'), d, "Key Press: " + std::string(1, d) + "\n"));
        ASSERT_TRUE(controlKey(6, Qt::Key_F4, 0));
    }

    void screenshot(const std::string &name, const QImage &before)
    {
        if (display()) {
            EXPECT_TRUE(screenshotOfTheDisplay("sip-calls-" + name, differsFrom(before))) << name;
        }
    }

    // The progress texts the outgoing screen showed, in order.
    std::vector<std::string> progress() const
    {
        std::vector<std::string> keys;
        const std::string out = log();
        static const std::regex line(R"(\] Progress: (loc\.\w+))");
        for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
            keys.push_back((*it)[1]);
        return keys;
    }

    const std::vector<int> m_ports = freeUdpTcpPorts(2);
    const int m_phonePort = m_ports[0];
    const int m_calleePort = m_ports[1];
    ChildProcess m_voip;
};

// The callee answers 100 and 180 in the instant the INVITE comes: the ringing event travels
// to the screen by another road than the trying event and may be handled first. Whatever the
// order, the screen ends on the ringing state, with the phone's ringback.
TEST_F(UiSipCallsProgramTest, ACalleeThatRingsAtOnceShowsRinging)
{
    SippRun callee;
    std::future<int> called = startCallee(callee, kScenarios + "callee_rings_at_once.xml", "sipp-rings-at-once");
    const QImage idle = displayNow();
    ASSERT_NO_FATAL_FAILURE(dial("2001"));
    // Both events handled: the progress line follows each.
    ASSERT_TRUE(waitFor([&] { return progress().size() == 2; }, 15000)) << log() << m_voip.output();
    EXPECT_EQ("loc.WaitingAnswer", progress().back()) << log();
    EXPECT_TRUE(m_media.waitOutput("Play tone: Ringback", 10000)) << m_media.output();
    screenshot("ringing-at-once", idle);
    // Back cancels the ringing call.
    ASSERT_TRUE(controlKey(6, Qt::Key_Escape, 0));
    EXPECT_EQ(0, called.get()) << sippLogs(callee) << m_voip.output();
    EXPECT_TRUE(waitLog("Show screen: RootState")) << log();
    stopQuillon();
}

// The callee answers and hangs up; the busy screen lingers, and a number typed at once there
// is a new call to that whole number: its first key, which ends the busy state, stays first,
// and no digit goes into a call as a tone.
TEST_F(UiSipCallsProgramTest, ANumberTypedRightAfterTheFarEndHangsUpIsCalledWhole)
{
    SippRun callee;
    std::future<int> called = startCallee(callee, kVoipScenarios + "callee_answer.xml", "sipp-hangs-up", 2);
    ASSERT_NO_FATAL_FAILURE(dial("2001"));
    ASSERT_TRUE(waitLog("Call answered by callId=", 15000)) << log() << m_voip.output();
    ASSERT_TRUE(waitLog("Process end all", 15000)) << log() << m_voip.output();
    const QImage busy = displayNow();
    // As a user's `phone dial` types it: every key queued at once, then OK.
    ChildProcess phone;
    ASSERT_TRUE(phone.start({buildPath("sim/phone/phone"), "dial", "1002"}, rootPath("/var/log/phone-dial.out")));
    ASSERT_EQ(0, phone.exitCode(10000)) << phone.output();
    ASSERT_TRUE(waitLog("Call answered by callId=", 15000, 2)) << log() << m_voip.output() << messages(callee);
    screenshot("called-again", busy);
    EXPECT_EQ(0, called.get()) << sippLogs(callee) << m_voip.output();
    const std::string sent = messages(callee);
    EXPECT_NE(std::string::npos, sent.find("INVITE sip:1002@")) << sent;
    EXPECT_EQ(std::string::npos, sent.find("INVITE sip:002@")) << sent;
    EXPECT_EQ(std::string::npos, m_voip.output().find(": digit ")) << m_voip.output();
    EXPECT_TRUE(waitLog("Show screen: RootState", 15000)) << log();
    stopQuillon();
}

// The SIP program is killed during a talking call and started again by its service manager:
// it starts with an empty Calls table and says so. The program drops the call's screen and
// its voice stream without a key and without a failure text, and shows the idle screen.
TEST_F(UiSipCallsProgramTest, ACallOfASipProgramThatStartedAgainLeavesTheScreen)
{
    SippRun callee;
    std::future<int> called = startCallee(callee, kScenarios + "callee_answers.xml", "sipp-answers");
    ASSERT_NO_FATAL_FAILURE(dial("2001"));
    ASSERT_TRUE(waitLog("Call answered by callId=", 15000)) << log() << m_voip.output();
    EXPECT_EQ(0, called.get()) << sippLogs(callee);
    std::smatch id;
    const std::string out = log();
    ASSERT_TRUE(std::regex_search(out, id, std::regex(R"(Call answered by callId=(\d+))")));
    ASSERT_TRUE(m_media.waitOutput("Start RTP, call_id " + id[1].str(), 10000)) << m_media.output();
    const QImage talking = displayNow();

    m_voip.kill(SIGKILL);
    ASSERT_NO_FATAL_FAILURE(startVoip(m_voip, "voip-again"));
    ASSERT_TRUE(waitLog("[callId=" + id[1].str() + "] Call gone", 15000)) << log();
    EXPECT_TRUE(waitLog("Enter to screen: RootState", 10000)) << log();
    EXPECT_TRUE(m_media.waitOutput("Stop RTP, call_id " + id[1].str(), 10000)) << m_media.output();
    EXPECT_EQ(std::string::npos, log().find("Enter to screen: ErrorScreen")) << "no failure text";
    screenshot("idle-after-restart", talking);

    // The phone calls again on the new run.
    SippRun again;
    std::future<int> calledAgain = startCallee(again, kScenarios + "callee_answers.xml", "sipp-answers-again");
    ASSERT_NO_FATAL_FAILURE(dial("2002"));
    EXPECT_TRUE(waitLog("Call answered by callId=", 15000, 2)) << log() << m_voip.output();
    EXPECT_EQ(0, calledAgain.get()) << sippLogs(again);
    stopQuillon();
}

}  // namespace
