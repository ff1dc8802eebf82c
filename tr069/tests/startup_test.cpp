// The real Tessaly: start-up events, waits and every way it ends.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "client/status_file.h"
#include "tessaly_run.h"
#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/NetNamespace.h"
#include "testing/Ports.h"

using namespace tr069_test;

TEST(TessalyStartup, FirstStartCarriesBootAndBootstrapThenStopsOnSigterm)
{
    ISOLATE();
    Env e;
    ASSERT_TRUE(e.start());
    ASSERT_TRUE(e.run.startTessaly());
    EXPECT_EQ((std::vector<std::string>{"1 BOOT|", "0 BOOTSTRAP|"}), e.run.informEvents(0)) << e.run.log();
    ASSERT_TRUE(e.run.waitLog("Finishing session", 10000)) << e.run.log();
    EXPECT_TRUE(e.run.acs().violations().empty()) << ::testing::PrintToString(e.run.acs().violations());
    EXPECT_EQ("first_config=1\nm_reboot=0\nurl=" + e.url() + "\n",
              phone_test::readFile(e.run.path("/etc/tessaly/.tr069_status")));
    EXPECT_EQ("[]\n", phone_test::readFile(e.run.path("/tmp/save_tessaly.sh.log")));
    EXPECT_TRUE(phone_test::fileExists(e.run.path("/tmp/client069.pid")));
    EXPECT_TRUE(e.run.running());
    e.run.signal(SIGTERM);
    EXPECT_EQ(0, e.run.exitCode(10000)) << e.run.log();
    EXPECT_FALSE(phone_test::fileExists(e.run.path("/tmp/client069.pid")));
}

namespace {

struct StatusCase {
    const char *what;
    const char *status;                 // the status file before start (nullptr: none); %URL% = the configured URL
    std::vector<std::string> events;    // of the first Inform
};

void PrintTo(const StatusCase &c, std::ostream *os)
{
    *os << c.what;
}

const StatusCase status_cases[] = {
    {"another URL adds BOOTSTRAP", "first_config=1\nm_reboot=0\nurl=http://acs.example/other\n",
     {"1 BOOT|", "0 BOOTSTRAP|"}},
    {"same URL: BOOT only", "first_config=1\nm_reboot=0\nurl=%URL%\n", {"1 BOOT|"}},
    {"reboot ordered by the ACS: M Reboot with its key", "first_config=1\nm_reboot=1\ncommandkey=abc\n",
     {"M Reboot|abc", "1 BOOT|"}},
};

class StatusFile : public ::testing::TestWithParam<StatusCase> {};

}  // namespace

TEST_P(StatusFile, DecidesTheStartEvents)
{
    ISOLATE();
    const StatusCase &c = GetParam();
    Env e;
    ASSERT_TRUE(e.start());
    std::string status = c.status;
    size_t at = status.find("%URL%");
    if (at != std::string::npos)
        status.replace(at, 5, e.url());
    phone_test::writeFile(e.run.path("/etc/tessaly/.tr069_status"), status);
    ASSERT_TRUE(e.run.startTessaly());
    EXPECT_EQ(c.events, e.run.informEvents(0)) << e.run.log();
}

INSTANTIATE_TEST_SUITE_P(Start, StatusFile, ::testing::ValuesIn(status_cases),
                         [](const ::testing::TestParamInfo<StatusCase> &i) { return "case" + std::to_string(i.index); });

// A URL longer than a line buffer of 128 bytes compares equal on the next start.
TEST(TessalyStartup, LongUrlStartedTwiceIsNoBootstrapTheSecondTime)
{
    ISOLATE();
    Env e;
    std::string path = "/acs/" + std::string(300, 'x');
    ASSERT_TRUE(e.start(R"("sessions": [{}])", "lo", path));
    ASSERT_TRUE(e.run.startTessaly());
    EXPECT_EQ((std::vector<std::string>{"1 BOOT|", "0 BOOTSTRAP|"}), e.run.informEvents(0)) << e.run.log();
    ASSERT_TRUE(e.run.waitLog("Finishing session", 10000));
    e.run.signal(SIGTERM);
    ASSERT_EQ(0, e.run.exitCode(10000));
    ASSERT_TRUE(e.run.startTessaly());
    EXPECT_EQ((std::vector<std::string>{"1 BOOT|"}), e.run.informEvents(1)) << e.run.log();
}

