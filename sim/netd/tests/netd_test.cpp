// sim-netd against the real broker: status answers and scripted changes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "netd.h"
#include "parley_test_support.h"

using bus_test::Broker;
using bus_test::RawClient;

namespace {

const std::string kNetd = std::string(PHONE_BUILD_DIR) + "/sim/netd/sim-netd";

std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct status75 {
    std::string iface;
    int32_t status, link;
};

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
        bus_test::run_root_dir();
        ASSERT_TRUE(broker_.start());
        ASSERT_TRUE(voip_.connect_to("voip.sock"));
    }

    void TearDown() override
    {
        if (netd_ > 0) {
            kill(netd_, SIGKILL);
            bus_test::wait_exit(netd_, 2000);
        }
    }

    void start_netd(std::vector<std::string> args = {})
    {
        log_ = bus_test::root_path("/var/log/sim-netd.out");
        unlink(log_.c_str());
        args.insert(args.begin(), kNetd);
        netd_ = bus_test::spawn(args, log_);
        ASSERT_TRUE(bus_test::wait_until([&] { return read_file(log_).find("started:") != std::string::npos; }, 5000))
            << read_file(log_);
    }

    status75 next75()
    {
        std::vector<uint8_t> f;
        status75 s{"", -1, -1};
        EXPECT_TRUE(voip_.recv(f, 3000)) << "no status frame";
        EXPECT_TRUE(parse75(f, &s)) << "not a 41-byte 75 from module 4";
        return s;
    }

    void control(const std::string &line)
    {
        std::ofstream(bus_test::root_path("/tmp/sim-netd.ctl")) << line << "\n";
    }

    Broker broker_;
    RawClient voip_{MODULE_VOIP};
    pid_t netd_ = -1;
    std::string log_;
};

TEST_F(NetdTest, AnswersStatusRequestAndFollowsDownAndUp)
{
    start_netd();
    RawClient phone(MODULE_PHONE);  // never asks, so hears nothing
    ASSERT_TRUE(phone.connect_to("phone.sock"));

    ASSERT_TRUE(voip_.send(MODULE_NETWORK, {NETD_CMD_GET_STATUS, 0}));
    status75 s = next75();
    EXPECT_EQ("lo", s.iface);
    EXPECT_EQ(1, s.status);
    EXPECT_EQ(0, s.link);

    kill(netd_, SIGUSR1);
    s = next75();
    EXPECT_EQ(0, s.status);
    EXPECT_EQ(1, s.link);
    kill(netd_, SIGUSR2);
    s = next75();
    EXPECT_EQ(1, s.status);
    EXPECT_EQ(0, s.link);

    std::vector<uint8_t> f;
    EXPECT_FALSE(phone.recv(f, 300)) << "a module that never asked was told";

    kill(netd_, SIGTERM);
    EXPECT_EQ(0, bus_test::wait_exit(netd_, 3000));
    netd_ = -1;
    EXPECT_FALSE(bus_test::file_exists(bus_test::root_path("/tmp/pid/sim-netd.pid")));
}

TEST_F(NetdTest, ControlLinesChangeStatusAndSendNotices)
{
    start_netd({"--down", "--iface", "eth0"});
    ASSERT_TRUE(voip_.send(MODULE_NETWORK, {NETD_CMD_GET_STATUS, 0}));
    status75 s = next75();
    EXPECT_EQ("eth0", s.iface);
    EXPECT_EQ(0, s.status);
    EXPECT_EQ(1, s.link);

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
    EXPECT_EQ(1, next75().status);

    // A notice as the network daemon: option 15 changed (byte [6]).
    control("send 5 8e 00 00 00 00 00 01");
    std::vector<uint8_t> f;
    ASSERT_TRUE(voip_.recv(f, 3000));
    EXPECT_EQ(MODULE_NETWORK, f[2]);
    EXPECT_EQ(std::vector<uint8_t>({0x8e, 0, 0, 0, 0, 0, 1}), std::vector<uint8_t>(f.begin() + 12, f.end()));
}

TEST(NetdPayload, LayoutOfTheStatusAnswer)
{
    netd_state st;
    netd_init(&st, "an-interface-name-of-31-chars-x", 0);
    uint8_t p[NETD_STATUS_LEN];
    netd_status_payload(&st, p);
    EXPECT_EQ(75, p[0]);
    EXPECT_EQ(0, memcmp(p + 1, "an-interface-name-of-31-chars-x", 31));
    EXPECT_EQ(0, p[32]) << "the name stays NUL-terminated";
    EXPECT_EQ(std::vector<uint8_t>({0, 0, 0, 0, 1, 0, 0, 0}), std::vector<uint8_t>(p + 33, p + 41));
}

}  // namespace
