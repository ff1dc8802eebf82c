// A module key places a real call: the program with one simulated module, the real SIP
// program and media engine, and SIPp as the account's proxy and called party. The Call key
// on the module's first page, pressed in the simulator, sends the INVITE a phone key would.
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

    std::unique_ptr<consolesim::Simulator> m_sim;
    ChildProcess m_voip;
};

}  // namespace

TEST_F(ConsoleCallRoadTest, ModuleCallKeyPlacesItsCallThroughTheSipProgram)
{
    const std::vector<int> ports = freeUdpTcpPorts(2);
    const int phonePort = ports[0], proxyPort = ports[1];
    SippRun callee;
    callee.scenario = sourcePath("ui/autotests/sipp/invite_busy_uas.xml");
    callee.target = "127.0.0.1:" + std::to_string(phonePort);
    callee.localPort = proxyPort;
    callee.artefacts = rootPath("/var/log");
    callee.name = "sipp-console-callee";
    std::future<int> called = std::async(std::launch::async, [callee] { return runSipp(callee, 60000); });
    ASSERT_TRUE(waitFor([&] { return udpPortBound(proxyPort); }, 10000));

    m_sim = std::make_unique<consolesim::Simulator>(RunRoot::shared().path(), 1);
    ASSERT_TRUE(m_sim->ok());
    m_sim->setStartDelay(100);
    std::string tree = std::string(ui_test::kOverrides);
    for (int a = 1; a <= 8; ++a)
        tree += "config.VoIP.Accounts.Account" + std::to_string(a) + ".SIP.Common UserAgentPort " +
                std::to_string(phonePort) + "\n";
    const std::string sip = "config.VoIP.Accounts.Account1.SIP.";
    tree += sip + "Proxy.Common ProxyServerMode parking\n" + sip + "Proxy.ProxyList.Proxy1 ProxyServer 127.0.0.1:" +
            std::to_string(proxyPort) + "\n" + sip + "Proxy.Registration Enable false\n" +
            "config.Console.Console1.Buttons.F1.Page1 Function Call\n"
            "config.Console.Console1.Buttons.F1.Page1 Params Account=1,Number=2001,Label=Desk\n";
    startDaemon(tree);
    ASSERT_TRUE(m_media.start()) << m_media.output();
    startQuillon();
    ASSERT_TRUE(waitStarted()) << log();
    ASSERT_TRUE(running(m_quillon));
    NotifySocket ready(rootPath("/tmp/notify-voip"));
    ASSERT_TRUE(m_voip.start({buildPath("voip/voip")}, rootPath("/var/log/voip.out"), {ready.env()}));
    ASSERT_EQ("READY=1", ready.receive(20000)) << m_voip.output();

    ASSERT_TRUE(waitFor(
        [&] {
            const consolesim::ModuleState m = m_sim->module(1);
            auto key = m.keys.find(0);
            return m.screensaverBlock.size() == 87 && key != m.keys.end() && key->second.label == "Desk";
        },
        60000))
        << log();
    ASSERT_TRUE(m_sim->control("press 1 0"));
    EXPECT_EQ(0, called.get()) << sippLogs(callee) << log() << m_voip.output();
    const std::string messages = readFile(callee.artefacts + "/" + callee.name + ".messages");
    EXPECT_NE(std::string::npos, messages.find("INVITE sip:2001@")) << messages;
    stopQuillon();
}
