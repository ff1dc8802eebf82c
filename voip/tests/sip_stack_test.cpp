// The SIP stack's life cycle against SIPp: readiness, user agents on UDP, TCP and TLS, a
// shared port, a restart on a transport change, a port held by someone else, the stack's trace.
#include "glue_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include "testing/Files.h"
#include "testing/Ports.h"
#include "testing/Sipp.h"

using namespace glue;

namespace {

// Shared by the tests here. start() sets it up and TearDown() finishes it, so a test that starts
// the program several times has to finish one run before the next start().
env g_env;
const std::string &g_root = core_test::root();

const std::string SCENARIOS = phone_test::sourcePath("voip/tests/sipp/");

// The default tree with every account on one local port (one user agent) and account 1's
// transport, and the trace of the stack at sip_level into the file "voip.trace".
std::string stack_tree(int port, const std::string &transport, int sip_level = 0)
{
    // tree_set() returns the changed tree, so each result is assigned back; a dropped result would
    // lose that setting.
    std::string tree = default_tree();
    for (int a = 1; a <= 8; a++)
        tree = tree_set(tree, "config.VoIP.Accounts.Account" + std::to_string(a) + ".SIP.Common UserAgentPort",
                        std::to_string(port));
    tree = tree_set(tree, "config.VoIP.Accounts.Account1.SIP.Common Transport", transport);
    tree = tree_set(tree, "config.Trace.VoIP SIPLevel", std::to_string(sip_level));
    // The mode is given as a file name here, and trace() reads that same name under var/log of the
    // run root. The two have to change together.
    return tree_set(tree, "config.Trace.Common Mode", "voip.trace");
}

// A test builds a tree with port in it, calls start(), waits for ready() and then sends traffic.
// Messages sent before readiness could meet a socket that is not bound yet.
struct SipStack : ::testing::Test {
    voip_process voip;
    // Free for both UDP and TCP, because the tests use the same number on either transport, and
    // the first test on both at once.
    int port = phone_test::freeUdpTcpPort();

    void start(const std::string &tree)
    {
        g_env.bind_sip = false;
        g_env.start(tree, true);
        voip.notify.reset(); // its destructor removes the socket file a new one would bind
        g_env.start_voip(voip);
    }

    // Takes one notification off the socket, so a second call waits for a further one. The
    // transport test relies on this to see the restart, where the program reports READY=1 again.
    bool ready(int timeout_ms = 20000) { return voip.notify->receive(timeout_ms) == "READY=1"; }

    std::string trace() const { return phone_test::readFile(g_root + "/var/log/voip.trace"); }
    // The program's log lines (to the trace file) after its standard output.
    std::string log() const { return voip.output() + trace(); }

    // Runs one SIPp scenario and returns its exit code, 0 for success. "u1" is SIPp's UDP mode
    // with one socket and "t1" its TCP mode with one. A failure is recorded here with both sides'
    // logs, so callers need only compare the result with 0.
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

    // Changes one parameter through the configuration daemon, which notifies the program.
    static void set_config(const char *node, const char *param, const char *value)
    {
        // The change takes effect in another process, so the caller has to wait for a sign of it,
        // such as ready() after a new transport.
        config_object *obj = create_config_object(0);
        obj->begin(obj, MODULE_CONFIG, eSet);
        obj->add(obj, node, param, value);
        obj->send(obj);
        free_config_object(obj);
    }

    void TearDown() override
    {
        // The program goes first, while the environment it runs in still exists.
        stop(voip.pid);
        g_env.finish();
    }
};

// Sockets on 127.0.0.1:port of the machine: UDP ones, or TCP ones listening.
int sockets_on(const char *proto, int port)
{
    char local[32];
    snprintf(local, sizeof local, "0100007F:%04X", port);
    std::string table = phone_test::readFile(std::string("/proc/net/") + proto);
    int count = 0;
    size_t pos = 0;
    // The search begins at the first newline, which skips the table's heading. After the final
    // newline the rest is empty, sscanf() matches nothing and the next find() ends the loop.
    while ((pos = table.find('\n', pos)) != std::string::npos) {
        size_t end = table.find('\n', ++pos);
        std::string line = table.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        // The slot number is skipped and not counted, so a full match is 3: local address, remote
        // address, state. State 0A is a listening TCP socket; accepted connections share the local
        // port and would otherwise raise the count.
        char addr[64] = "", rem[64] = "", st[8] = "";
        if (sscanf(line.c_str(), "%*s %63s %63s %7s", addr, rem, st) == 3 && std::string(addr) == local &&
            (strcmp(proto, "udp") == 0 || strcmp(st, "0A") == 0))
            count++;
    }
    return count;
}

}  // namespace

