// sim-netd against the real broker: status answers, scripted changes, and the interface's own
// link and addresses followed in a network namespace of the test's own.
#include <gtest/gtest.h>

#include <fstream>

#include "netd.h"
#include "testing/BrokerProcess.h"
#include "testing/BusClient.h"
#include "testing/Deadline.h"
#include "testing/ChildProcess.h"
#include "testing/Files.h"
#include "testing/NetNamespace.h"
#include "testing/RunRoot.h"

using phone_test::BrokerProcess;
using phone_test::BusClient;
using phone_test::ChildProcess;
using phone_test::readFile;
using phone_test::rootPath;
using phone_test::RunRoot;

namespace {

// Runs the daemon as a child process beside a real broker and checks the frames that reach a
// client connected as the VoIP module. The fixture brings up the broker and that client; each test
// starts the daemon itself, with its own arguments. Tests then cause a change by signal, control
// line or ip command and read the next status frame, or wait a short while to prove that none
// comes. The last test needs no process and checks the payload bytes directly.
const std::string kNetd = phone_test::buildPath("sim/netd/sim-netd");

struct status75 {
    std::string iface;
    int32_t status, link;
};

// The payload starts at f[12], which puts the name at 13, the status at 45 and the link at 49. The
// size is checked first, so the fixed offsets below stay inside the frame. memcpy is used because
// 45 and 49 are not aligned for an int32_t; it takes the bytes in host order, which matches the
// frame on a little-endian machine.
bool parse75(const std::vector<uint8_t> &f, status75 *out)
{
    if (f.size() != BROKER_HEADER_LEN + NETD_STATUS_LEN || f[2] != MODULE_NETWORK || f[12] != NETD_CMD_STATUS)
        return false;
    out->iface.assign(reinterpret_cast<const char *>(&f[13]), strnlen(reinterpret_cast<const char *>(&f[13]), 32));
    memcpy(&out->status, &f[12 + 33], 4);
    memcpy(&out->link, &f[12 + 37], 4);
    return true;
}

class NetdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RunRoot::shared();
        // The broker comes first, since the client connects to a socket the broker serves.
        ASSERT_TRUE(broker_.start());
        ASSERT_TRUE(voip_.connect(broker_.socketPath(MODULE_VOIP)));
    }


    void start_netd(std::vector<std::string> args = {})
    {
        log_ = rootPath("/var/log/sim-netd.out");
        // The path is the same for each test, so the old log is removed and readFile shows this
        // daemon's lines alone.
        unlink(log_.c_str());
        args.insert(args.begin(), kNetd);
        netd_.start(args, log_);
        // Holds the test until the daemon reports its start, so that requests and signals do not
        // go out before it is up.
        ASSERT_TRUE(netd_.waitOutput("started:", 5000)) << readFile(log_);
    }

    status75 next75()
    {
        std::vector<uint8_t> f;
        // Values no real status has here: EXPECT does not stop the test, so after a missing or
        // malformed frame the caller's own comparisons fail as well.
        status75 s{"", -1, -1};
        EXPECT_TRUE(voip_.recv(f, 3000)) << "no status frame";
        EXPECT_TRUE(parse75(f, &s)) << "not a 41-byte 75 from module 4";
        return s;
    }

    void control(const std::string &line)
    {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file, so the line is out when control returns.
        std::ofstream(rootPath("/tmp/sim-netd.ctl")) << line << "\n";
    }

    BrokerProcess broker_;
    BusClient voip_{MODULE_VOIP};
    ChildProcess netd_;
    std::string log_;
};

