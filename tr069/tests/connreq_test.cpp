// Connection requests on TCP port 9998 from curl and raw sockets of the test, and the TR-111
// UDP request check.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "cwmp/incoming.h"
#include "tessaly_run.h"
#include "testing/ChildProcess.h"
#include "testing/Deadline.h"
#include "testing/Files.h"

using namespace tr069_test;

namespace {

const char connreq[] = "config.System.TR069.ConnectionRequest";

int connectTo(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, (sockaddr *)&a, sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads what arrives until the peer closes, the marker is complete or 15 s pass.
std::string readAnswer(int fd, bool untilClose = true)
{
    std::string in;
    char buf[2048];
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 15000) <= 0)
            break;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        in.append(buf, (size_t)n);
        if (!untilClose && in.find("\r\n\r\n") != std::string::npos)
            break;
    }
    return in;
}

void sendText(int fd, const std::string &text)
{
    ASSERT_EQ((ssize_t)text.size(), write(fd, text.data(), text.size()));
}

// The reply with its Date, nonce and opaque masked.
std::string masked(const std::string &reply)
{
    std::string r = std::regex_replace(reply, std::regex("Date: [0-9T:Z-]+"), "Date: D");
    r = std::regex_replace(r, std::regex("nonce=\"[0-9a-f]{20}\""), "nonce=\"N\"");
    return std::regex_replace(r, std::regex("opaque=\"[0-9a-f]{8}\""), "opaque=\"O\"");
}

std::string nonceOf(const std::string &reply)
{
    std::smatch m;
    return std::regex_search(reply, m, std::regex("nonce=\"([0-9a-f]+)\"")) ? m[1].str() : "";
}

std::string authorization(const std::string &user, const std::string &realm, const std::string &password,
                          const std::string &nonce, const std::string &uri = "/")
{
    char response[33];
    connreq_digest(user.c_str(), realm.c_str(), password.c_str(), nonce.c_str(), "00000001", "c0ffee", "auth",
                   uri.c_str(), response);
    return "Authorization: Digest username=\"" + user + "\", realm=\"" + realm + "\", nonce=\"" + nonce +
           "\", uri=\"" + uri + "\", qop=auth, nc=00000001, cnonce=\"c0ffee\", response=\"" + response + "\"\r\n";
}

const std::string challenge =
    "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nWWW-Authenticate: Digest realm=\"Lqfpsjvg.FXTI.VTM\", "
    "domain=\"/\", nonce=\"N\", qop=\"auth\", algorithm=MD5, opaque=\"O\"\r\n\r\n";

std::string other(const std::string &status, bool closes, bool withChallenge = true)
{
    return "HTTP/1.1 " + status + "\r\nDate: D\r\nServer: Lqfpsjvg.FXTI.VTM\r\n" +
           (closes ? "Connection: close\r\n" : "") +
           (withChallenge ? "WWW-Authenticate: Digest realm=\"Lqfpsjvg.FXTI.VTM\", domain=\"/\", nonce=\"N\", "
                            "qop=\"auth\", algorithm=MD5, opaque=\"O\""
                          : "") +
           "\r\n\r\n";
}

// One request on a fresh connection and what comes back until the receiver closes it.
std::string exchange(const std::string &request)
{
    int fd = connectTo(9998);
    if (fd < 0)
        return "(no connection)";
    sendText(fd, request);
    std::string a = readAnswer(fd);
    close(fd);
    return a;
}

