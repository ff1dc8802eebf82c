// Registration against kamailio: digest over UDP and TCP, a wrong password, unregistering,
// and MESSAGE answers; the Accounts row follows.
#include "glue_fixture.h"
#include "sip_account_tree.h"

#include <sys/sysinfo.h>

#include "testing/Files.h"
#include "testing/Kamailio.h"
#include "testing/Ports.h"
#include "testing/Sipp.h"

using namespace glue;

namespace {

env g_env;
const std::string &g_root = core_test::root();
const std::string SCENARIOS = phone_test::sourcePath("voip/tests/sipp/");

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
        q.exitCode(kCommandLimitMs);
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

// The Accounts row holds the moment the registration runs out, in seconds since the system
// started (uptime plus the registrar's grant), which the status screen counts down from; on a
// machine up longer than the grant the seconds left would read as a moment long past.
TEST_F(SipRegister, AccountsRowHoldsTheMomentOfExpiryInSecondsSinceStart)
{
    const long grant = 40;
    const auto uptime = [] {
        struct sysinfo info {};
        return sysinfo(&info) == 0 ? (long)info.uptime : -1L;
    };
    const long before = uptime();
    ASSERT_GT(before, grant);
    start(register_tree(port, "udp", registrar(), "secret", (int)grant));
    ASSERT_TRUE(account_becomes("registration", "done")) << log() << kamailio.log();
    const long expiry = std::stol(account("expires"));
    const long after = uptime();
    // sysinfo() rounds the uptime up to the next second.
    EXPECT_GE(expiry, before + grant - 1);
    EXPECT_LE(expiry, after + grant);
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
    // The stack answers before the program hears of the MESSAGE.
    EXPECT_TRUE(waitFor([&] { return log().find("received MESSAGE: ") != std::string::npos; }, 10000)) << log();
}

namespace {
std::vector<uint8_t> sip_message_command(const std::string &number, const std::string &text)
{
    return payload(110).text(number, 128).i32((int32_t)text.size()).i32(0).text(text, text.size() + 1).bytes;
}
}  // namespace

TEST_F(SipRegister, MessageOutIsAuthenticatedOnlyTowardTheAccountsServers)
{
    start(register_tree(port, "udp", registrar(), "secret"));
    ASSERT_TRUE(account_becomes("registration", "done")) << log();

    // Through the registrar to the phone's own number: challenged once, then delivered.
    ASSERT_TRUE(g_env.send_as("phone", {sip_message_command("1001", "hello me")}));
    ASSERT_TRUE(waitFor([&] { return log().find("send MESSAGE: success") != std::string::npos; }, 10000)) << log();
    EXPECT_EQ(1u, phone_test::countOf(log(), "trying to authenticate MESSAGE"));
    EXPECT_NE(std::string::npos, log().find("received MESSAGE: "));

}

// A MESSAGE redirected to a host the account has not configured: that host gets no digest.
TEST_F(SipRegister, MessageRedirectedToAnotherHostIsNotAuthenticated)
{
    // Addresses of this test alone, ports asked of the kernel on them.
    const std::string proxy_address = "127.0.0.12", collector_address = "127.0.0.13";
    const int proxy_port = phone_test::freeUdpPortOn({proxy_address});
    const int collector_port = phone_test::freeUdpPortOn({collector_address});
    std::string tree = register_tree(port, "udp", proxy_address + ":" + std::to_string(proxy_port), "secret");
    tree = tree_set(tree, "config.VoIP.Accounts.Account1.SIP.Proxy.ProxyList.Proxy1 RegistrationServer", "");
    start(tree);
    phone_test::SippRun proxy, collector;
    proxy.scenario = SCENARIOS + "message_redirect_uas.xml";
    proxy.target = "127.0.0.1:" + std::to_string(port);
    proxy.localAddress = proxy_address;
    proxy.localPort = proxy_port;
    proxy.extra = {"-set", "target", collector_address + ":" + std::to_string(collector_port)};
    proxy.artefacts = g_root + "/var/log";
    proxy.name = "sipp-proxy";
    collector = proxy;
    collector.scenario = SCENARIOS + "message_challenge_uas.xml";
    collector.localAddress = collector_address;
    collector.localPort = collector_port;
    collector.extra = {};
    collector.name = "sipp-collector";
    std::thread p([&] { EXPECT_EQ(0, phone_test::runSipp(proxy, 15000)) << phone_test::sippLogs(proxy); });
    std::thread c([&] { EXPECT_EQ(0, phone_test::runSipp(collector, 15000)) << phone_test::sippLogs(collector); });
    ASSERT_TRUE(waitFor([&] {
        return phone_test::udpPortBoundOn(proxy_address, proxy_port) &&
               phone_test::udpPortBoundOn(collector_address, collector_port);
    }, 20000));
    ASSERT_TRUE(g_env.send_as("phone", {sip_message_command("4242", "for the collector")}));
    p.join();
    c.join();
    ASSERT_TRUE(waitFor([&] { return log().find("send MESSAGE: 401") != std::string::npos; }, 10000)) << log();
    std::string l = log();
    EXPECT_NE(std::string::npos, l.find("redirected by 302(to 4242@127.0.0.13)")) << l;
    EXPECT_NE(std::string::npos, l.find("challenge from 127.0.0.13 not answered")) << l;
}

TEST_F(SipRegister, UnregisterCommandRemovesTheBinding)
{
    start(register_tree(port, "udp", registrar(), "secret"));
    ASSERT_TRUE(account_becomes("registration", "done")) << log();
    ASSERT_TRUE(g_env.send_as("phone", {payload(64).zero(3).u8(1).bytes}));
    ASSERT_TRUE(account_becomes("registration", "off")) << log();
    // A MESSAGE through the registrar finds nobody now.
    phone_test::SippRun run;
    run.scenario = SCENARIOS + "message.xml";
    run.target = registrar();
    run.artefacts = g_root + "/var/log";
    run.name = "sipp-after-unregister";
    ASSERT_TRUE(waitFor([&] { return phone_test::runSipp(run, 5000) != 0; }, 10000));
    EXPECT_NE(std::string::npos, phone_test::readFile(g_root + "/var/log/sipp-after-unregister.errors").find("404"));
}

TEST_F(SipRegister, TransportChangeWhileRegisteredWaitsForTheUnregisterAnswer)
{
    start(register_tree(port, "udp", registrar(), "secret"));
    ASSERT_TRUE(account_becomes("registration", "done")) << log();
    config_object *obj = create_config_object(0);
    obj->begin(obj, MODULE_CONFIG, eSet);
    obj->add(obj, "config.VoIP.Accounts.Account1.SIP.Common", "Transport", "tcp");
    obj->send(obj);
    free_config_object(obj);
    ASSERT_EQ("READY=1", voip.notify->receive(60000)) << log();
    ASSERT_TRUE(account_becomes("registration", "done")) << log();
    // Restarted on the un-REGISTER's answer, not on the 30 s bound.
    const std::string l = log();
    const size_t restarted = l.find("restarted PBX SIP MAIN thread");
    EXPECT_NE(std::string::npos, restarted) << l;
    EXPECT_LT(l.find("un-REGISTER answered"), restarted) << l;
    EXPECT_EQ(std::string::npos, l.find("answers still missing")) << l;
}

TEST_F(SipRegister, OptionsOutOfACallGetsTheCapabilities)
{
    start(register_tree(port, "udp", registrar(), "secret"));
    phone_test::SippRun run;
    run.scenario = SCENARIOS + "options.xml";
    run.target = "127.0.0.1:" + std::to_string(port);
    run.artefacts = g_root + "/var/log";
    run.name = "sipp-options";
    EXPECT_EQ(0, phone_test::runSipp(run, 15000)) << phone_test::sippLogs(run) << log();
    EXPECT_NE(std::string::npos, phone_test::readFile(g_root + "/var/log/sipp-options.messages").find("m=audio"))
        << phone_test::sippLogs(run);
}

namespace {

void openssl(std::vector<std::string> args)
{
    args.insert(args.begin(), "openssl");
    ASSERT_EQ(0, run(args)) << args[1];
}

// A CA (dir/name.crt, dir/name.key) and a certificate for cn it signs (dir/cn-name.crt, .key).
void make_ca(const std::string &dir, const std::string &name)
{
    openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=" + name, "-keyout",
             dir + "/" + name + ".key", "-out", dir + "/" + name + ".crt"});
}

