// STUN runs and the keep-alive thread of the real Tessaly: against Debian's stund (the phone is
// not behind NAT on loopback) and against a server of the test that models a NAT; UDP
// connection requests through the particular socket.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "tessaly_run.h"
#include "testing/Files.h"
#include "testing/Ports.h"
#include "testing/StunServer.h"

using namespace tr069_test;

namespace {

const char MS[] = "InternetGatewayDevice.ManagementServer.";

size_t count(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        n++;
    return n;
}

bool has(const std::vector<std::string> &items, const std::string &item)
{
    return std::find(items.begin(), items.end(), item) != items.end();
}

// A tree in STUN mode toward server (keep-alive between 2 and 6 s), connection requests
// checked with acs/crpw; the two published parameters passive, so the Inform shows them.
bool startStun(Env &e, const std::string &server, const std::string &port = "3478")
{
    const std::string c = common;
    e.changes = {{c + " NATMode", "STUN"},
                 {c + " STUNServerAddress", server},
                 {c + " STUNServerPort", port},
                 {c + " STUNMinimumKeepAlivePeriod", "2"},
                 {c + " STUNMaximumKeepAlivePeriod", "6"},
                 {"config.System.TR069.ConnectionRequest Username", "acs"},
                 {"config.System.TR069.ConnectionRequest Password", encrypted("crpw")}};
    if (!e.start())
        return false;
    phone_test::writeFile(e.run.path("/etc/tessaly/.tr069_notif"),
                          notificationFile({{{MS, "NATDetected"}, 1}, {{MS, "UDPConnectionRequestAddress"}, 1}}));
    return e.run.startTessaly();
}

void sendUdp(const std::string &text)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(9998);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ((ssize_t)text.size(), sendto(fd, text.data(), text.size(), 0, (sockaddr *)&a, sizeof a));
    close(fd);
}

std::string udpRequest(const std::string &ts, const std::string &id, const std::string &key)
{
    return "GET " + udpConnectionRequestUri("127.0.0.1", ts, id, "acs", key) +
           " HTTP/1.1\r\nHost: 127.0.0.1:9998\r\n\r\n";
}

}  // namespace

TEST(TessalyStunRun, StundGivesTheLocalAddressTheBindingLivesAndUdpRequestsOpenSessions)
{
    ISOLATE();
    Env e;
    phone_test::StunServer stund(e.run.path("/tmp"));
    ASSERT_EQ("", stund.startStund(3478));
    // The port in the name wins over the configured one.
    ASSERT_TRUE(startStun(e, "127.0.0.1:3478", "5000")) << e.run.log();

    std::vector<std::string> events = e.run.informEvents(0);
    EXPECT_TRUE(has(events, "4 VALUE CHANGE|")) << ::testing::PrintToString(events) << e.run.log();
    std::vector<std::string> params = e.run.informParameters(0);
    EXPECT_TRUE(has(params, std::string(MS) + "UDPConnectionRequestAddress=127.0.0.1:9998 (xsd:string)"))
        << ::testing::PrintToString(params);
    EXPECT_EQ("127.0.0.1:9998", e.run.get(common, "UDPConnectionRequestAddress"));
    EXPECT_EQ("0", e.run.get(common, "NATDetected"));
    EXPECT_TRUE(e.run.waitLog("run_stun: is not NAT; it's particular socket", 1000));

    // stund answers the binding test toward the particular socket: the interval grows.
    EXPECT_TRUE(e.run.waitLog("NAT binding not expired", 20000)) << e.run.log();
    EXPECT_TRUE(e.run.waitLog("change_stun_interval: left = 4 right = 6 new_interval = 5", 1000)) << e.run.log();

    // A signed request on the particular socket opens a session; a forged one does not.
    sendUdp(udpRequest("1000", "1", "crpw"));
    EXPECT_EQ(std::vector<std::string>{"6 CONNECTION REQUEST|"}, e.run.informEvents(1)) << e.run.log();
    size_t mark = e.run.log().size();
    sendUdp(udpRequest("1001", "2", "not the password"));
    EXPECT_TRUE(e.run.waitLog("UDP connection request refused", 20000, mark)) << e.run.log();
    EXPECT_EQ(2u, e.run.acs().receivedOf("Inform").size());
    EXPECT_EQ(1u, count(e.run.log(), "it's new addr"));

    // The keep-alive thread ends with the orderly stop.
    e.run.signal(SIGTERM);
    EXPECT_EQ(0, e.run.exitCode(10000)) << e.run.log();
}