TEST_F(SipStack, UdpAndTcpAnswerAMessageAndTheProgramStopsCleanly)
{
    start(stack_tree(port, "udp,tcp"));
    ASSERT_TRUE(ready()) << log();
    EXPECT_EQ(0, message("u1"));
    EXPECT_EQ(0, message("t1"));

    // Eight accounts on one port: one user agent, one socket per transport.
    EXPECT_EQ(1, sockets_on("udp", port));
    EXPECT_EQ(1, sockets_on("tcp", port));
    std::string out = log();
    // Exact counts, since a search for the text alone would also pass if each of the eight
    // accounts had bound an agent of its own.
    EXPECT_EQ(1u, phone_test::countOf(out, "[voip-app] started"));
    EXPECT_EQ(1u, phone_test::countOf(out, "Bind SIP to sip:127.0.0.1:" + std::to_string(port)));
    EXPECT_NE(std::string::npos, out.find("SIP DSCP 26")) << "the configured DSCP without an LLDP policy";
    EXPECT_NE(std::string::npos, out.find("SIP parser can parse Mac headers"));
    EXPECT_NE(std::string::npos, out.find("received MESSAGE: "));
    // ready() has already taken the first notification, and a timeout of 0 does not wait, so text
    // here would be a second one.
    EXPECT_EQ("", voip.notify->receive(0)) << "readiness is sent once";

    int st = voip.terminate(10000);
    // -1 is no wait status, so it is ruled out before the W macros take the value apart.
    ASSERT_NE(-1, st) << voip.output();
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    // Read again, because the earlier copy was made before the shutdown lines were written.
    out = log();
    EXPECT_EQ(1u, phone_test::countOf(out, "shutdown all nuas .. breaking the root")) << out;
    EXPECT_NE(std::string::npos, out.find("app: SHUTDOWN: SIP")) << out;
}

// The process stays the same throughout: its own output ends up with two "started" lines, and the
// second READY=1 marks the point from which the new transport can be tested.
TEST_F(SipStack, ATransportChangeRestartsTheStack)
{
    start(stack_tree(port, "udp"));
    ASSERT_TRUE(ready()) << log();
    EXPECT_EQ(0, message("u1"));
    EXPECT_EQ(0, sockets_on("tcp", port));

    set_config("config.VoIP.Accounts.Account1.SIP.Common", "Transport", "tcp");
    ASSERT_TRUE(ready(30000)) << log();
    EXPECT_NE(std::string::npos, log().find("restarted PBX SIP MAIN thread"));
    EXPECT_EQ(0, message("t1"));
    EXPECT_EQ(0, sockets_on("udp", port)) << "the old socket is closed";
    EXPECT_EQ(1, sockets_on("tcp", port));
    EXPECT_EQ(2u, phone_test::countOf(voip.output(), "[voip-app] started"));
}

TEST_F(SipStack, APortHeldElsewhereIsTriedAgainUntilItIsFree)
{
    // Bound to the same loopback address and port before the program starts, and as UDP, the one
    // transport configured here, so that the agent's own bind fails.
    int holder = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons((uint16_t)port);
    ASSERT_EQ(0, bind(holder, (sockaddr *)&addr, sizeof addr));

    start(stack_tree(port, "udp"));
    // Two failed starts, 2 s apart, then the port is let go.
    ASSERT_TRUE(waitFor([&] { return phone_test::countOf(log(), "nua_create error") >= 2; }, 20000)) << log();
    // Has to come before close(): once the port is free, a readiness message is what the test
    // waits for.
    EXPECT_EQ("", voip.notify->receive(0));
    close(holder);
    ASSERT_TRUE(ready()) << log();
    EXPECT_EQ(0, message("u1"));
}