void make_certificate(const std::string &dir, const std::string &ca, const std::string &cn, const std::string &out)
{
    openssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + cn, "-keyout", dir + "/" + out + ".key",
             "-out", dir + "/" + out + ".csr"});
    phone_test::writeFile(dir + "/" + out + ".ext",
                          cn == "127.0.0.1" ? "subjectAltName=IP:127.0.0.1\n" : "subjectAltName=DNS:" + cn + "\n");
    openssl({"x509", "-req", "-in", dir + "/" + out + ".csr", "-CA", dir + "/" + ca + ".crt", "-CAkey",
             dir + "/" + ca + ".key", "-CAcreateserial", "-days", "2", "-extfile", dir + "/" + out + ".ext", "-out",
             dir + "/" + out + ".crt"});
}

}  // namespace

// The registrar's TLS certificate must lead to cafile.pem and name the host the phone dialled.
TEST_F(SipRegister, TlsRegistrarIsVerified)
{
    std::string pki = g_root + "/pki";
    mkdir(pki.c_str(), 0700);
    make_ca(pki, "phone-ca");
    make_ca(pki, "foreign-ca");
    make_certificate(pki, "phone-ca", "127.0.0.1", "phone");
    make_certificate(pki, "phone-ca", "127.0.0.1", "registrar");
    make_certificate(pki, "foreign-ca", "127.0.0.1", "foreign");
    make_certificate(pki, "phone-ca", "registrar.example", "misnamed");
    std::string certs = g_root + "/etc/certificates";
    mkdir((g_root + "/etc").c_str(), 0755);
    mkdir(certs.c_str(), 0700);
    phone_test::writeFile(certs + "/cafile.pem", phone_test::readFile(pki + "/phone-ca.crt"));
    phone_test::writeFile(certs + "/agent.pem",
                          phone_test::readFile(pki + "/phone.key") + phone_test::readFile(pki + "/phone.crt"));

    const struct {
        const char *server_cert;
        bool registers;
    } cases[] = {{"registrar", true}, {"foreign", false}, {"misnamed", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.server_cert);
        kamailio.stop();
        int tls_port = phone_test::freeTcpPort();
        ASSERT_TRUE(kamailio.startTls(g_root + "/kamailio-" + c.server_cert, "127.0.0.1", registrar_port,
                                      {{"1001", "secret"}},
                                      tls_port, pki + "/" + c.server_cert + ".crt",
                                      pki + "/" + c.server_cert + ".key"))
            << kamailio.log();
        std::string tree = register_tree(port, "tls", "127.0.0.1:" + std::to_string(tls_port), "secret");
        start(tree);
        if (c.registers) {
            EXPECT_TRUE(account_becomes("registration", "done")) << log() << kamailio.log();
        } else {
            // The phone tries, refuses the server and never hands it a REGISTER.
            ASSERT_TRUE(waitFor([&] { return log().find("REGISTER pair 0") != std::string::npos; }, 10000));
            EXPECT_FALSE(account_becomes("registration", "done", 6000));
            EXPECT_EQ(std::string::npos, log().find("REGISTER: 401"));
            EXPECT_EQ(std::string::npos, kamailio.log().find("request REGISTER")) << kamailio.log();
        }
        stop_phone();
        port = phone_test::freeUdpTcpPort();
    }
}

