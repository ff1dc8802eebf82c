// The session engine against the ACS double: openings, authentication, redirects, retries,
// TLS and the queued TransferComplete.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include "cwmp/cwmp_transport.h"
#include "cwmp_H.h"
#include "engine_fixture.h"
#include "testing/Files.h"
#include "testing/Ports.h"

using namespace tr069_test;

namespace {

struct SessionCase {
    const char *what;
    const char *acs;       // members of the double's settings
    bool credentials;      // give the context user "cpe" / password "secret"
    int expected_result;   // of cwmp_run_session; -2: any non-zero
    std::vector<std::string> received; // elements from the client, in order (empty: not checked)
    size_t informs;        // Informs received (0: not checked)
    std::vector<std::string> auth; // Authorization scheme of each Inform ("" none; empty list: not checked)
    const char *log;       // a line the trace must hold (nullptr: none)
};

const std::string creds = R"("user": "cpe", "password": "secret", "realm": "acs-realm", )";

const SessionCase session_cases[] = {
    {"InformResponse: session opens, empty POST, 204 ends it", R"("sessions": [{"open": "inform"}])", false, 0,
     {"Inform", "Empty"}, 1, {""}, "Got 204 No Content for end of session"},
    {"Digest 401, then accepted", R"("sessions": [{"open": "digest"}])", true, 0, {"Inform", "Inform", "Empty"}, 2,
     {"", "Digest"}, "Digest authentication"},
    {"Digest 401 three times: the attempt ends, retries follow",
     R"("sessions": [{"open": "digest", "digest_failures": 1000}])", true, 401, {}, 30, {}, "Try#1 interval [5:10]"},
    {"Basic challenge over http: sent, with a warning", R"("sessions": [{"open": "basic"}])", true, 0,
     {"Inform", "Inform", "Empty"}, 2, {"", "Basic"}, "Warning: Basic authentication over plain http"},
    {"401 without a challenge: no credentials, the attempt fails", R"("sessions": [{"open": "nochallenge"}])", true,
     401, {}, 10, {"", "", "", "", "", "", "", "", "", ""}, "401 without a challenge"},
    {"302 to the second listener: the session goes on there",
     R"("sessions": [{"open": "redirect", "redirect_status": 302}])", false, 0, {"Inform", "Inform", "Empty"}, 2, {},
     "302 Found"},
    {"307 to the second listener", R"("sessions": [{"open": "redirect", "redirect_status": 307}])", false, 0,
     {"Inform", "Inform", "Empty"}, 2, {}, "307 Temporary Redirect"},
    {"six redirects in a row: capped at five", R"("sessions": [{"open": "redirect", "redirect_count": 60}])", false,
     -2, {}, 60, {}, "More than 5 redirects in a row: refused"},
    {"refused (503) twice, then accepted", R"("sessions": [{"open": "refuse", "refuse_count": 2}])", false, 0,
     {"Inform", "Inform", "Inform", "Empty"}, 3, {}, "Try#2 interval [10:20]"},
    {"connection closed twice, then accepted",
     R"("sessions": [{"open": "refuse", "refuse_count": 2, "refuse_kind": "close"}])", false, 0,
     {"Inform", "Inform", "Inform", "Empty"}, 3, {}, "Try#2 interval [10:20]"},
    {"never answers: ten tries with doubling windows", R"("sessions": [{"open": "silent"}])", false, -2, {}, 10, {},
     "Try#9 interval [1280:2560]"},
};

void PrintTo(const SessionCase &c, std::ostream *os)
{
    *os << c.what;
}

class SessionModes : public EngineTest, public ::testing::WithParamInterface<SessionCase> {};

}  // namespace