// A fresh nonce: a request without credentials, its challenge read, the connection dropped.
std::string freshNonce()
{
    int fd = connectTo(9998);
    if (fd < 0)
        return "";
    sendText(fd, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string a = readAnswer(fd, false);
    close(fd);
    return nonceOf(a);
}

std::string curl(const std::vector<std::string> &extra)
{
    std::vector<std::string> argv = {"curl", "-s", "-i", "--max-time", "20"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back("http://127.0.0.1:9998/");
    char tmpl[] = "/tmp/connreq-curl-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd >= 0)
        close(fd);
    phone_test::ChildProcess c;
    c.start(argv, tmpl, {}, "/dev/null");
    c.exitCode(25000);
    std::string out = c.output();
    unlink(tmpl);
    return out;
}

bool startWithCredentials(Env &e, const std::string &user, const std::string &password)
{
    e.changes.push_back({std::string(connreq) + " Username", user});
    e.changes.push_back({std::string(connreq) + " Password", password.empty() ? "" : encrypted(password.c_str())});
    return e.start(R"("sessions": [{}])") && e.run.startTessaly() && e.run.informEvents(0).size() > 0 &&
           e.run.waitLog("Connection Request Thread created", 10000);
}

}  // namespace

TEST(TessalyConnectionRequest, DigestOpensASessionAndEveryRefusalHolds)
{
    ISOLATE();
    Env e;
    ASSERT_TRUE(startWithCredentials(e, "acs", "crpw")) << e.run.log();

    // Refusals first: none of them may open a session.
    EXPECT_EQ(challenge + other("401 Unauthorized", true), masked(curl({"--digest", "-u", "acs:wrong"})));

    std::string nonce = freshNonce();
    ASSERT_EQ(20u, nonce.size());
    EXPECT_EQ(challenge, masked(exchange("GET / HTTP/1.1\r\n" + authorization("acs", "other", "crpw", nonce) + "\r\n")))
        << "a response made with another realm is a wrong password";
    EXPECT_EQ(other("400 Bad Request", false, false), masked(exchange("GET / HTTP/1.0\r\n\r\n")));
    EXPECT_EQ(challenge, masked(exchange("GET / HTTP/1.1\r\n" + authorization("acs", "Lqfpsjvg.FXTI.VTM", "crpw",
                                                                               "0123456789abcdef0123") + "\r\n")))
        << "a nonce this receiver never issued";
    nonce = freshNonce();
    EXPECT_EQ(challenge, masked(exchange("POST / HTTP/1.1\r\n" +
                                         authorization("acs", "Lqfpsjvg.FXTI.VTM", "crpw", nonce) + "\r\n")))
        << "only a GET authenticates";
    std::string longLine = "GET / HTTP/1.1\r\nX-Long: " + std::string(600, 'a') + "\r\n\r\n";
    EXPECT_EQ(other("400 Bad Request", false, false), masked(exchange(longLine)));

    // Two silent connections hold both handlers: a third request is answered 503; the silent
    // ones get 400 once their silence has lasted kConnreqSilenceMs.
    size_t mark = e.run.log().size();
    int silent1 = connectTo(9998);
    ASSERT_GE(silent1, 0);
    ASSERT_TRUE(e.run.waitLog("New connection accepted", 5000, mark));
    mark = e.run.log().find("New connection accepted", mark) + 1;
    int silent2 = connectTo(9998);
    ASSERT_GE(silent2, 0);
    ASSERT_TRUE(e.run.waitLog("New connection accepted", 5000, mark));
    EXPECT_EQ(other("503 Service unavailable", false), masked(exchange("GET / HTTP/1.1\r\n\r\n")));
    EXPECT_EQ(other("400 Bad Request", false, false), masked(readAnswer(silent1)));
    EXPECT_EQ(other("400 Bad Request", false, false), masked(readAnswer(silent2)));
    close(silent1);
    close(silent2);
    EXPECT_EQ(1u, e.run.acs().receivedOf("Inform").size());

    // A good request: challenge, then 200 with Connection: close, then a session.
    EXPECT_EQ(challenge + other("200 OK", true), masked(curl({"--digest", "-u", "acs:crpw"})));
    EXPECT_EQ(std::vector<std::string>{"6 CONNECTION REQUEST|"}, e.run.informEvents(1));

    // The Authorization header of a good request, replayed on a new connection, opens nothing.
    nonce = freshNonce();
    std::string good = "GET / HTTP/1.1\r\n" + authorization("acs", "Lqfpsjvg.FXTI.VTM", "crpw", nonce) + "\r\n";
    EXPECT_EQ(other("200 OK", true), masked(exchange(good)));
    EXPECT_EQ(std::vector<std::string>{"6 CONNECTION REQUEST|"}, e.run.informEvents(2));
    mark = e.run.log().size();
    EXPECT_EQ(challenge, masked(exchange(good)));
    // Its handler has closed the connection without a session: nothing can follow from it.
    ASSERT_TRUE(e.run.waitLog("Close connection", 5000, mark)) << e.run.log().substr(mark);
    EXPECT_NE(std::string::npos, e.run.log().find("Nonce unknown, expired or used", mark));
    EXPECT_EQ(std::string::npos, e.run.log().find("Connection Request received", mark));
    EXPECT_EQ(3u, e.run.acs().receivedOf("Inform").size());
    EXPECT_EQ(std::string::npos, e.run.log().find("crpw"));
}

TEST(TessalyConnectionRequest, NoCredentialsAcceptAnyGet)
{
    ISOLATE();
    Env e;
    ASSERT_TRUE(startWithCredentials(e, "", "")) << e.run.log();
    EXPECT_TRUE(e.run.waitLog("Warning: no connection request credentials", 1000));
    EXPECT_EQ(other("405 Method Not Allowed", false), masked(exchange("POST / HTTP/1.1\r\n\r\n")));
    EXPECT_EQ(other("200 OK", true), masked(curl({})));
    EXPECT_EQ(std::vector<std::string>{"6 CONNECTION REQUEST|"}, e.run.informEvents(1));
    EXPECT_EQ(2u, e.run.acs().receivedOf("Inform").size()) << "the POST opened nothing";
}

// Within the last 5 s before a periodic Inform, a request opens no session of its own: the
// periodic one carries its event. With an interval of 5 s every moment is within those 5 s.
TEST(TessalyConnectionRequest, ShortlyBeforeAPeriodicInformTheEventWaitsForIt)
{
    ISOLATE();
    Env e;
    e.changes = {{"config.System.TR069.PeriodicInform Enable", "true"},
                 {"config.System.TR069.PeriodicInform Interval", "5"}};
    ASSERT_TRUE(startWithCredentials(e, "", "")) << e.run.log();
    EXPECT_EQ(other("200 OK", true), masked(curl({})));
    // The first Inform carrying the request's event is a periodic one.
    std::vector<std::string> events;
    for (size_t i = 1; i < 4; i++) {
        events = e.run.informEvents(i, 20000);
        if (std::find(events.begin(), events.end(), "6 CONNECTION REQUEST|") != events.end())
            break;
    }
    std::sort(events.begin(), events.end());
    EXPECT_EQ((std::vector<std::string>{"2 PERIODIC|", "6 CONNECTION REQUEST|"}), events) << e.run.log();
}

// The main loop may replace the receiver's credentials while a handler checks a request: a
// request signed for one set is accepted or refused for its user name, and never checked
// against the user of one set and the password of the other ("Wrong password").
TEST_F(EngineTest, CredentialsReplacedDuringRequestsAreSeenWhole)
{
    ISOLATE();
    startAcs(R"("sessions": [{}])");
    const std::string userA(40, 'a'), passwordA(40, 'A'), userB(40, 'b'), passwordB(40, 'B');
    cwmp_set_connection_request(ctx, "127.0.0.1", 9998, userA.c_str(), passwordA.c_str());
    ASSERT_EQ(0, cwmp_start_listener(ctx));
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        while (!stop) {
            cwmp_set_connection_request(ctx, "127.0.0.1", 9998, userB.c_str(), passwordB.c_str());
            cwmp_set_connection_request(ctx, "127.0.0.1", 9998, userA.c_str(), passwordA.c_str());
        }
    });
    size_t accepted = 0;
    for (int i = 0; i < 6; i++) {
        int fd = connectTo(9998);
        ASSERT_GE(fd, 0);
        sendText(fd, "GET / HTTP/1.1\r\n\r\n");
        std::string nonce = nonceOf(readAnswer(fd, false));
        ASSERT_EQ(20u, nonce.size());
        sendText(fd, "GET / HTTP/1.1\r\n" + authorization(userA, CONNREQ_REALM, passwordA, nonce) + "\r\n");
        std::string answer = masked(readAnswer(fd));
        close(fd);
        if (answer == other("200 OK", true))
            accepted++;
        else
            EXPECT_EQ(other("401 Unauthorized", true), answer);
    }
    stop = true;
    changer.join();
    cwmp_stop_listener(ctx);
    // Each accepted request ran its session; once the lock is free again none touches ctx.
    ASSERT_TRUE(phone_test::waitFor([&] { return acs->receivedOf("Inform").size() == accepted; }, 20000));
    ASSERT_TRUE(phone_test::waitFor(
        [&] {
            size_t n = 0;
            for (size_t at = log().find("Finishing session"); at != std::string::npos;
                 at = log().find("Finishing session", at + 1))
                n++;
            return n == accepted;
        },
        20000));
    cwmp_session_lock(ctx);
    cwmp_session_unlock(ctx);
    std::string trace = log();
    EXPECT_EQ(std::string::npos, trace.find("Wrong password")) << trace;
    // A refusal for the user name names the other set's user whole, never a torn one.
    std::regex mismatch("Username mismatch '([a-z]+)' != '([a-z]*)'");
    for (std::sregex_iterator it(trace.begin(), trace.end(), mismatch), end; it != end; ++it)
        EXPECT_EQ(userB, (*it)[2].str()) << (*it)[0].str();
}

TEST(ConnectionRequestUdp, SignatureIdAndTimestampDecide)
{
    auto uri = [](const std::string &ts, const std::string &id, const std::string &un, const std::string &key) {
        return udpConnectionRequestUri("10.0.0.1", ts, id, un, key);
    };
    struct Case {
        const char *what;
        std::string uri;
        int accepted;
    } cases[] = {
        {"valid", uri("1000", "1", "acs", "pw"), 1},
        {"same id again", uri("1001", "1", "acs", "pw"), 0},
        {"signed with another key", uri("1002", "2", "acs", "other"), 0},
        {"another user", uri("1002", "2", "bob", "pw"), 0},
        {"older timestamp", uri("999", "3", "acs", "pw"), 0},
        {"newer", uri("1003", "4", "acs", "pw"), 1},
        {"signature missing", "http://10.0.0.1:9998?ts=1004&id=5&un=acs&cn=cn1", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.accepted, connreq_udp_valid(c.uri.c_str(), "acs", "pw")) << c.what;
}