TEST(TessalyStunRun, BehindTheModelledNatTheAddressIsPublishedOnceAndAnExpiredBindingRunsStunAgain)
{
    ISOLATE();
    Env e;
    const std::string control = e.run.path("/tmp/nat-lifetime");
    // Before each answer the server sends what must be ignored (broken messages, and a good
    // one for a transaction id never asked, mapping 192.0.2.99:1).
    phone_test::writeFile(control, "-1 noise");
    phone_test::StunServer nat(e.run.path("/tmp"));
    // Debian's interpreter, isolated: whatever python3 comes first in PATH may start slowly.
    const int port = phone_test::freeUdpPortPair();
    ASSERT_EQ("", nat.startProgram({"/usr/bin/python3", "-I", phone_test::sourcePath("tr069/tests/stun/nat_stun.py"),
                                    "127.0.0.1", "127.0.0.2", std::to_string(port), control},
                                   port));
    ASSERT_TRUE(startStun(e, "127.0.0.1", std::to_string(port))) << e.run.log();

    std::vector<std::string> params = e.run.informParameters(0);
    EXPECT_TRUE(has(params, std::string(MS) + "UDPConnectionRequestAddress=192.0.2.1:40000 (xsd:string)"))
        << ::testing::PrintToString(params) << e.run.log();
    EXPECT_TRUE(has(params, std::string(MS) + "NATDetected=1 (xsd:boolean)")) << ::testing::PrintToString(params);
    EXPECT_EQ("192.0.2.1:40000", e.run.get(common, "UDPConnectionRequestAddress"));
    EXPECT_EQ("1", e.run.get(common, "NATDetected"));
    EXPECT_TRUE(e.run.waitLog("run_stun: is NAT; it's particular socket", 1000));
    for (const char *refused :
         {"Bad message", "Message header length doesn't match message size: 4 - 12",
          "claims attribute is larger than size of message (attribute type = 1)", "hdrLen wrong for Address",
          "ipv6 not supported", "Received a message that was too large",
          "STUN answer to no request of this run dropped"})
        EXPECT_NE(std::string::npos, e.run.log().find(refused)) << refused;

    EXPECT_TRUE(e.run.waitLog("change_stun_interval: left = 4 right = 6 new_interval = 5", 20000)) << e.run.log();
    // The binding now dies at once: the test says expired and STUN runs again, finding the
    // same address, which is not written a second time.
    size_t mark = e.run.log().size();
    phone_test::writeFile(control, "0");
    EXPECT_TRUE(e.run.waitLog("NAT binding expired -  run stun from particular socket", 20000, mark)) << e.run.log();
    EXPECT_TRUE(e.run.waitLog("run_stun: udpURL = 192.0.2.1:40000", 20000, e.run.log().find("NAT binding expired", mark)))
        << e.run.log();
    EXPECT_EQ(1u, count(e.run.log(), "it's new addr"));
    EXPECT_EQ(1u, e.run.acs().receivedOf("Inform").size()) << "no value change after the first";
}

TEST(TessalyStunRun, ServersThatCannotBeUsed)
{
    ISOLATE();
    struct Case {
        const char *what, *server, *port;
        bool thread;
    } cases[] = {
        {"a name that does not resolve", "stun.invalid", "3478", false},
        {"a port below 1024", "127.0.0.1", "80", false},
        {"nobody answers", "127.0.0.1", "3478", true},
    };
    for (const Case &c : cases) {
        Env e;
        // One run root for the rows: each reads only its own trace.
        phone_test::writeFile(e.run.path("/dev/console"), "");
        phone_test::writeFile(e.run.path("/var/log/tessaly.out"), "");
        ASSERT_TRUE(startStun(e, c.server, c.port)) << c.what;
        ASSERT_FALSE(e.run.informEvents(0).empty()) << c.what << e.run.log();
        std::string log = e.run.log();
        EXPECT_EQ(c.thread, log.find("Is not a valid STUN Server Address") == std::string::npos) << c.what;
        EXPECT_EQ(c.thread, e.run.waitLog("min_kap = 2 secs", c.thread ? 5000 : 0)) << c.what;
        EXPECT_EQ(std::string::npos, log.find("it's new addr")) << c.what << ": nothing is published";
        EXPECT_EQ("", e.run.get(common, "UDPConnectionRequestAddress")) << c.what;
    }
}
