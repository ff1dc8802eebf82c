// STUN client against a binding responder on loopback written here from the protocol.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "init_config/init_config.h"
#include "links_test_util.h"
#include "core/mapped_ports.h"
#include "net/net.h"
#include "core/pbx_itc.h"
#include "stunnerc/stunnerc.h"
#include "testing/Ports.h"

namespace {

// Binds to loopback only. Port 0 lets the kernel choose, and bound_port() then tells which one it
// took. A port already in use gives -1 with the socket closed.
int udp_socket(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (bind(fd, (sockaddr *)&a, sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

uint16_t bound_port(int fd)
{
    sockaddr_in a;
    socklen_t len = sizeof a;
    getsockname(fd, (sockaddr *)&a, &len);
    return ntohs(a.sin_port);
}

// A loopback port of the test library's: no other test has it, and no earlier call here gave
// it. The client keeps mappings by local port, so a port handed out twice (as a port bound and
// released can be) could be answered from that cache without a request being sent.
uint16_t free_port()
{
    const int p = phone_test::freeUdpTcpPort();
    EXPECT_GT(p, 0);
    return static_cast<uint16_t>(p);
}

// keep_port reports the sender's own port, as a NAT that leaves ports alone would; the other
// answers carrying a mapped address report port 40000. silent still records the request.
enum class answer_mode { mapped, keep_port, wrong_tid, foreign_source, silent, no_mapped };

// Answers binding requests as the script says and records what it received.
struct responder {
    int fd = -1;
    int foreign_fd = -1;
    uint16_t port = 0;
    // The test thread changes mode and stop while the responder thread reads them, and requests is
    // read while the thread counts, so all three are atomic.
    std::atomic<answer_mode> mode{answer_mode::mapped};
    std::atomic<int> requests{0};
    std::atomic<bool> stop{false};
    std::vector<std::vector<uint8_t>> seen; // guarded by join order: read after stop
    std::thread th;

    // Sockets and port are set before the thread exists, so it finds them ready. A request that
    // arrives before the loop runs simply waits in the socket.
    void start()
    {
        fd = udp_socket(0);
        foreign_fd = udp_socket(0);
        port = bound_port(fd);
        th = std::thread([this] { loop(); });
    }
    ~responder()
    {
        // The thread must have ended before the sockets are closed, since it polls and sends on
        // them. joinable() is checked because a test may already have joined it to read seen.
        stop = true;
        if (th.joinable())
            th.join();
        close(fd);
        close(foreign_fd);
    }

    static void put16(std::vector<uint8_t> &b, uint16_t v)
    {
        b.push_back((uint8_t)(v >> 8));
        b.push_back((uint8_t)v);
    }

    void loop()
    {
        while (!stop) {
            pollfd p = {fd, POLLIN, 0};
            // The 50 ms timeout brings the loop back to the stop flag even when no request
            // arrives.
            if (poll(&p, 1, 50) <= 0)
                continue;
            uint8_t buf[1500];
            sockaddr_in from;
            socklen_t len = sizeof from;
            ssize_t n = recvfrom(fd, buf, sizeof buf, 0, (sockaddr *)&from, &len);
            if (n <= 0)
                continue;
            seen.emplace_back(buf, buf + n);
            // Counted before the answer leaves, so a client that has its answer also finds the new
            // count. Silent and too short requests are counted as well.
            requests++;
            answer_mode m = mode;
            if (m == answer_mode::silent || n < 20)
                continue;
            std::vector<uint8_t> out;
            put16(out, 0x0101);
            // The length leaves out the 20-byte header: two address attributes of 12 bytes make
            // 24, and the source address alone makes 12.
            put16(out, m == answer_mode::no_mapped ? 12 : 24);
            // Bytes 4 to 19 of the request are its transaction id, which an answer must repeat to
            // be accepted. Flipping out[19], the last byte of the id, is enough to spoil it.
            out.insert(out.end(), buf + 4, buf + 20);
            if (m == answer_mode::wrong_tid)
                out[19] ^= 0xFF;
            if (m != answer_mode::no_mapped) {
                put16(out, 1); // MAPPED-ADDRESS 203.0.113.7
                put16(out, 8);
                out.push_back(0);
                out.push_back(1);
                // put16 writes high byte first from a host-order value, so the sender's port is
                // converted back before it is written.
                put16(out, m == answer_mode::keep_port ? ntohs(from.sin_port) : 40000);
                for (uint8_t o : {203, 0, 113, 7})
                    out.push_back(o);
            }
            put16(out, 4); // SOURCE-ADDRESS 127.0.0.1:port
            put16(out, 8);
            out.push_back(0);
            out.push_back(1);
            put16(out, port);
            for (uint8_t o : {127, 0, 0, 1})
                out.push_back(o);
            // The bytes are the same either way; only the sending socket, and with it the source
            // port, differs.
            int via = m == answer_mode::foreign_source ? foreign_fd : fd;
            sendto(via, out.data(), out.size(), 0, (sockaddr *)&from, sizeof from);
        }
    }
};

// The clock hook takes a plain function, so the time it returns lives in a global that tests move
// forward by hand.
time_t fake_now;
time_t fake_clock()
{
    return fake_now;
}

// Gives each test its own responder and zeroed configuration, and points the client at both. The
// fixture owns the iports array that the global profiles refer to.
class Stun : public ::testing::Test {
protected:
    responder server;
    sip_iport iports[VOIP_ACCOUNTS];

    void SetUp() override
    {
        phone_test::RunRoot::shared();
        // The responder's port is chosen by the kernel, so it has to be started before the server
        // setting is written with that port.
        server.start();
        memset(&voip_cfg, 0, sizeof voip_cfg);
        memset(profiles, 0, sizeof profiles);
        memset(accounts, 0, sizeof accounts);
        memset(iports, 0, sizeof iports);
        snprintf(voip_cfg.signalling_address, sizeof voip_cfg.signalling_address, "127.0.0.1");
        // The two local addresses differ so that a test can tell which of them was picked.
        snprintf(voip_cfg.rtp_address, sizeof voip_cfg.rtp_address, "127.0.0.2");
        snprintf(voip_cfg.stun_server, sizeof voip_cfg.stun_server, "127.0.0.1:%u", server.port);
        mapped_ports_reset();
        fake_now = 1000;
        stun_set_clock_hook(fake_clock);
        stun_reset_state();
        // The setting is read only after stun_server has been filled in and the old client state
        // cleared.
        stun_read_server_setting();
        ASSERT_EQ(init_public_ip(), 1);
    }
    void TearDown() override
    {
        // Without this the client would go on using the frozen test clock in later tests.
        stun_set_clock_hook(nullptr);
        mapped_ports_reset();
    }

    // Account a in use on SIP port sip_port with STUN on; the STUN port comes from the list.
    void use_account(int a, int sip_port, int stun_port)
    {
        accounts[a].enabled = 1;
        profiles[a].stun_enabled = 1;
        iports[a].port = sip_port;
        // This points into the fixture and holds only for the running test; SetUp zeroes profiles
        // before the next one uses them.
        profiles[a].iport = &iports[a];
        mapped_port_add(sip_port, stun_port, 0);
    }

    int request(int local_port, char *out, size_t size)
    {
        return send_stun_request_single("127.0.0.1", server.port, local_port, 0, 0, out, size);
    }
};

TEST(StunWire, ServerSettingText)
{
    // A port that is missing, zero or negative falls back to 3478, and the host part is kept in
    // each case, even when it is empty.
    struct {
        const char *text;
        const char *host;
        int port;
    } cases[] = {{"stun.example", "stun.example", 3478},
                 {"10.0.0.9:3479", "10.0.0.9", 3479},
                 {"10.0.0.9:0", "10.0.0.9", 3478},
                 {"10.0.0.9:-5", "10.0.0.9", 3478},
                 {"", "", 3478}};
    for (const auto &c : cases) {
        char host[256];
        int port = 0;
        stun_parse_server(c.text, host, sizeof host, &port);
        EXPECT_STREQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

TEST(StunWire, EncodeAndParse)
{
    stun_message m;
    // Zeroing leaves the fields not set below marked absent, among them the source address, which
    // the encoder must then leave out.
    memset(&m, 0, sizeof m);
    m.type = STUN_BINDING_RESPONSE;
    for (int i = 0; i < 16; i++)
        m.tid[i] = (uint8_t)i;
    m.mapped = {1, 1, 40000, 0xCB007107};
    m.changed = {1, 1, 3479, 0x0A000009};
    m.has_username = 1;
    snprintf(m.username, sizeof m.username, "abcde");
    m.has_change_request = 1;
    m.change_ip = 1;
    // Three types would fill 6 bytes. The encoder repeats the last one, 0x22, so that the value
    // takes 8, as the expected bytes at offset 64 show.
    m.unknown_count = 3;
    m.unknown[0] = 0x20;
    m.unknown[1] = 0x21;
    m.unknown[2] = 0x22;
    m.has_error = 1;
    m.error_code = 420;
    uint8_t buf[256];
    int len = stun_encode(&m, buf, sizeof buf);
    // header, two addresses, username padded to 8, change request, 4 unknown types, error code
    ASSERT_EQ(len, 20 + 12 + 12 + 12 + 8 + 12 + 8);
    // The length field does not count the header: 84 - 20 = 64.
    const uint8_t head[] = {0x01, 0x01, 0x00, (uint8_t)(len - 20)};
    EXPECT_EQ(memcmp(buf, head, 4), 0);
    const uint8_t mapped[] = {0, 1, 0, 8, 0, 1, 0x9C, 0x40, 203, 0, 113, 7};
    EXPECT_EQ(memcmp(buf + 20, mapped, sizeof mapped), 0);
    EXPECT_EQ(buf[32 + 1], STUN_CHANGED_ADDRESS); // CHANGED before SOURCE, after MAPPED
    // At 56, after the header and three attributes of 12 bytes. The flag for changing the address
    // is 4 in the last byte.
    const uint8_t change[] = {0, 3, 0, 4, 0, 0, 0, 4};
    EXPECT_EQ(memcmp(buf + 56, change, sizeof change), 0);
    const uint8_t unknown[] = {0, 10, 0, 8, 0, 0x20, 0, 0x21, 0, 0x22, 0, 0x22};
    EXPECT_EQ(memcmp(buf + 64, unknown, sizeof unknown), 0);
    // The code is split into hundreds and remainder: 420 becomes 4 and 20.
    const uint8_t error[] = {0, 9, 0, 4, 0, 0, 4, 20};
    EXPECT_EQ(memcmp(buf + 76, error, sizeof error), 0);

    stun_message p;
    ASSERT_EQ(stun_parse(buf, (size_t)len, &p), 0);
    EXPECT_EQ(p.type, STUN_BINDING_RESPONSE);
    EXPECT_EQ(memcmp(p.tid, m.tid, 16), 0);
    EXPECT_TRUE(p.mapped.present);
    EXPECT_EQ(p.mapped.port, 40000);
    EXPECT_EQ(p.mapped.addr, 0xCB007107u);
    EXPECT_EQ(p.changed.port, 3479);
    EXPECT_FALSE(p.source.present);
    // The parser decodes the addresses and counts the attributes it does not decode, without
    // rejecting the message for them.
    EXPECT_EQ(p.unknown_count, 4); // username, change request, unknown attributes, error code

    // Byte 23 is the low length byte of the first attribute. 200 exceeds the 60 bytes that follow
    // it, and 4 is less than the 8 an address needs. Passing len - 4 leaves the buffer shorter
    // than the header claims.
    struct {
        const char *what;
        size_t len;
        int patch_at;
        uint8_t value;
    } bad[] = {
        {"shorter than a header", 19, -1, 0},
        {"header length too long", (size_t)len - 4, -1, 0},
        {"attribute past the end", (size_t)len, 23, 200},
        {"address attribute too short", (size_t)len, 23, 4},
    };
    for (const auto &b : bad) {
        uint8_t copy[256];
        // Each row starts from an undamaged copy, so one patch does not carry over into the next.
        memcpy(copy, buf, sizeof copy);
        if (b.patch_at >= 0)
            copy[b.patch_at] = b.value;
        EXPECT_EQ(stun_parse(copy, b.len, &p), -1) << b.what;
    }
}

TEST_F(Stun, BindingRequestAndCache)
{
    int local = free_port();
    char out[64] = "";
    EXPECT_EQ(request(local, out, sizeof out), 40000);
    EXPECT_STREQ(out, "203.0.113.7");
    ASSERT_EQ(server.requests.load(), 1);

    // 10 s later the mapping comes from the cache; after 16 s it is asked for again.
    fake_now += 10;
    // Clearing the buffer proves that the cached answer fills in the address text as well as the
    // port.
    memset(out, 0, sizeof out);
    EXPECT_EQ(request(local, out, sizeof out), 40000);
    EXPECT_STREQ(out, "203.0.113.7");
    EXPECT_EQ(server.requests.load(), 1);
    fake_now += 6;
    EXPECT_EQ(request(local, out, sizeof out), 40000);
    EXPECT_EQ(server.requests.load(), 2);

    // Classic binding requests: 20 bytes, no cookie, a fresh random id each time.
    server.stop = true;
    server.th.join();
    ASSERT_EQ(server.seen.size(), 2u);
    for (const auto &req : server.seen) {
        ASSERT_EQ(req.size(), 20u);
        EXPECT_EQ(req[0], 0);
        EXPECT_EQ(req[1], 1);
        EXPECT_EQ(req[2] | req[3], 0);
    }
    EXPECT_NE(std::vector<uint8_t>(server.seen[0].begin() + 4, server.seen[0].end()),
              std::vector<uint8_t>(server.seen[1].begin() + 4, server.seen[1].end()));
}

TEST_F(Stun, PortKeptByTheNatIsNotCached)
{
    // The public port equals the local one here, and such a mapping is not stored: the second call
    // sends a request again, which makes two.
    server.mode = answer_mode::keep_port;
    int local = free_port();
    char out[64];
    EXPECT_EQ(request(local, out, sizeof out), local);
    EXPECT_EQ(request(local, out, sizeof out), local);
    EXPECT_EQ(server.requests.load(), 2);
}

TEST_F(Stun, AnswersThatDoNotCount)
{
    int local = free_port();
    char out[64];
    ASSERT_EQ(request(local, out, sizeof out), 40000); // learns the last public address
    struct {
        const char *what;
        answer_mode mode;
    } cases[] = {{"wrong transaction id", answer_mode::wrong_tid},
                 {"answer from another address", answer_mode::foreign_source},
                 {"no answer", answer_mode::silent},
                 {"no MAPPED-ADDRESS", answer_mode::no_mapped}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        server.mode = c.mode;
        int before = server.requests;
        // The marker text shows that a failed request still writes to the buffer.
        snprintf(out, sizeof out, "untouched");
        // A fresh port for each row keeps the mapping learned above from answering out of the
        // cache, so the failure is that of the answer itself.
        EXPECT_EQ(request(free_port(), out, sizeof out), -1);
        EXPECT_STREQ(out, "203.0.113.7"); // the last known public address
        // Exactly one more request shows that the client does not send again when the answer is
        // bad or missing.
        EXPECT_EQ(server.requests.load(), before + 1);
    }
}

TEST_F(Stun, NeverFromTheSipPortNorFromAnotherPort)
{
    int sip_port = free_port();
    // Registers the port as a SIP port in use, which makes the request below fail before anything
    // is sent.
    use_account(0, sip_port, free_port());
    char out[64] = "";
    EXPECT_EQ(request(sip_port, out, sizeof out), -1);

    int busy = udp_socket(0); // someone else holds this port: the request is not sent at all
    EXPECT_EQ(request(bound_port(busy), out, sizeof out), -1);
    close(busy);
    EXPECT_EQ(server.requests.load(), 0);
}

TEST_F(Stun, PublicAddressOfAnAccount)
{
    char out[64];
    int port = 0;
    // Neither STUN nor a public address: the local address of the kind asked for.
    EXPECT_STREQ(stun_get_public_ip(0, "192.0.2.1", 1, out, sizeof out, free_port(), &port), "127.0.0.2");
    EXPECT_STREQ(stun_get_public_ip(0, "", 0, out, sizeof out, free_port(), &port), "127.0.0.1");

    profiles[1].public_address_in_use = 1;
    snprintf(profiles[1].PublicIPAddress, sizeof profiles[1].PublicIPAddress, "198.51.100.4");
    EXPECT_STREQ(stun_get_public_ip(1, nullptr, 0, out, sizeof out, free_port(), &port), "198.51.100.4");

    profiles[2].stun_enabled = 1;
    port = 0;
    EXPECT_STREQ(stun_get_public_ip(2, nullptr, 0, out, sizeof out, free_port(), &port), "203.0.113.7");
    EXPECT_EQ(port, 40000);
    // This is the first request of the test, so neither the local addresses nor the configured
    // public address caused one.
    EXPECT_EQ(server.requests.load(), 1);

    // A peer in a directly connected subnet of this host gets the local address, no request.
    route_entry routes[ROUTE_LIST_SIZE];
    int count = 0;
    ASSERT_EQ(init_new_route_static(routes, ROUTE_LIST_SIZE, &count), 0);
    const route_entry *connected = nullptr;
    // A gateway of 0 means directly connected. The default route is left out, and so are /32
    // routes, whose destination plus one would lie outside them. The last match is used.
    for (int i = 0; i < count; i++)
        if (routes[i].gw == 0 && routes[i].dst != 0 && ntohl(routes[i].mask) != 0xFFFFFFFF)
            connected = &routes[i];
    if (!connected)
        GTEST_SKIP() << "this host has no directly connected subnet to test with";
    in_addr peer;
    peer.s_addr = htonl(ntohl(connected->dst) + 1);
    char peer_text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &peer, peer_text, sizeof peer_text);
    EXPECT_EQ(__check_ip_route(peer_text), 1);
    // The full URI checks that the scheme and port are stripped before the route is looked up.
    // STUN is on for account 2, so the local address here comes from the route.
    std::string sip_uri = std::string("sip:") + peer_text + ":5060";
    EXPECT_STREQ(stun_get_public_ip(2, sip_uri.c_str(), 0, out, sizeof out, free_port(), &port), "127.0.0.1");
    EXPECT_EQ(server.requests.load(), 1);
}

TEST_F(Stun, PeriodicCheckAsksOncePerPortAndReRegistersItsAccounts)
{
    int sip_port = free_port();
    use_account(0, sip_port, free_port());
    use_account(3, sip_port, 0); // same SIP port: the list already maps it
    iports[3].port = sip_port;
    accounts[5].enabled = 0;     // not in use, STUN off, default port: does not block the check
    iports[5].port = sip_port;
    profiles[5].iport = &iports[5];

    itc_task sip = ITC_TASK_INIT("sip");
    // The receiving task is opened before the check runs, so there is a socket for the message to
    // arrive on.
    ASSERT_EQ(itc_task_init(&sip), 0);

    stun_check_all();
    EXPECT_EQ(server.requests.load(), 1); // then the cached mapping answers "no change"
    uint8_t msg[1320];
    pollfd p = {sip.sock, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    ssize_t n = recv(sip.sock, msg, sizeof msg, 0);
    ASSERT_EQ(n, 24);
    uint32_t type;
    // Copied out because msg is a plain byte buffer with no promise of alignment for a 32-bit
    // read.
    memcpy(&type, msg, 4);
    EXPECT_EQ(type, 22u);
    // One byte per account index: 0, 3 and 5 are set because they share the SIP port whose mapping
    // changed, including 5, which is not enabled. One message covers them all.
    const uint8_t flags[8] = {1, 0, 0, 1, 0, 1, 0, 0};
    EXPECT_EQ(memcmp(msg + 4, flags, 8), 0);

    // Same public address and port: nothing to do.
    stun_check_all();
    // Waits 200 ms for silence, since a message that must not come can only be shown by a timeout.
    EXPECT_EQ(poll(&p, 1, 200), 0);

    // A new public port after the cache expired is a change.
    fake_now += 16;
    // The public port reported so far was 40000; now it becomes the STUN socket's own port, so the
    // stored value no longer matches and a second message goes out.
    server.mode = answer_mode::keep_port;
    stun_check_all();
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    EXPECT_EQ(recv(sip.sock, msg, sizeof msg, 0), 24);
    itc_task_close(&sip);
}

} // namespace