TEST(TessalyStartup, WaitsWhileDisabledAndRestartsWhenEnabled)
{
    ISOLATE();
    Env e;
    e.changes.push_back({std::string(common) + " Enable", "false"});
    ASSERT_TRUE(e.start());
    ASSERT_TRUE(e.run.startTessaly());
    ASSERT_TRUE(e.run.waitLog("Try to get IP address from lo", 10000)) << e.run.log();
    EXPECT_TRUE(e.run.running());
    EXPECT_TRUE(e.run.acs().received().empty());
    ASSERT_TRUE(e.run.set(common, "Enable", "true"));
    EXPECT_EQ(0, e.run.exitCode(10000)) << e.run.log();
    EXPECT_TRUE(e.run.acs().received().empty());
}

namespace {

// What ends a running Tessaly, and what does not.
struct RunCase {
    const char *what;
    std::function<void(Env &)> act;
    bool exits; // exit 0 expected; otherwise it keeps running
    const char *log;
};

void PrintTo(const RunCase &c, std::ostream *os)
{
    *os << c.what;
}

std::string status75(const char *iface, int status, int link)
{
    char hex[200];
    std::string name(iface);
    std::string out = "4b";
    for (size_t i = 0; i < 32; i++) {
        snprintf(hex, sizeof hex, "%02x", i < name.size() ? (unsigned char)name[i] : 0);
        out += hex;
    }
    for (int v : {status, link}) {
        snprintf(hex, sizeof hex, "%02x000000", v);
        out += hex;
    }
    return out;
}

const RunCase run_cases[] = {
    {"83 restarts", [](Env &e) { e.run.netd("send 11 53"); }, true, "Need to restart client"},
    {"75 with status 0 restarts", [](Env &e) { e.run.netd("send 11 " + status75("lo", 0, 0)); }, true,
     "Need to restart client"},
    {"75 naming another interface restarts", [](Env &e) { e.run.netd("send 11 " + status75("eth9", 1, 0)); }, true,
     "Need to restart client"},
    {"a repeated ready 75 changes nothing", [](Env &e) { e.run.netd("send 11 " + status75("lo", 1, 0)); }, false,
     "received eNetworkConnectionStatus { iface: lo; status: ready(1); link: up(0) }"},
    {"a new URL restarts", [](Env &e) { e.run.set(common, "URL", "http://127.0.0.1:9/other"); }, true,
     "Need to restart client"},
    {"a new password restarts", [](Env &e) { e.run.set(common, "Password", encrypted("changed")); }, true,
     "Need to restart client"},
    {"a new periodic interval only moves the timer",
     [](Env &e) { e.run.set("config.System.TR069.PeriodicInform", "Interval", "120"); }, false,
     "New Periodic inform interval '120' sec"},
};

class Running : public ::testing::TestWithParam<RunCase> {};

}  // namespace

TEST_P(Running, EndsInOrderOrKeepsRunning)
{
    ISOLATE();
    const RunCase &c = GetParam();
    Env e;
    ASSERT_TRUE(e.start());
    ASSERT_TRUE(e.run.startTessaly());
    ASSERT_TRUE(e.run.waitLog("Finishing session", 20000)) << e.run.log();
    // Its own write-back (a password encrypted anew) came back as a notice and did not
    // restart it.
    ASSERT_TRUE(e.run.waitLog("Received notify", 10000)) << e.run.log();
    size_t mark = phone_test::readFile(e.run.path("/dev/console")).size();
    c.act(e);
    ASSERT_TRUE(e.run.waitLog(c.log, 10000, mark)) << e.run.log();
    if (c.exits) {
        EXPECT_EQ(0, e.run.exitCode(10000)) << e.run.log();
        EXPECT_FALSE(phone_test::fileExists(e.run.path("/tmp/client069.pid")));
    } else {
        // Still serving: a restart order after it is obeyed.
        e.run.netd("send 11 53");
        EXPECT_EQ(0, e.run.exitCode(10000)) << e.run.log();
        EXPECT_EQ(1u, e.run.acs().receivedOf("Inform").size());
    }
}

