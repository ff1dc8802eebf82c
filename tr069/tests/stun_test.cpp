// STUN messages, the server name rule and the keep-alive bisection.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "cwmp/cwmp.h"
#include "stun/stun.h"

namespace {

// A Binding Response: header, then the given attributes.
std::vector<uint8_t> response(const std::vector<std::vector<uint8_t>> &attributes, int lengthDelta = 0)
{
    // The length bytes stay zero until the attributes are in place. The sixteen id bytes count
    // from 1 to 16, so a parsed id can be recognised by its first byte.
    std::vector<uint8_t> m = {0x01, 0x01, 0, 0};
    for (int i = 0; i < 16; i++)
        m.push_back((uint8_t)(i + 1));
    for (const auto &a : attributes)
        m.insert(m.end(), a.begin(), a.end());
    // The STUN length leaves out the 20 header bytes. One address attribute gives 12; with
    // lengthDelta 4 the header claims 16 while 12 bytes follow.
    size_t body = m.size() - 20 + lengthDelta;
    m[2] = (uint8_t)(body >> 8);
    m[3] = (uint8_t)body;
    return m;
}

std::vector<uint8_t> address(uint16_t type, uint8_t family = 1, uint16_t len = 8)
{
    std::vector<uint8_t> a = {(uint8_t)(type >> 8), (uint8_t)type, (uint8_t)(len >> 8), (uint8_t)len,
                              0, family, 0x0d, 0x96, 192, 0, 2, 7};
    // Cutting the bytes to the declared length keeps the message length consistent, so len 7
    // yields 11 bytes and spoils nothing but the attribute itself.
    a.resize(4 + len, 0);
    return a;
}

}  // namespace

TEST(TessalyStun, AnswersAreParsedAndMalformedOnesRefused)
{
    StunMessage m;
    // XOR-MAPPED-ADDRESS under both its codes (0x8020 and 0x0020, which servers send today).
    std::vector<uint8_t> good = response({address(0x0001), address(0x0005), address(0x8020), address(0x0020),
                                          {0x80, 0x22, 0, 4, 'x', 'y', 'z', 0}});
    ASSERT_TRUE(stun_parse(good.data(), good.size(), &m));
    EXPECT_EQ(0x0101, m.type);
    EXPECT_TRUE(m.has_mapped);
    EXPECT_TRUE(m.has_changed);
    EXPECT_EQ(3478, m.mapped.port);
    EXPECT_EQ(0xc0000207u, m.mapped.addr);
    EXPECT_EQ(1, m.id[0]);

    std::vector<uint8_t> big = response({{0x80, 0x22, 0x07, 0xf0}});
    big.resize(20 + 4 + 0x7f0, 0);
    // In the row past the end, the attribute declares 16 bytes where 4 follow. Type 0x0033 is
    // refused because STUN makes unknown types below 0x8000 mandatory to understand, whereas
    // 0x8022 in the good message may be skipped.
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    } bad[] = {
        {"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 19)},
        {"header length wrong", response({address(0x0001)}, 4)},
        {"attribute past the end", response({{0x00, 0x01, 0x00, 0x10, 0, 1, 0, 1}})},
        {"address length 7", response({address(0x0001, 1, 7)})},
        {"family 2", response({address(0x0001, 2)})},
        {"unknown attribute below 0x8000", response({{0x00, 0x33, 0, 0}})},
        {"2048 bytes", big},
    };
    for (const Case &c : bad)
        EXPECT_FALSE(stun_parse(c.bytes.data(), c.bytes.size(), &m)) << c.what;
}