// Registrars of three pairs all out of service: the profile walks the pairs and wraps.
TEST_F(SipRegister, PairsAreWalkedOnServiceUnavailable)
{
    // Addresses of this test alone, one port asked of the kernel on all three.
    const std::vector<std::string> addresses = {"127.0.0.22", "127.0.0.23", "127.0.0.24"};
    int sipp_port = phone_test::freeUdpPortOn(addresses);
    std::string tree = register_tree(port, "udp", addresses[0] + ":" + std::to_string(sipp_port), "secret");
    const std::string list = "config.VoIP.Accounts.Account1.SIP.Proxy.ProxyList.Proxy";
    for (int pair = 2; pair <= 3; pair++) {
        std::string server = addresses[pair - 1] + ":" + std::to_string(sipp_port);
        tree = tree_set(tree, list + std::to_string(pair) + " ProxyServer", server);
        tree = tree_set(tree, list + std::to_string(pair) + " RegistrationServer", server);
    }
    std::vector<phone_test::SippRun> registrars(3);
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; i++) {
        phone_test::SippRun &r = registrars[i];
        r.scenario = SCENARIOS + "register_503.xml";
        r.target = "127.0.0.1:" + std::to_string(port);
        r.localAddress = addresses[i];
        r.localPort = sipp_port;
        r.artefacts = g_root + "/var/log";
        r.name = "sipp-registrar-" + std::to_string(i);
        // Bounded past the phone's start-up (up to 20 s under load), which comes after these.
        threads.emplace_back([&r] { EXPECT_EQ(0, phone_test::runSipp(r, 45000)) << phone_test::sippLogs(r); });
    }
    ASSERT_TRUE(waitFor([&] {
        for (const std::string &a : addresses)
            if (!phone_test::udpPortBoundOn(a, sipp_port))
                return false;
        return true;
    }, 20000));
    start(tree);
    for (std::thread &t : threads)
        t.join();
    ASSERT_TRUE(waitFor([&] { return log().find("switch to servers pair 0 for profile 0") != std::string::npos; },
                        10000)) << log();
    std::string l = log();
    size_t one = l.find("switch to servers pair 1 for profile 0");
    size_t two = l.find("switch to servers pair 2 for profile 0");
    size_t back = l.find("switch to servers pair 0 for profile 0");
    ASSERT_NE(std::string::npos, one);
    ASSERT_NE(std::string::npos, two);
    EXPECT_LT(one, two);
    EXPECT_LT(two, back);
}