TEST_P(SessionModes, AgainstTheAcsDouble)
{
    const SessionCase &c = GetParam();
    std::string settings = c.acs;
    startAcs(creds + settings);
    if (c.credentials)
        cwmp_set_auth(ctx, "cpe", "secret");
    std::string configured = ctx->acs_url;
    cwmp_add_event(ctx, EV_BOOT, nullptr);
    int r = runSession();
    if (c.expected_result == -2) {
        EXPECT_NE(0, r);
    } else {
        EXPECT_EQ(c.expected_result, r);
    }
    if (!c.received.empty()) {
        EXPECT_EQ(c.received, acs->received()) << log();
    }
    std::vector<Exchange> informs = acs->receivedOf("Inform");
    if (c.informs) {
        EXPECT_EQ(c.informs, informs.size());
    }
    if (!c.auth.empty()) {
        std::vector<std::string> auth;
        for (const Exchange &e : informs)
            auth.push_back(e.auth);
        EXPECT_EQ(c.auth, auth);
    }
    if (c.log) {
        EXPECT_NE(std::string::npos, log().find(c.log)) << log();
    }
    EXPECT_TRUE(acs->violations().empty()) << ::testing::PrintToString(acs->violations());
    // A redirect lasts one session; failed openings keep their events for the next.
    EXPECT_EQ(configured, ctx->acs_url);
    if (r != 0) {
        EXPECT_TRUE(ctx->pending_events & EV_BOOT);
    } else {
        EXPECT_FALSE(ctx->pending_events & EV_BOOT);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, SessionModes, ::testing::ValuesIn(session_cases),
                         [](const ::testing::TestParamInfo<SessionCase> &i) { return "case" + std::to_string(i.index); });

namespace {

// Why an opening failed, as the trace tells it: the ACS's host and the cause.
struct CauseCase {
    const char *what;
    const char *acs;   // members of the double's settings; nullptr: no double
    bool listenMute;   // a listener of the test's own that never answers is the ACS
    const char *cause; // after "ACS 127.0.0.1:PORT: "
};

const CauseCase cause_cases[] = {
    {"HTTP error status", R"("sessions": [{"open": "refuse", "refuse_count": 1000}])", false, "HTTP status 503"},
    {"connection closed without an answer", R"("sessions": [{"open": "silent"}])", false,
     "connection closed by the ACS"},
    {"an error page instead of a SOAP answer",
     R"("sessions": [{"open": "refuse", "refuse_count": 1000, "refuse_kind": "500page"}])", false,
     "HTTP status 500"},
    {"an answer cut off half-way", R"("sessions": [{"open": "refuse", "refuse_count": 1000, "refuse_kind": "cut"}])",
     false, "answer cut off or unreadable (HTTP status 200)"},
    {"nothing listens", nullptr, false, "connection refused"},
    {"accepted and never answered", nullptr, true, "timed out"},
};

void PrintTo(const CauseCase &c, std::ostream *os)
{
    *os << c.what;
}

class FailureCauses : public EngineTest, public ::testing::WithParamInterface<CauseCase> {};

}  // namespace

TEST_P(FailureCauses, NameTheAcsHostAndTheCause)
{
    const CauseCase &c = GetParam();
    int port, mute = -1;
    if (c.acs) {
        startAcs(c.acs);
        port = acs->port();
    } else if (c.listenMute) {
        // The kernel completes the connections into the backlog; nobody reads them.
        mute = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ASSERT_EQ(0, bind(mute, (sockaddr *)&a, sizeof a));
        ASSERT_EQ(0, listen(mute, 32));
        ASSERT_EQ(0, getsockname(mute, (sockaddr *)&a, &len));
        port = ntohs(a.sin_port);
        // The engine's own receive time-out, shortened from its 30 s (negative: microseconds).
        ctx->soap->recv_timeout = -300000;
    } else {
        port = phone_test::freeTcpPort();
        ASSERT_GT(port, 0);
    }
    std::string host = "127.0.0.1:" + std::to_string(port);
    ASSERT_EQ(0, cwmp_set_acs_url(ctx, ("http://" + host + "/acs").c_str()));
    cwmp_add_event(ctx, EV_BOOT, nullptr);
    EXPECT_NE(0, runSession());
    std::string expected = "Problem while sending/receiving Inform message: ACS " + host + ": " + c.cause + "\n";
    EXPECT_NE(std::string::npos, log().find(expected)) << expected << log();
    if (mute >= 0)
        close(mute);
}

INSTANTIATE_TEST_SUITE_P(Causes, FailureCauses, ::testing::ValuesIn(cause_cases),
                         [](const ::testing::TestParamInfo<CauseCase> &i) { return "case" + std::to_string(i.index); });

TEST(AcsHost, LeavesOutUserInformationAndPath)
{
    EXPECT_EQ("acs.example.net:7547", cwmp_acs_host("https://cpe:secret@acs.example.net:7547/cwmp?x=1"));
    EXPECT_EQ("127.0.0.1", cwmp_acs_host("http://127.0.0.1/acs"));
    EXPECT_EQ("[::1]:80", cwmp_acs_host("http://u@[::1]:80"));
}

TEST_F(EngineTest, RedirectedSessionContinuesOnTheSecondListener)
{
    startAcs(R"("sessions": [{"open": "redirect", "requests": [{"method": "GetRPCMethods"}]}])");
    EXPECT_EQ(0, runSession());
    std::vector<Exchange> all = acs->exchanges();
    std::vector<int> listeners;
    for (const Exchange &e : all)
        if (e.direction == "in")
            listeners.push_back(e.listener);
    EXPECT_EQ((std::vector<int>{0, 1, 1, 1}), listeners);
    // The next session starts at the configured URL again.
    EXPECT_EQ(0, runSession());
    std::vector<Exchange> informs = acs->receivedOf("Inform");
    ASSERT_EQ(4u, informs.size());
    EXPECT_EQ(0, informs[2].listener);
    EXPECT_EQ(acs->url(0), ctx->acs_url);
}

namespace {

struct TlsCase {
    const char *what;
    const char *cert_name; // the name the server certificate is made for
    bool trusted;          // the client trusts the CA that signed it
    int expected;
    const char *cause;     // what the failure's log line says after "TLS: " (nullptr: no failure)
};

const TlsCase tls_cases[] = {
    {"trusted CA, matching address: session", "127.0.0.1", true, 0, nullptr},
    {"certificate from another CA: refused", "127.0.0.1", false, SOAP_SSL_ERROR, "certificate verify failed"},
    {"host name mismatch: refused", "127.0.0.9", true, SOAP_SSL_ERROR, "host name mismatch"},
};

void PrintTo(const TlsCase &c, std::ostream *os)
{
    *os << c.what;
}

class TlsModes : public EngineTest, public ::testing::WithParamInterface<TlsCase> {};

}  // namespace

TEST_P(TlsModes, Https)
{
    const TlsCase &c = GetParam();
    std::string dir = root + "/tmp";
    ASSERT_TRUE(makeTestCa(dir, "acs", c.cert_name));
    ASSERT_TRUE(makeTestCa(dir, "other", "127.0.0.1"));
    setenv("SSL_CERT_FILE", (dir + (c.trusted ? "/acs-ca.pem" : "/other-ca.pem")).c_str(), 1);
    ASSERT_EQ(0, cwmp_tls_prepare(ctx));
    startAcs(R"("tls": {"cert": ")" + dir + R"(/acs-server.pem", "key": ")" + dir +
             R"(/acs-server.key"}, "user": "cpe", "password": "secret", "sessions": [{"open": "basic", "requests": [{"method": "GetRPCMethods"}]}])");
    cwmp_set_auth(ctx, "cpe", "secret");
    EXPECT_EQ(c.expected, runSession()) << log();
    if (c.expected == 0) {
        std::vector<Exchange> informs = acs->receivedOf("Inform");
        ASSERT_EQ(2u, informs.size());
        EXPECT_EQ("Basic", informs[1].auth);
        EXPECT_EQ(std::string::npos, log().find("Warning: Basic authentication over plain http"));
        EXPECT_EQ(1u, acs->receivedOf("GetRPCMethodsResponse").size());
    } else {
        EXPECT_TRUE(acs->received().empty());
        EXPECT_NE(std::string::npos,
                  log().find("Couldn't open single TR-069 session(bad cert), try after timeout 30 seconds"))
            << log();
        std::string head = "Sending error: ACS " + cwmp_acs_host(acs->url().c_str()) + ": TLS: ";
        std::string l = log();
        size_t at = l.find(head);
        ASSERT_NE(std::string::npos, at) << l;
        std::string line = l.substr(at, l.find('\n', at) - at);
        EXPECT_NE(std::string::npos, line.find(c.cause)) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Tls, TlsModes, ::testing::ValuesIn(tls_cases),
                         [](const ::testing::TestParamInfo<TlsCase> &i) { return "case" + std::to_string(i.index); });