TEST(TessalyStun, RequestsCarryTheirAttributesAndIds)
{
    uint8_t id[16];
    stun_new_id(id, 10);
    EXPECT_EQ(10, id[0]);
    StunSentIds sent;
    sent.add(id);
    uint8_t other[16];
    memcpy(other, id, 16);
    // Flipping one bit of the last byte leaves the first fifteen equal, so a comparison of a mere
    // prefix would fail the test.
    other[15] ^= 1;
    EXPECT_TRUE(sent.contains(id));
    EXPECT_FALSE(sent.contains(other)) << "the whole id decides, not its first byte";

    StunAddress to = {9998, 0xc0000207};
    uint8_t buf[64];
    size_t n = stun_build_request(buf, sizeof buf, id, STUN_CHANGE_IP | STUN_CHANGE_PORT, &to);
    // 20 header bytes, 12 for the response address and 8 for the change request make 40; the
    // length field counts the last 20.
    ASSERT_EQ(40u, n);
    EXPECT_EQ(0x00, buf[0]);
    EXPECT_EQ(0x01, buf[1]);
    EXPECT_EQ(20, buf[3]);
    EXPECT_EQ(0, memcmp(buf + 4, id, 16));
    // 0x270e is port 9998, and the final 6 is the change-IP bit 4 together with the change-port
    // bit 2.
    const uint8_t attrs[] = {0x00, 0x02, 0, 8, 0, 1, 0x27, 0x0e, 192, 0, 2, 7, 0x00, 0x03, 0, 4, 0, 0, 0, 6};
    EXPECT_EQ(0, memcmp(buf + 20, attrs, sizeof attrs));
    // With flags -1 and no address, the bare header remains; a buffer too small for it gives 0.
    EXPECT_EQ(20u, stun_build_request(buf, sizeof buf, id, -1, nullptr));
    EXPECT_EQ(0u, stun_build_request(buf, 10, id, -1, nullptr));
}

TEST(TessalyStun, ServerNameAndPort)
{
    // A numeric port in the name beats the argument, and an unreadable one falls back to it. Ports
    // 80 and 65535 are refused.
    struct Case {
        const char *name;
        int port;
        bool ok;
        int expected;
    } cases[] = {
        {"127.0.0.1", 3478, true, 3478},
        {"127.0.0.1:3479", 4000, true, 3479},
        {"localhost:abc", 3478, true, 3478},
        {"127.0.0.1", 80, false, 0},
        {"127.0.0.1:65535", 3478, false, 0},
        {"", 3478, false, 0},
    };
    for (const Case &c : cases) {
        StunAddress a = {};
        EXPECT_EQ(c.ok, stunParseServerName(c.name, c.port, &a)) << c.name;
        if (c.ok) {
            EXPECT_EQ(c.expected, a.port) << c.name;
            EXPECT_EQ(0x7f000001u, a.addr) << c.name;
        }
    }
}

// Bisection by hand: 75 outlives the binding, so right becomes 75 and the next try is 30 + 45 / 2
// = 52. That survives, left becomes 52, and 52 + 23 / 2 = 63 follows.
TEST(TessalyStun, KeepAliveIntervalConvergesOnTheBindingLifetime)
{
    // Minimum 30, maximum 120, a binding that lives 70 s.
    int left = 30, right = 120, interval = left + (right - left) / 2;
    std::vector<int> tried;
    for (int round = 0; round < 9; round++) {
        tried.push_back(interval);
        // The test plays the NAT here: an interval above 70 counts as expired and lowers right,
        // any other raises left.
        if (interval > 70)
            right = interval;
        else
            left = interval;
        interval = change_stun_interval(30, 120, left, right, interval);
    }
    EXPECT_EQ((std::vector<int>{75, 52, 63, 69, 72, 70, 71, 70, 70}), tried);
    EXPECT_EQ(60, change_stun_interval(60, 60, 60, 60, 60));
    EXPECT_EQ(60, change_stun_interval(60, 60, 10, 100, 60)) << "minimum equal to maximum never changes";
}

TEST(TessalyStun, SettingsKeepTheirBounds)
{
    CwmpContext *ctx = cwmp_context_new("lo");
    ASSERT_NE(nullptr, ctx);
    struct Case {
        // The rows share one context, so their order matters: 65535, 0 and -5 are each expected to
        // show the value the row before left.
        int port, kept;
    } ports[] = {{3479, 3479}, {65534, 65534}, {65535, 65534}, {0, 65534}, {1, 1}, {-5, 1}};
    for (const Case &c : ports) {
        cwmp_set_stun_port(ctx, c.port);
        EXPECT_EQ(c.kept, ctx->stun_port) << c.port;
    }
    cwmp_set_stun_keepalive(ctx, 30, 120);
    EXPECT_EQ(120, ctx->stun_max_kap) << "a minimum above the maximum is swapped";
    EXPECT_EQ(30, ctx->stun_min_kap);
    cwmp_free(ctx);
}