TEST_F(NetdTest, AnswersStatusRequestAndFollowsDownAndUp)
{
    start_netd();
    BusClient phone(MODULE_PHONE);  // never asks, so hears nothing
    ASSERT_TRUE(phone.connect(broker_.socketPath(MODULE_PHONE)));

    ASSERT_TRUE(voip_.send(MODULE_NETWORK, {NETD_CMD_GET_STATUS, 0}));
    status75 s = next75();
    EXPECT_EQ("lo", s.iface);
    EXPECT_EQ(1, s.status);
    EXPECT_EQ(0, s.link);

    netd_.signal(SIGUSR1);
    // Read before the next signal is sent, so each frame can be matched to its own change.
    s = next75();
    EXPECT_EQ(0, s.status);
    EXPECT_EQ(1, s.link);
    netd_.signal(SIGUSR2);
    s = next75();
    EXPECT_EQ(1, s.status);
    EXPECT_EQ(0, s.link);

    std::vector<uint8_t> f;
    // Checked after both changes, so this single wait covers the answer to the other module and
    // the two announcements.
    EXPECT_FALSE(phone.recv(f, 300)) << "a module that never asked was told";

    netd_.signal(SIGTERM);
    EXPECT_EQ(0, netd_.exitCode(3000));
    EXPECT_FALSE(phone_test::fileExists(rootPath("/tmp/pid/sim-netd.pid")));
}

TEST_F(NetdTest, ControlLinesChangeStatusAndSendNotices)
{
    start_netd({"--down", "--iface", "eth0"});
    ASSERT_TRUE(voip_.send(MODULE_NETWORK, {NETD_CMD_GET_STATUS, 0}));
    status75 s = next75();
    EXPECT_EQ("eth0", s.iface);
    EXPECT_EQ(0, s.status);
    EXPECT_EQ(1, s.link);

    // The steps build on each other, starting from eth0 with 0/1. "link down" leaves the status at
    // 1, and the new interface name keeps 1/1. Each line changes at least one value; a step that
    // changed none would bring no frame and next75 would time out.
    struct {
        const char *line;
        const char *iface;
        int32_t status, link;
    } steps[] = {
        {"up", "eth0", 1, 0},
        {"link down", "eth0", 1, 1},
        {"iface wlan0", "wlan0", 1, 1},
        {"link up", "wlan0", 1, 0},
        {"status 0", "wlan0", 0, 0},
    };
    for (const auto &st : steps) {
        control(st.line);
        s = next75();
        EXPECT_EQ(st.iface, s.iface) << st.line;
        EXPECT_EQ(st.status, s.status) << st.line;
        EXPECT_EQ(st.link, s.link) << st.line;
    }

    control("no such command");
    control("up");  // after a bad line the daemon still takes commands
    // The table ended at status 0, link 0, so "up" does change the status and is announced. The
    // bad line sends nothing, which makes this the next frame.
    EXPECT_EQ(1, next75().status);

    // A notice as the network daemon: option 15 changed (byte [6]).
    control("send 5 8e 00 00 00 00 00 01");
    std::vector<uint8_t> f;
    ASSERT_TRUE(voip_.recv(f, 3000));
    EXPECT_EQ(MODULE_NETWORK, f[2]);
    // Skips the 12 header bytes; the seven bytes left are the hex text of the control line.
    EXPECT_EQ(std::vector<uint8_t>({0x8e, 0, 0, 0, 0, 0, 1}), std::vector<uint8_t>(f.begin() + 12, f.end()));
}

TEST_F(NetdTest, PrintsEveryRequestItDoesNotServe)
{
    start_netd();
    // A connect text as the phone sends it, a Bluetooth scan request and an empty scan.
    ASSERT_TRUE(voip_.send(MODULE_NETWORK, {56, 4, 'a', ';', 'b', 0}));
    ASSERT_TRUE(voip_.send(MODULE_NETWORK, {156, 0, 0, 0, 0, 1, 0, 0, 0}));
    ASSERT_TRUE(voip_.send(MODULE_NETWORK, {55, 0}));
    const int wait = phone_test::kPeerStartMs;
    // The hex is the payload sent above: 56 is 38, then 04, 'a' 61, ';' 3b, 'b' 62 and the closing
    // 00.
    EXPECT_TRUE(netd_.waitOutput("frame from module 5: command 56, 6 bytes: 3804613b6200\n", wait)) << readFile(log_);
    EXPECT_TRUE(netd_.waitOutput("frame from module 5: command 156, 9 bytes: 9c0000000001000000\n", wait));
    EXPECT_TRUE(netd_.waitOutput("frame from module 5: command 55, 2 bytes: 3700\n", wait));
    // A status request is served, not printed.
    ASSERT_TRUE(voip_.send(MODULE_NETWORK, {NETD_CMD_GET_STATUS, 0}));
    next75();
    // The answer has arrived by now, so the daemon has already dealt with the request and a
    // printed line would have been written.
    EXPECT_EQ(std::string::npos, readFile(log_).find("command 74"));
}