INSTANTIATE_TEST_SUITE_P(Run, Running, ::testing::ValuesIn(run_cases),
                         [](const ::testing::TestParamInfo<RunCase> &i) { return "case" + std::to_string(i.index); });

TEST(TessalyStartup, AddressChangeOfTheLanInterfaceRestarts)
{
    ISOLATE();
    ASSERT_TRUE(phone_test::addTestInterface("lan0", "10.9.0.2/24"));
    Env e;
    ASSERT_TRUE(e.start(R"("sessions": [{}])", "lan0"));
    ASSERT_TRUE(e.run.startTessaly());
    ASSERT_TRUE(e.run.waitLog("Finishing session", 20000)) << e.run.log();
    EXPECT_NE(std::string::npos, e.run.log().find("Got IP address from lan0, ip is 10.9.0.2"));
    ASSERT_EQ(0, phone_test::runIp("addr add 10.9.1.2/24 dev lan0"));
    ASSERT_EQ(0, phone_test::runIp("addr del 10.9.0.2/24 dev lan0"));
    EXPECT_EQ(0, e.run.exitCode(5000)) << e.run.log();
    EXPECT_NE(std::string::npos, e.run.log().find("IP was changed -> restart"));
}

// With the ACS from DHCP, /etc/acs.conf names the ACS; an eReread after it changed restarts.
TEST(TessalyStartup, AcsFromDhcpFileAndReread)
{
    ISOLATE();
    Env e;
    e.changes.push_back({"config.Internet.Network WANMode", "DHCP"});
    e.changes.push_back({"config.System.Autoprovision.DHCPBased Priority", "DHCP"});
    e.changes.push_back({std::string(common) + " Password", ""});
    ASSERT_TRUE(e.start());
    ASSERT_TRUE(e.run.set(common, "URL", "http://127.0.0.1:9/not-this-one"));
    std::string dhcp_url = e.url("/from-dhcp");
    phone_test::writeFile(e.run.path("/etc/acs.conf"), "URL=" + dhcp_url + "\nUSERNAME=dhcpuser\nPASSWORD=pw\n");
    ASSERT_TRUE(e.run.startTessaly());
    ASSERT_FALSE(e.run.informEvents(0).empty()) << e.run.log();
    ASSERT_TRUE(e.run.waitLog("Finishing session", 10000)) << e.run.log();
    EXPECT_NE(std::string::npos, e.run.log().find("  URL='" + dhcp_url + "'"));
    EXPECT_NE(std::string::npos, e.run.log().find("  USERNAME='dhcpuser'"));
    EXPECT_EQ(std::string::npos, e.run.log().find("PASSWORD"));
    // An unchanged file: nothing; a changed one: restart.
    size_t mark = phone_test::readFile(e.run.path("/dev/console")).size();
    e.run.netd("send 11 08");
    ASSERT_TRUE(e.run.waitLog("Received reread", 10000, mark));
    phone_test::writeFile(e.run.path("/etc/acs.conf"), "URL=http://127.0.0.1:9/moved\n");
    e.run.netd("send 11 08");
    EXPECT_EQ(0, e.run.exitCode(10000)) << e.run.log();
    EXPECT_EQ(1u, e.run.acs().receivedOf("Inform").size());
}

TEST(TessalyStartup, PeriodicInformFollowsItsInterval)
{
    ISOLATE();
    Env e;
    e.changes.push_back({"config.System.TR069.PeriodicInform Enable", "true"});
    e.changes.push_back({"config.System.TR069.PeriodicInform Interval", "1"});
    ASSERT_TRUE(e.start());
    ASSERT_TRUE(e.run.startTessaly());
    EXPECT_EQ((std::vector<std::string>{"1 BOOT|", "0 BOOTSTRAP|"}), e.run.informEvents(0)) << e.run.log();
    EXPECT_EQ((std::vector<std::string>{"2 PERIODIC|"}), e.run.informEvents(1, 10000)) << e.run.log();
    EXPECT_NE(std::string::npos, e.run.log().find(" Periodic inform 'enabled', interval '1' sec"));
}

