// The SIP stack's life cycle against SIPp: readiness, user agents on UDP, TCP and TLS, a
// shared port, a restart on a transport change, a port held by someone else, the stack's trace.
#include "glue_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "testing/Ports.h"
#include "testing/Sipp.h"

using namespace glue;

namespace {

env g_env;
const std::string &g_root = core_test::root();

const std::string SCENARIOS = VOIP_SOURCE_TOP "/voip/tests/sipp/";

// The default tree with every account on one local port (one user agent) and account 1's
// transport, and the trace of the stack at sip_level into the file "voip.trace".
std::string stack_tree(int port, const std::string &transport, int sip_level = 0)
{
    std::string tree = default_tree();
    for (int a = 1; a <= 8; a++)
        tree = tree_set(tree, "config.VoIP.Accounts.Account" + std::to_string(a) + ".SIP.Common UserAgentPort",
                        std::to_string(port));
    tree = tree_set(tree, "config.VoIP.Accounts.Account1.SIP.Common Transport", transport);
    tree = tree_set(tree, "config.Trace.VoIP SIPLevel", std::to_string(sip_level));
    return tree_set(tree, "config.Trace.Common Mode", "voip.trace");
}

struct SipStack : ::testing::Test {
    voip_process voip;
    int port = phone_test::freeUdpTcpPort();

    void start(const std::string &tree)
    {
        g_env.bind_sip = false;
        g_env.start(tree, true);
        g_env.start_voip(voip);
    }

    bool ready(int timeout_ms = 20000) { return voip.notify->receive(timeout_ms) == "READY=1"; }

    std::string trace() const { return phone_test::readFile(g_root + "/var/log/voip.trace"); }
    // The program's log lines (to the trace file) after its standard output.
    std::string log() const { return voip.output() + trace(); }

    int message(const std::string &transport, const std::string &scenario = "message.xml")
    {
        phone_test::SippRun run;
        run.scenario = SCENARIOS + scenario;
        run.target = "127.0.0.1:" + std::to_string(port);
        run.transport = transport;
        run.artefacts = g_root + "/var/log";
        run.name = "sipp-" + transport;
        int rc = phone_test::runSipp(run, 15000);
        if (rc != 0)
            ADD_FAILURE() << phone_test::sippLogs(run) << "\n--- voip\n" << log();
        return rc;
    }

    void TearDown() override
    {
        stop(voip.pid);
        g_env.finish();
    }
};

}  // namespace

TEST_F(SipStack, UdpAndTcpAnswerAMessageAndTheProgramStopsCleanly)
{
    start(stack_tree(port, "udp,tcp"));
    ASSERT_TRUE(ready()) << log();
    EXPECT_EQ(0, message("u1"));
    EXPECT_EQ(0, message("t1"));

    std::string out = log();
    EXPECT_EQ(1u, phone_test::countOf(out, "[voip-app] started"));
    EXPECT_EQ(1u, phone_test::countOf(out, "Bind SIP to sip:127.0.0.1:" + std::to_string(port)));
    EXPECT_NE(std::string::npos, out.find("SIP parser can parse Mac headers"));
    EXPECT_NE(std::string::npos, out.find("received MESSAGE: "));
    EXPECT_EQ("", voip.notify->receive(0)) << "readiness is sent once";

    int st = voip.terminate(10000);
    ASSERT_NE(-1, st) << voip.output();
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    out = log();
    EXPECT_EQ(1u, phone_test::countOf(out, "shutdown all nuas .. breaking the root")) << out;
    EXPECT_NE(std::string::npos, out.find("app: SHUTDOWN: SIP")) << out;
}