// The loopback set down and up, its address taken away and given back: each change is reported
// to the module that asked, as the board's daemon reports its interface. A scripted "down"
// holds until the interface itself changes, and a change of another interface is no change.
TEST_F(NetdTest, FollowsTheLinkAndAddressOfItsInterface)
{
    std::string why;
    // Entered before start_netd, because a child process inherits its parent's network namespace.
    // The broker is already running, but sockets with a file path are reached across network
    // namespaces.
    if (!phone_test::enterOwnNetNamespace(&why))
        GTEST_SKIP() << why;
    start_netd();
    ASSERT_TRUE(voip_.send(MODULE_NETWORK, {NETD_CMD_GET_STATUS, 0}));
    EXPECT_EQ(1, next75().status);

    // Expected values of -1 mean that no frame may come. After "control down" the daemon reports
    // 0/1 but has last seen 1/0. The real "down" then only brings the seen values level with the
    // reported ones, so it stays silent; "up" differs from both and is sent.
    const struct {
        const char *ip;  // arguments of ip, or a control line after "control "
        int32_t status, link;
    } steps[] = {
        {"link set lo down", 0, 1},
        {"link set lo up", 1, 0},
        {"addr del 127.0.0.1/8 dev lo", 0, 0},
        {"addr add 127.0.0.1/8 dev lo", 1, 0},
        {"control down", 0, 1},
        {"link set lo down", -1, -1},  // down already: nothing to report
        {"link set lo up", 1, 0},
    };
    for (const auto &step : steps) {
        const std::string what = step.ip;
        if (what.rfind("control ", 0) == 0)
            control(what.substr(8));
        else
            ASSERT_EQ(0, phone_test::runIp(what)) << what;
        std::vector<uint8_t> f;
        if (step.status < 0) {
            EXPECT_FALSE(voip_.recv(f, 500)) << what << " was reported";
            continue;
        }
        const status75 s = next75();
        EXPECT_EQ("lo", s.iface) << what;
        EXPECT_EQ(step.status, s.status) << what;
        EXPECT_EQ(step.link, s.link) << what;
        // One change can raise more than one kernel notice; a further look at the same state must
        // not send a second frame.
        EXPECT_FALSE(voip_.recv(f, 200)) << what << " was reported twice";
    }
    ASSERT_TRUE(phone_test::addTestInterface("lan0", "10.9.0.2/24"));
    std::vector<uint8_t> f;
    // The daemon's socket is not limited to one interface, so lan0 wakes it too, but the state of
    // lo reads the same as before.
    EXPECT_FALSE(voip_.recv(f, 500)) << "another interface's change was reported";
}

TEST(NetdPayload, LayoutOfTheStatusAnswer)
{
    netd_state st;
    // 31 characters are the longest name that fits the 32-byte field with its NUL.
    netd_init(&st, "an-interface-name-of-31-chars-x", 0);
    uint8_t p[NETD_STATUS_LEN];
    netd_status_payload(&st, p);
    EXPECT_EQ(75, p[0]);
    EXPECT_EQ(0, memcmp(p + 1, "an-interface-name-of-31-chars-x", 31));
    EXPECT_EQ(0, p[32]) << "the name stays NUL-terminated";
    // Starting down means status 0 and link 1, and the 1 comes lowest byte first.
    EXPECT_EQ(std::vector<uint8_t>({0, 0, 0, 0, 1, 0, 0, 0}), std::vector<uint8_t>(p + 33, p + 41));
}

}  // namespace