namespace {

// A start that ends early: its exit status, with the pid file gone and no thread left to
// abort the exit.
struct EndCase {
    const char *what;
    std::function<int(Env &)> prepare; // after the daemons, before Tessaly starts: a socket to close or -1
    int status;
    std::vector<std::string> log;
};

void PrintTo(const EndCase &c, std::ostream *os)
{
    *os << c.what;
}

// Holds TCP 9998 on the test's loopback, where the connection-request listener binds.
int take_connreq_port(Env &)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(9998);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, (sockaddr *)&a, sizeof a) != 0 || listen(fd, 1) != 0)
        ADD_FAILURE() << "cannot hold TCP 9998: " << strerror(errno);
    return fd;
}

const EndCase end_cases[] = {
    {"no ACS URL, as the default tree has",
     [](Env &e) {
         EXPECT_TRUE(e.run.set(common, "URL", ""));
         return -1;
     },
     1, {"URL is not specified", "Close port"}},
    {"the notification file cannot be opened",
     [](Env &e) {
         EXPECT_EQ(0, mkdir(e.run.path("/etc/tessaly/.tr069_notif").c_str(), 0700));
         return -1;
     },
     1, {"Can't create notification file"}},
    {"the connection-request port is taken", take_connreq_port, 1,
     {"Finishing session", "Couldn't bind to '127.0.0.1:9998'"}},
    {"the ACS refuses every connection: the first session fails",
     [](Env &e) {
         int port = phone_test::freeTcpPort();
         EXPECT_TRUE(e.run.set(common, "URL", "http://127.0.0.1:" + std::to_string(port) + "/acs"));
         return -1;
     },
     0,
     {"Problem while sending/receiving Inform message: ACS 127.0.0.1:", ": connection refused",
      "First session failed... restart"}},
};

class EarlyEnd : public ::testing::TestWithParam<EndCase> {};

}  // namespace

TEST_P(EarlyEnd, ExitsWithItsStatusAndNoPidFile)
{
    ISOLATE();
    const EndCase &c = GetParam();
    Env e;
    ASSERT_TRUE(e.start());
    int held = c.prepare(e);
    ASSERT_TRUE(e.run.startTessaly());
    EXPECT_EQ(c.status, e.run.exitCode(30000)) << e.run.log();
    std::string log = e.run.log();
    for (const std::string &line : c.log)
        EXPECT_NE(std::string::npos, log.find(line)) << line << "\n" << log;
    EXPECT_EQ(std::string::npos, log.find("terminate called")) << log;
    EXPECT_FALSE(phone_test::fileExists(e.run.path("/tmp/client069.pid")));
    if (held >= 0)
        close(held);
}

INSTANTIATE_TEST_SUITE_P(Start, EarlyEnd, ::testing::ValuesIn(end_cases),
                         [](const ::testing::TestParamInfo<EndCase> &i) { return "case" + std::to_string(i.index); });

// A SIGTERM while the first session's opening is tried again ends the tries: the Inform in
// flight, if any, is the last.
TEST(TessalyStartup, SigtermEndsTheFirstSessionsTries)
{
    ISOLATE();
    Env e;
    ASSERT_TRUE(e.start(R"("sessions": [{"open": "refuse", "refuse_count": 1000}])"));
    // Waits between tries of a tenth of the device's (0.5 s and more): the signal comes
    // during one of them.
    ASSERT_TRUE(e.run.startTessaly(10));
    ASSERT_TRUE(e.run.waitLog("Problem while sending/receiving Inform message", 20000)) << e.run.log();
    size_t before = e.run.acs().receivedOf("Inform").size();
    e.run.signal(SIGTERM);
    EXPECT_EQ(0, e.run.exitCode(20000)) << e.run.log();
    EXPECT_LE(e.run.acs().receivedOf("Inform").size(), before + 1) << e.run.log();
    EXPECT_NE(std::string::npos, e.run.log().find("Received signal: 15")) << e.run.log();
    EXPECT_EQ(std::string::npos, e.run.log().find("First session failed")) << e.run.log();
    EXPECT_FALSE(phone_test::fileExists(e.run.path("/tmp/client069.pid")));
}
