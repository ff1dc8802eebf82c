// STUN start: with a profile that uses STUN, the running program starts its STUN thread once
// the port table is ready; the thread asks the test's server, and a changed public address
// makes it ask "sip" to re-register the account.
#include "glue_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>

using namespace glue;

// Plays the STUN server on a loopback UDP socket while the real program runs as a separate
// process. The configuration must name the socket's port, so the socket is bound before the tree
// is built and the program started. The test then answers one binding request and reads what the
// program sends to "sip".
static const std::string &g_root = core_test::root();

TEST(GlueStun, ThreadStartsWithThePortTableAndReRegisters)
{
    int srv = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(srv, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at 0 for the kernel to choose; getsockname() below reads it back for the
    // configuration.
    ASSERT_EQ(0, bind(srv, (sockaddr *)&a, sizeof a));
    socklen_t alen = sizeof a;
    ASSERT_EQ(0, getsockname(srv, (sockaddr *)&a, &alen));
    std::string server = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));

    std::string tree = tree_set(default_tree(), "config.Trace.VoIP Debug", "true");
    // All eight accounts get a server and interval, but STUN is enabled for account 1 alone, whose
    // flag is checked in the final message.
    for (int n = 1; n <= 8; n++) {
        std::string node = "config.VoIP.Accounts.Account" + std::to_string(n) + ".STUN";
        tree = tree_set(tree, node + " Server", server);
        tree = tree_set(tree, node + " Interval", "1");
    }
    tree = tree_set(tree, "config.VoIP.Accounts.Account1.STUN Enable", "true");
    env e;
    e.start(tree, true);
    voip_process voip;
    e.start_voip(voip);
    ASSERT_TRUE(voip.wait_output("Net inited", 15000)) << voip.output();

    pollfd pf = {srv, POLLIN, 0};
    ASSERT_EQ(1, poll(&pf, 1, 10000)) << "no binding request\n" << voip.output();
    uint8_t req[64];
    sockaddr_in from = {};
    socklen_t flen = sizeof from;
    ssize_t n = recvfrom(srv, req, sizeof req, 0, (sockaddr *)&from, &flen);
    // A request without attributes is just the 20-byte STUN header: type, length, and 16 bytes
    // that the reply must echo.
    ASSERT_EQ(20, n);
    EXPECT_EQ(0x00, req[0]);
    EXPECT_EQ(0x01, req[1]) << "Binding Request";
    EXPECT_EQ(0, req[2] | req[3]) << "no attributes";
    EXPECT_NE(5060, ntohs(from.sin_port)) << "never from the SIP port itself";

    // Binding Response: MAPPED-ADDRESS 203.0.113.5:40000 with the request's transaction id.
    uint8_t resp[32] = {0x01, 0x01, 0x00, 12};
    memcpy(resp + 4, req + 4, 16);
    // The attribute has a 4-byte header and 8 bytes of value, hence length 12 in the response
    // header and 20 + 12 = 32 bytes in all. The port bytes 0x9C40 are 40000.
    const uint8_t attr[] = {0x00, 0x01, 0x00, 0x08, 0x00, 0x01, 0x9C, 0x40, 203, 0, 113, 5};
    memcpy(resp + 20, attr, sizeof attr);
    ASSERT_EQ((ssize_t)sizeof resp, sendto(srv, resp, sizeof resp, 0, (sockaddr *)&from, flen));

    auto got = e.sip_until([](const std::vector<uint8_t> &m) { return i32_at(m, 0) == msg_restart_all_regs; }, 5000);
    ASSERT_FALSE(got.empty()) << voip.output();
    const std::vector<uint8_t> &m = got.back();
    ASSERT_EQ(msg_restart_all_regs, i32_at(m, 0));
    ASSERT_EQ(24u, m.size());
    EXPECT_EQ(1, m[4]) << "account 1 re-registers";
    EXPECT_EQ(0, i32_at(m, 20)) << "mode: re-register";
    EXPECT_NE(std::string::npos, voip.output().find("Public IP address changed"));
    EXPECT_EQ(0, WEXITSTATUS(voip.terminate()));
    close(srv);
}