TEST_F(SipStack, StackTraceLevelsKeepSecretsOut)
{
    const struct {
        int level;
        bool stack_lines; // the stack's own lines reach the trace file
    } cases[] = {{-1, false}, {0, false}, {1, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE("SIPLevel " + std::to_string(c.level));
        // Each case starts a new process on a port of its own, so it does not depend on how soon
        // the last one's port is free again.
        port = phone_test::freeUdpTcpPort();
        start(stack_tree(port, "udp", c.level));
        ASSERT_TRUE(ready()) << log();
        EXPECT_EQ(0, message("u1", "message_secrets.xml"));
        // Ended before the logs are read, so that lines written during the shutdown are searched
        // for secrets too.
        ASSERT_EQ(0, voip.terminate(10000) == -1);
        std::string all = log();
        EXPECT_EQ(std::string::npos, all.find("5ecre7")) << "a secret reached the log";
        EXPECT_EQ(c.stack_lines, trace().find("[sip]") != std::string::npos) << trace();
        if (c.stack_lines) {
            EXPECT_NE(std::string::npos, all.find("MESSAGE sip:1001@")) << "the stack dumps messages";
            // These three lines show that the message was dumped with its secrets masked. Without
            // them, a stack that logged nothing would pass the search above as well.
            EXPECT_NE(std::string::npos, all.find("inline:***"));
            EXPECT_NE(std::string::npos, all.find("Authorization: Digest ***"));
        }
        // Ends this case's run so that the next start() finds a finished environment. GoogleTest
        // calls TearDown() once more after the last case, so it has to bear two calls in a row.
        TearDown();
    }
}

namespace {

// Files of a test CA and the phone's own certificate for 127.0.0.1.
void make_certificates(const std::string &dir)
{
    // mkdir() makes one level, so the parent directory has to exist already; the caller creates
    // etc first.
    mkdir(dir.c_str(), 0700);
    auto openssl = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "openssl");
        ASSERT_EQ(0, run(args)) << args[1];
    };
    openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Test CA", "-keyout",
             dir + "/ca.key", "-out", dir + "/cafile.pem"});
    openssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", dir + "/agent.key",
             "-out", dir + "/agent.csr"});
    // The signing request carries no alternative name; the extension file adds the address when
    // the CA signs.
    phone_test::writeFile(dir + "/ext.cnf", "subjectAltName=IP:127.0.0.1\n");
    openssl({"x509", "-req", "-in", dir + "/agent.csr", "-CA", dir + "/cafile.pem", "-CAkey", dir + "/ca.key",
             "-CAcreateserial", "-days", "2", "-extfile", dir + "/ext.cnf", "-out", dir + "/agent.crt"});
    // One PEM file with the private key first and the certificate after it.
    phone_test::writeFile(dir + "/agent.pem",
                          phone_test::readFile(dir + "/agent.key") + phone_test::readFile(dir + "/agent.crt"));
}

// One request over TLS, the server verified against ca_file: the first response line, or "".
std::string tls_request(int port, const std::string &ca_file, const std::string &request)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    std::string status;
    SSL *ssl = nullptr;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons((uint16_t)port);
    timeval tv = {10, 0};
    // A server that accepts and then stays silent makes a read fail after 10 s instead of blocking
    // the test for good.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (ctx && SSL_CTX_load_verify_locations(ctx, ca_file.c_str(), nullptr) == 1 &&
        connect(fd, (sockaddr *)&addr, sizeof addr) == 0) {
        // Set before SSL_new(), because a connection takes over the context's settings when it is
        // created. With peer verification on, an untrusted certificate fails the handshake and the
        // result is "".
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        SSL_set1_host(ssl, "127.0.0.1");
        if (SSL_connect(ssl) == 1 && SSL_write(ssl, request.data(), (int)request.size()) == (int)request.size()) {
            char buf[4096];
            std::string got;
            int n;
            // The status line can arrive in pieces, so reading goes on until a line end, or until
            // an error, a timeout or the end of the stream.
            while (got.find("\r\n") == std::string::npos && (n = SSL_read(ssl, buf, sizeof buf)) > 0)
                got.append(buf, (size_t)n);
            status = got.substr(0, got.find("\r\n"));
        }
    }
    if (ssl)
        SSL_free(ssl);
    // SSL_set_fd() leaves the descriptor with the caller, so SSL_free() does not close it.
    close(fd);
    SSL_CTX_free(ctx);
    return status;
}

}  // namespace

TEST_F(SipStack, TlsAgentAnswersAMessageWithItsCertificate)
{
    std::string certs = g_root + "/etc/certificates";
    // The certificates are in place before the program starts and binds its TLS agent.
    mkdir((g_root + "/etc").c_str(), 0755);
    make_certificates(certs);
    start(stack_tree(port, "tls"));
    ASSERT_TRUE(ready()) << log();
    EXPECT_NE(std::string::npos, log().find("Bind SIP to sips:127.0.0.1:" + std::to_string(port)));
    // TLS runs over TCP, so its listener shows in the tcp table.
    EXPECT_EQ(1, sockets_on("tcp", port));

    std::string p = std::to_string(port);
    std::string request = "MESSAGE sip:1001@127.0.0.1:" + p + ";transport=tls SIP/2.0\r\n"
                          "Via: SIP/2.0/TLS 127.0.0.1:5999;branch=z9hG4bKtls1\r\n"
                          "From: <sip:tester@127.0.0.1>;tag=t1\r\n"
                          "To: <sip:1001@127.0.0.1>\r\n"
                          "Call-ID: tls-message-1\r\nCSeq: 1 MESSAGE\r\nMax-Forwards: 70\r\n"
                          "Content-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello";
    EXPECT_EQ("SIP/2.0 200 OK", tls_request(port, certs + "/cafile.pem", request)) << log();
    // A second client checks the chain: -verify_return_error turns a verification error into a
    // failed exit, and the empty input lets s_client end after the handshake.
    EXPECT_EQ(0, run({"sh", "-c", "openssl s_client -connect 127.0.0.1:" + p + " -CAfile " + certs +
                                      "/cafile.pem -verify_return_error -brief </dev/null"}));
}
