// The program following the network daemon of sim/: a daemon that starts late, goes down and
// comes up again; LLDP and DHCP option notices; status frames cut short.
#include "glue_fixture.h"

using namespace glue;

static const std::string &g_root = core_test::root();

namespace {

env g_env;

std::string test_tree()
{
    return tree_set(default_tree(), "config.Trace.VoIP Debug", "true");
}

struct GlueNetwork : ::testing::Test {
    static void SetUpTestSuite() { g_env.start(test_tree(), false); }
    static void TearDownTestSuite() { g_env.finish(); }
    void SetUp() override
    {
        g_env.drain_frames();
        g_env.drain_sip();
    }
};

int exit_status(voip_process &voip, int timeout_ms)
{
    int st = wait_exit(voip.pid, timeout_ms);
    if (st == -1)
        return -1;
    voip.pid = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The 142 notice as the network daemon sends it: one changed-flag byte per option.
std::string dhcp_notice(bool option15, bool option120)
{
    std::vector<uint8_t> p(17, 0);
    p[0] = 142;
    p[6] = option15;
    p[16] = option120;
    return "send 5 " + hex(p);
}

}  // namespace

TEST_F(GlueNetwork, DaemonStartsLateGoesDownAndComesBack)
{
    voip_process voip;
    g_env.start_voip(voip);
    // Nobody answers the first request; the daemon that starts later hears a repeated one.
    ASSERT_TRUE(voip.wait_output("connection status asked of the network daemon", 10000)) << voip.output();
    g_env.start_netd("lo");
    ASSERT_TRUE(voip.wait_output("Net inited", 10000)) << voip.output();
    EXPECT_NE(std::string::npos, voip.output().find("Network connection is active. Cancel network waiting"));

    ASSERT_TRUE(g_env.netd_control("down"));
    ASSERT_TRUE(voip.wait_output("Network connection is changed", 3000)) << voip.output();
    EXPECT_EQ(0, exit_status(voip, 15000)) << voip.output();
    EXPECT_NE(std::string::npos, voip.output().find("Need reboot application by network changed!"));

    // Restarted while the network is down: it waits, then follows the daemon up.
    voip_process again;
    g_env.start_voip(again);
    ASSERT_TRUE(again.wait_output("status: notReady(0); link: down(1)", 5000)) << again.output();
    EXPECT_TRUE(waitFor([&] { return phone_test::countOf(again.output(), "eNetworkConnectionStatus {") >= 2; }, 10000))
        << "asked again meanwhile";
    EXPECT_EQ(std::string::npos, again.output().find("Net inited"));
    ASSERT_TRUE(g_env.netd_control("up"));
    ASSERT_TRUE(again.wait_output("Net inited", 10000)) << again.output();

    // A status frame cut short changes nothing; an LLDP change restarts the program.
    ASSERT_TRUE(g_env.netd_control("send 5 4b6c6f"));
    ASSERT_TRUE(again.wait_output("Short message id - 75", 3000)) << again.output();
    ASSERT_TRUE(g_env.netd_control("send 5 73"));
    EXPECT_EQ(0, exit_status(again, 15000)) << again.output();
    EXPECT_EQ(std::string::npos, again.output().find("Network connection is changed"));
    EXPECT_NE(std::string::npos, again.output().find("Need reboot application by network changed!"));
    stop(g_env.netd);
}

TEST_F(GlueNetwork, DhcpOptionsFromTheMonitoringDatabase)
{
    ASSERT_TRUE(g_env.sql("monitoring.db", "DELETE FROM DHCPOptions; INSERT INTO DHCPOptions(optId, Value) "
                                           "VALUES (120, '10.1.1.1 10.1.1.2'), (15, 'dhcp.example');"));
    g_env.start_netd("lo");
    voip_process voip;
    g_env.start_voip(voip);
    ASSERT_TRUE(voip.wait_output("Net inited", 10000)) << voip.output();
    EXPECT_NE(std::string::npos, voip.output().find("summary 2 servers added"));
    g_env.drain_sip();

    auto line_restart = [&] {
        auto got = g_env.sip_until([](const std::vector<uint8_t> &m) { return i32_at(m, 0) == msg_restart; }, 3000);
        return !got.empty() && i32_at(got.back(), 0) == msg_restart && i32_at(got.back(), 8) == 1 &&
               i32_at(got.back(), 12) == 2;
    };
    struct Case {
        const char *what;
        const char *sql;
        bool option15, option120;
        const char *log;
    } cases[] = {
        {"domain changed", "UPDATE DHCPOptions SET Value='other.example' WHERE optId=15", true, false, nullptr},
        {"one server now", "UPDATE DHCPOptions SET Value='10.1.1.3' WHERE optId=120", false, true,
         "summary 1 servers added"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(g_env.sql("monitoring.db", c.sql));
        ASSERT_TRUE(g_env.netd_control(dhcp_notice(c.option15, c.option120)));
        EXPECT_TRUE(line_restart()) << voip.output();
        if (c.log) {
            EXPECT_NE(std::string::npos, voip.output().find(c.log));
        }
    }
    ASSERT_TRUE(g_env.netd_control("send 5 8e0000"));
    ASSERT_TRUE(voip.wait_output("Short message id - 142", 3000));

    // The servers the option gave are gone: restart with the configured ones.
    ASSERT_TRUE(g_env.sql("monitoring.db", "UPDATE DHCPOptions SET Value='' WHERE optId=120"));
    ASSERT_TRUE(g_env.netd_control(dhcp_notice(false, true)));
    EXPECT_EQ(0, exit_status(voip, 10000)) << voip.output();
    stop(g_env.netd);
    g_env.sql("monitoring.db", "DELETE FROM DHCPOptions");
}
