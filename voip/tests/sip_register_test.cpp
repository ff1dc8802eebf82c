// Registration against kamailio: digest over UDP and TCP, a wrong password, unregistering,
// and MESSAGE answers; the Accounts row follows.
#include "glue_fixture.h"

#include "phone/cloak.h"
#include "testing/Kamailio.h"
#include "testing/Ports.h"
#include "testing/Sipp.h"

using namespace glue;

namespace {

env g_env;
const std::string &g_root = core_test::root();
const std::string SCENARIOS = VOIP_SOURCE_TOP "/voip/tests/sipp/";

std::string encrypted(const std::string &secret)
{
    char buf[512];
    snprintf(buf, sizeof buf, "%s", secret.c_str());
    if (encryptConfigurationParameter(0, buf, sizeof buf) != 0)
        return "";
    return buf;
}

// Account 1 (number and user 1001) registering at registrar; every account on one local port.
std::string register_tree(int port, const std::string &transport, const std::string &registrar,
                          const std::string &password, int interval = 60)
{
    std::string tree = default_tree();
    for (int a = 1; a <= 8; a++)
        tree = tree_set(tree, "config.VoIP.Accounts.Account" + std::to_string(a) + ".SIP.Common UserAgentPort",
                        std::to_string(port));
    const std::string acc = "config.VoIP.Accounts.Account1.SIP.";
    tree = tree_set(tree, acc + "Common Transport", transport);
    tree = tree_set(tree, acc + "Common AuthUsername", "1001");
    tree = tree_set(tree, acc + "Common AuthPassword", encrypted(password));
    tree = tree_set(tree, acc + "Proxy.Common ProxyServerMode", "parking");
    tree = tree_set(tree, acc + "Proxy.ProxyList.Proxy1 ProxyServer", registrar);
    tree = tree_set(tree, acc + "Proxy.ProxyList.Proxy1 RegistrationServer", registrar);
    tree = tree_set(tree, acc + "Proxy.Registration Enable", "true");
    tree = tree_set(tree, acc + "Proxy.Registration Interval", std::to_string(interval));
    tree = tree_set(tree, acc + "Proxy.Registration ReRegisterInterval", "2");
    return tree_set(tree, "config.Trace.Common Mode", "voip.trace");
}

struct SipRegister : ::testing::Test {
    voip_process voip;
    phone_test::Kamailio kamailio;
    int port = phone_test::freeUdpTcpPort();
    int registrar_port = phone_test::freeUdpTcpPort();

    void SetUp() override
    {
        ASSERT_TRUE(kamailio.start(g_root + "/kamailio", "127.0.0.1", registrar_port, {{"1001", "secret"}}))
            << kamailio.log();
    }

    void start(const std::string &tree)
    {
        g_env.bind_sip = false;
        g_env.start(tree, true);
        voip.notify.reset();
        g_env.start_voip(voip);
        ASSERT_EQ("READY=1", voip.notify->receive(20000)) << log();
    }

    std::string registrar() const { return "127.0.0.1:" + std::to_string(registrar_port); }
    std::string log() const { return voip.output() + phone_test::readFile(g_root + "/var/log/voip.trace"); }

    // One column of account 1's Accounts row.
    std::string account(const std::string &column)
    {
        std::string out = g_root + "/var/log/sqlite.out";
        phone_test::ChildProcess q;
        q.start({"sqlite3", g_env.db("monitoring.db"), "SELECT " + column + " FROM Accounts WHERE account_id = 1;"},
                out);
        q.exitCode(5000);
        std::string v = phone_test::readFile(out);
        unlink(out.c_str());
        while (!v.empty() && (v.back() == '\n' || v.back() == '\r'))
            v.pop_back();
        return v;
    }

    bool account_becomes(const std::string &column, const std::string &value, int timeout_ms = 15000)
    {
        return waitFor([&] { return account(column) == value; }, timeout_ms, 100);
    }

    void stop_phone()
    {
        stop(voip.pid);
        g_env.finish();
    }

    void TearDown() override
    {
        stop_phone();
        kamailio.stop();
    }
};

}  // namespace

TEST_F(SipRegister, RightPasswordRegistersOverUdpAndTcp)
{
    for (const char *transport : {"udp", "tcp"}) {
        SCOPED_TRACE(transport);
        start(register_tree(port, transport, registrar(), "secret"));
        ASSERT_TRUE(account_becomes("registration", "done")) << log() << kamailio.log();
        EXPECT_EQ("127.0.0.1", account("registrar"));
        EXPECT_NE("0", account("expires"));
        std::string l = log();
        EXPECT_EQ(1u, phone_test::countOf(l, "trying to authenticate REGISTER"));
        EXPECT_NE(std::string::npos, l.find("successfully registered"));
        EXPECT_EQ(std::string::npos, l.find("secret")) << "the password reached the log";
        stop_phone();
        port = phone_test::freeUdpTcpPort();
    }
}

TEST_F(SipRegister, WrongPasswordFailsAfterOneRetryAndWaitsToTryAgain)
{
    start(register_tree(port, "udp", registrar(), "wrong"));
    ASSERT_TRUE(account_becomes("registration", "failed")) << log() << kamailio.log();
    std::string l = log();
    EXPECT_EQ(1u, phone_test::countOf(l, "trying to authenticate REGISTER")) << l;
    EXPECT_NE(std::string::npos, l.find("retry register after 2 seconds"));
    // The next attempt comes after the retry interval and is refused the same way.
    ASSERT_TRUE(waitFor([&] { return phone_test::countOf(log(), "trying to authenticate REGISTER") >= 2; }, 15000));
    EXPECT_EQ(std::string::npos, log().find("successfully registered"));
}

TEST_F(SipRegister, MessageThroughTheRegistrarReachesTheRegisteredPhone)
{
    start(register_tree(port, "udp", registrar(), "secret"));
    ASSERT_TRUE(account_becomes("registration", "done")) << log();
    // A peer reaches the phone through the registrar: kamailio finds the binding.
    phone_test::SippRun run;
    run.scenario = SCENARIOS + "message.xml";
    run.target = registrar();
    run.artefacts = g_root + "/var/log";
    run.name = "sipp-via-registrar";
    EXPECT_EQ(0, phone_test::runSipp(run, 15000)) << phone_test::sippLogs(run) << log();
    EXPECT_NE(std::string::npos, log().find("received MESSAGE: "));
}