TEST_F(EngineTest, RedirectFromHttpsToHttpIsRefused)
{
    std::string dir = root + "/tmp";
    ASSERT_TRUE(makeTestCa(dir, "acs", "127.0.0.1"));
    setenv("SSL_CERT_FILE", (dir + "/acs-ca.pem").c_str(), 1);
    ASSERT_EQ(0, cwmp_tls_prepare(ctx));
    startAcs(R"("tls": {"cert": ")" + dir + R"(/acs-server.pem", "key": ")" + dir +
             R"(/acs-server.key"}, "sessions": [{"open": "redirect", "redirect_count": 100, "redirect_to": "http://127.0.0.1:9/acs"}])");
    EXPECT_NE(0, runSession());
    EXPECT_NE(std::string::npos, log().find("Redirect from https to another scheme refused")) << log();
    EXPECT_EQ(10u, acs->receivedOf("Inform").size());
}

// A TransferComplete whose response does not come is sent again in the next session.
TEST_F(EngineTest, UnansweredTransferCompleteIsSentAgain)
{
    for (const char *mode : {"500", "none"}) {
        SCOPED_TRACE(mode);
        acs = std::make_unique<AcsDouble>(root + "/tmp");
        unlink((root + "/tmp/acs.jsonl").c_str());
        startAcs(std::string(R"("sessions": [{"transfer_complete": ")") + mode +
                 R"("}, {"transfer_complete": "ok"}])");
        cwmp__TransferComplete *tc = (cwmp__TransferComplete *)calloc(1, sizeof *tc);
        tc->CommandKey = (char *)"dl-1";
        tc->FaultStruct.FaultString = (char *)"";
        cwmp_queue_request(ctx, MSG_TRANSFER_COMPLETE, tc);
        cwmp_add_event(ctx, EV_TRANSFER_COMPLETE, nullptr);
        cwmp_add_event(ctx, EV_M_DOWNLOAD, "dl-1");
        EXPECT_EQ(0, runSession());
        EXPECT_EQ(1u, acs->receivedOf("TransferComplete").size());
        EXPECT_TRUE(cwmp_has_requests(ctx));
        EXPECT_TRUE(ctx->pending_events & EV_TRANSFER_COMPLETE);
        EXPECT_EQ(1u, ctx->pending_multi_events.size());

        EXPECT_EQ(0, runSession());
        std::vector<Exchange> sent = acs->receivedOf("TransferComplete");
        EXPECT_EQ(2u, sent.size());
        EXPECT_FALSE(cwmp_has_requests(ctx));
        EXPECT_FALSE(ctx->pending_events & EV_TRANSFER_COMPLETE);
        EXPECT_TRUE(ctx->pending_multi_events.empty());
        // The second Inform still announced the transfer: its events were not yet acknowledged.
        std::vector<Exchange> informs = acs->receivedOf("Inform");
        ASSERT_EQ(2u, informs.size());
        EXPECT_EQ((std::vector<std::string>{"M Download|dl-1", "7 TRANSFER COMPLETE|"}), informs[1].items);
        EXPECT_TRUE(acs->violations().empty()) << ::testing::PrintToString(acs->violations());
        acs.reset();
    }
}
