// Module keys on real calls: the program with one simulated module, the real SIP program and
// media engine, SIPp as the account's proxy and called party or as its BLF subscription
// server. A module's Call key sends the INVITE a phone key would; a module's BLF key follows
// the watched line's dialog notices.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "UiProgram.h"
#include "simulator.h"
#include "testing/Ports.h"
#include "testing/Sipp.h"

using namespace phone_test;

namespace {

class ConsoleCallRoadTest : public ui_test::UiProgramTest {
protected:
    void TearDown() override
    {
        if (m_voip.pid() > 0)
            m_voip.stop(10000);
        m_sim.reset();
    }
    // SIPp's run of scenario on port, once it listens.
    std::future<int> startSipp(SippRun &run, const std::string &scenario, int port)
    {
        run.scenario = scenario;
        run.target = "127.0.0.1:" + std::to_string(m_phonePort);
        run.localPort = port;
        run.artefacts = rootPath("/var/log");
        std::future<int> done = std::async(std::launch::async, [run] { return runSipp(run, 60000); });
        EXPECT_TRUE(waitFor([&] { return udpPortBound(port); }, 10000)) << run.name;
        return done;
    }
    // The module simulator, the configuration (every account on the phone's port, then
    // extra), the media engine, the program, the SIP program and then the module.
    void startPhone(const std::string &extra)
    {
        m_sim = std::make_unique<consolesim::Simulator>(RunRoot::shared().path(), 0);
        ASSERT_TRUE(m_sim->ok());
        m_sim->setStartDelay(100);
        std::string tree = std::string(ui_test::kOverrides);
        for (int a = 1; a <= 8; ++a)
            tree += "config.VoIP.Accounts.Account" + std::to_string(a) + ".SIP.Common UserAgentPort " +
                    std::to_string(m_phonePort) + "\n";
        startDaemon(tree + extra);
        ASSERT_TRUE(m_media.start()) << m_media.output();
        // The program first: the SIP program's notices to it are not kept for a later start.
        startQuillon();
        ASSERT_TRUE(waitStarted()) << log();
        ASSERT_TRUE(running(m_quillon));
        NotifySocket ready(rootPath("/tmp/notify-voip"));
        ASSERT_TRUE(m_voip.start({buildPath("voip/voip")}, rootPath("/var/log/voip.out"), {ready.env()}));
        ASSERT_EQ("READY=1", ready.receive(20000)) << m_voip.output();
        // Plugged into the running phone, so the program's console notice reaches the SIP
        // program, which then starts the module's BLF subscriptions. A module found before the
        // SIP program starts is only read from the run-console table, and its BLF keys wait
        // for the account's registration, which these calls go without.
        m_sim->plug(1);
    }
    // Waits until the module shows key index with label, its configuration through.
    bool keyShown(int index, const std::string &label)
    {
        return waitFor(
            [&] {
                const consolesim::ModuleState m = m_sim->module(1);
                auto key = m.keys.find(index);
                return m.screensaverBlock.size() == 87 && key != m.keys.end() && key->second.label == label;
            },
            60000);
    }

    const std::vector<int> m_ports = freeUdpTcpPorts(2);
    const int m_phonePort = m_ports[0];
    const int m_serverPort = m_ports[1];
    std::unique_ptr<consolesim::Simulator> m_sim;
    ChildProcess m_voip;
};

}  // namespace

TEST_F(ConsoleCallRoadTest, ModuleCallKeyPlacesItsCallThroughTheSipProgram)
{
    SippRun callee;
    callee.name = "sipp-console-callee";
    std::future<int> called = startSipp(callee, sourcePath("ui/autotests/sipp/invite_busy_uas.xml"), m_serverPort);
    const std::string sip = "config.VoIP.Accounts.Account1.SIP.";
    startPhone(sip + "Proxy.Common ProxyServerMode parking\n" + sip + "Proxy.ProxyList.Proxy1 ProxyServer 127.0.0.1:" +
               std::to_string(m_serverPort) + "\n" + sip + "Proxy.Registration Enable false\n" +
               "config.Console.Console1.Buttons.F1.Page1 Function Call\n"
               "config.Console.Console1.Buttons.F1.Page1 Params Account=1,Number=2001,Label=Desk\n");
    ASSERT_TRUE(keyShown(0, "Desk")) << log();
    ASSERT_TRUE(m_sim->control("press 1 0"));
    EXPECT_EQ(0, called.get()) << sippLogs(callee) << log() << m_voip.output();
    const std::string messages = readFile(callee.artefacts + "/" + callee.name + ".messages");
    EXPECT_NE(std::string::npos, messages.find("INVITE sip:2001@")) << messages;
    stopQuillon();
}

TEST_F(ConsoleCallRoadTest, ModuleBlfKeyFollowsTheWatchedLinesDialog)
{
    SippRun notifier;
    notifier.name = "sipp-console-notifier";
    std::future<int> notified =
        startSipp(notifier, sourcePath("ui/autotests/sipp/blf_early_then_confirmed.xml"), m_serverPort);
    const std::string account = "config.VoIP.Accounts.Account1.";
    startPhone(account + "SIP.Subscriptions Server 127.0.0.1:" + std::to_string(m_serverPort) + "\n" + account +
               "SIP.Subscriptions Interval 3600\n" + account + "SupplementaryServices.NotifyEvents Enable true\n" +
               "config.Console.Console1.Buttons.F2.Page1 Function BLF\n"
               "config.Console.Console1.Buttons.F2.Page1 Params Account=1,Number=2001,Label=Ann\n");
    ASSERT_TRUE(keyShown(1, "Ann")) << log();
    // Early: red blinking; confirmed: red steady (bits 6-7 the colour, 0-5 the mode + 1).
    auto led = [&] { return m_sim->module(1).keys.at(1).led; };
    EXPECT_TRUE(waitFor([&] { return (led() & 0xC0) == 0x40 && (led() & 0x3F) > 2; }, 20000))
        << led() << sippLogs(notifier) << m_voip.output();
    EXPECT_TRUE(waitFor([&] { return led() == 0x42; }, 20000)) << led() << sippLogs(notifier);
    EXPECT_EQ(0, notified.get()) << sippLogs(notifier) << m_voip.output();
    stopQuillon();
}