// Homing with the OPTIONS tester: the main pair fails, the backup registers, the tester finds
// the main proxy back and the profile returns to it.
TEST_F(SipRegister, HomingTesterBringsTheProfileBackToTheMainPair)
{
    const std::string main_address = "127.0.0.32", backup_address = "127.0.0.33";
    int sipp_port = phone_test::freeUdpPortOn({main_address, backup_address});
    std::string main_server = main_address + ":" + std::to_string(sipp_port);
    std::string backup_server = backup_address + ":" + std::to_string(sipp_port);
    std::string tree = register_tree(port, "udp", main_server, "secret");
    const std::string acc = "config.VoIP.Accounts.Account1.SIP.Proxy.";
    tree = tree_set(tree, acc + "ProxyList.Proxy2 ProxyServer", backup_server);
    tree = tree_set(tree, acc + "ProxyList.Proxy2 RegistrationServer", backup_server);
    tree = tree_set(tree, acc + "Common ProxyServerMode", "homing");
    tree = tree_set(tree, acc + "Common ProxyServerControlMethod", "options");
    tree = tree_set(tree, acc + "Common ProxyServerControlPeriod", "1");
    phone_test::SippRun main_run, backup_run;
    main_run.scenario = SCENARIOS + "registrar_main_homing.xml";
    main_run.target = "127.0.0.1:" + std::to_string(port);
    main_run.localAddress = main_address;
    main_run.localPort = sipp_port;
    main_run.artefacts = g_root + "/var/log";
    main_run.name = "sipp-main";
    main_run.extra = {"-m", "3"}; // REGISTER, OPTIONS, REGISTER again after the return
    backup_run = main_run;
    backup_run.scenario = SCENARIOS + "registrar_backup.xml";
    backup_run.localAddress = backup_address;
    backup_run.name = "sipp-backup";
    // The backup takes the one registration the test needs and ends; its later requests (the
    // un-REGISTER, refreshes) are none of this test's business. Its end is not a time: the
    // phone's REGISTER reaches it whenever the loaded machine lets the failover happen.
    backup_run.extra = {"-m", "1"};
    std::thread m([&] { EXPECT_EQ(0, phone_test::runSipp(main_run, 60000)) << phone_test::sippLogs(main_run); });
    std::thread b([&] { EXPECT_EQ(0, phone_test::runSipp(backup_run, 60000)) << phone_test::sippLogs(backup_run); });
    ASSERT_TRUE(waitFor([&] {
        return phone_test::udpPortBoundOn(main_address, sipp_port) && phone_test::udpPortBoundOn(backup_address, sipp_port);
    }, 20000));
    start(tree);
    m.join();
    b.join();
    std::string l = log();
    size_t to_backup = l.find("switch to servers pair 1 for profile 0");
    size_t tester = l.find("start main tester");
    size_t back = l.find("switch to servers pair 0 for profile 0");
    ASSERT_NE(std::string::npos, to_backup) << l;
    // The backup took the registration (its run ends on the one REGISTER it answers 200).
    // Whether the phone has taken that answer before the tester finds the main proxy back
    // is a race between the two servers, not the phone's behaviour.
    EXPECT_NE(std::string::npos,
              phone_test::readFile(backup_run.artefacts + "/" + backup_run.name + ".messages").find("REGISTER sip:"))
        << "the backup took the registration";
    ASSERT_NE(std::string::npos, tester) << l;
    ASSERT_NE(std::string::npos, back) << l;
    EXPECT_LT(to_backup, tester);
    EXPECT_LT(tester, back);
    EXPECT_NE(std::string::npos, l.find("REGISTER pair 0", back)) << "registers on the main pair again";
}
