// SRTP session: key checks, protection both ways, tampering, wrong keys and replays.
#include <gtest/gtest.h>

#include <cstring>

#include "mediakit/srtp_session.h"
#include "rtcp_packet.h"
#include "rtp_packet.h"

using namespace mediakit;

namespace {

// 30 bytes each (16-byte key, 14-byte salt), base64.
const char kKeyA[] = "oCT2zYhCTV51xAGlPy7Wj4rAS6dJ8GB2ItI6Fl7V";
const char kKeyB[] = "oD3GqIRHprjpXlifNKycnjyWKLILKUHaCxXCqk0w";

int makeRtp(uint8_t *buf, uint16_t seq, const char *text)
{
    RtpHeader h;
    h.payloadType = 0;
    h.sequence = seq;
    h.timestamp = seq * 160u;
    h.ssrc = 0x1234;
    writeRtpHeader(h, buf);
    size_t n = std::strlen(text);
    std::memcpy(buf + kRtpHeaderSize, text, n);
    return kRtpHeaderSize + static_cast<int>(n);
}

}  // namespace

TEST(SrtpSession, KeyAndSuiteChecks)
{
    std::string b64_29 = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";  // 29 bytes
    std::string b64_31 = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==";  // 31 bytes
    struct Case {
        const char *name;
        std::string suite, tx, rx;
        bool ok;
        const char *error;
    } cases[] = {
        {"80", "AES_CM_128_HMAC_SHA1_80", kKeyA, kKeyB, true, ""},
        {"32, lower case", "aes_cm_128_hmac_sha1_32", kKeyA, kKeyB, true, ""},
        {"inline prefix and lifetime", "AES_CM_128_HMAC_SHA1_80", std::string("inline:") + kKeyA + "|2^20", kKeyB, true, ""},
        {"MKI", "AES_CM_128_HMAC_SHA1_80", std::string(kKeyA) + "|2^20|1:4", kKeyB, false, "transmit key is not valid"},
        {"unknown suite", "AES_256_CM_HMAC_SHA1_80", kKeyA, kKeyB, false, "unsupported"},
        {"F8 suite", "F8_128_HMAC_SHA1_80", kKeyA, kKeyB, false, "unsupported"},
        {"short tx key", "AES_CM_128_HMAC_SHA1_80", b64_29, kKeyB, false, "transmit key has the wrong length"},
        {"long rx key", "AES_CM_128_HMAC_SHA1_32", kKeyA, b64_31, false, "receive key has the wrong length"},
        {"not base64", "AES_CM_128_HMAC_SHA1_80", kKeyA, "!!!!", false, "receive key is not valid"},
        {"empty", "AES_CM_128_HMAC_SHA1_80", "", kKeyB, false, "wrong length"},
    };
    for (const Case &c : cases) {
        std::string error;
        auto s = SrtpSession::create(c.suite, c.tx, c.rx, &error);
        EXPECT_EQ(s != nullptr, c.ok) << c.name;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        // The error never carries the key.
        EXPECT_EQ(error.find(kKeyA), std::string::npos);
        EXPECT_EQ(error.find("AAAAAAAA"), std::string::npos);
    }
}

class SrtpSuites : public ::testing::TestWithParam<std::pair<const char *, int>> {};

TEST_P(SrtpSuites, ProtectsBothWaysAndRejectsTamperingWrongKeysAndReplays)
{
    const char *suite = GetParam().first;
    const int tagLen = GetParam().second;
    std::string error;
    auto alice = SrtpSession::create(suite, kKeyA, kKeyB, &error);
    auto bob = SrtpSession::create(suite, kKeyB, kKeyA, &error);
    auto eve = SrtpSession::create(suite, kKeyB, kKeyB, &error);
    ASSERT_TRUE(alice && bob && eve) << error;

    uint8_t buf[512];
    int len = makeRtp(buf, 1, "hello bob");
    int plainLen = len;
    ASSERT_TRUE(alice->protectRtp(buf, &len, sizeof(buf)));
    EXPECT_EQ(len, plainLen + tagLen);
    EXPECT_NE(std::memcmp(buf + kRtpHeaderSize, "hello bob", 9), 0);

    uint8_t copy[512];
    std::memcpy(copy, buf, sizeof(buf));
    int copyLen = len;
    uint8_t tampered[512];
    std::memcpy(tampered, buf, sizeof(buf));
    tampered[kRtpHeaderSize] ^= 1;
    int tamperedLen = len;

    EXPECT_EQ(eve->unprotectRtp(copy, &copyLen), SrtpSession::Result::AuthFailed);
    EXPECT_EQ(bob->unprotectRtp(tampered, &tamperedLen), SrtpSession::Result::AuthFailed);
    std::memcpy(copy, buf, sizeof(buf));
    copyLen = len;
    ASSERT_EQ(bob->unprotectRtp(buf, &len), SrtpSession::Result::Ok);
    EXPECT_EQ(len, plainLen);
    EXPECT_EQ(std::memcmp(buf + kRtpHeaderSize, "hello bob", 9), 0);
    EXPECT_EQ(bob->unprotectRtp(copy, &copyLen), SrtpSession::Result::Replay);

    // The other way, and RTCP (always the 80-bit tag plus the 4-byte index).
    len = makeRtp(buf, 7, "hi alice");
    ASSERT_TRUE(bob->protectRtp(buf, &len, sizeof(buf)));
    ASSERT_EQ(alice->unprotectRtp(buf, &len), SrtpSession::Result::Ok);
    RtcpReportBlock block;
    len = buildRtcpCompound(buf, 400, 0x1234, nullptr, &block, "alice", false);
    plainLen = len;
    ASSERT_TRUE(alice->protectRtcp(buf, &len, sizeof(buf)));
    EXPECT_EQ(len, plainLen + 4 + 10);
    ASSERT_EQ(bob->unprotectRtcp(buf, &len), SrtpSession::Result::Ok);
    EXPECT_EQ(len, plainLen);

    // No room for the trailer: refused rather than written past the buffer.
    len = makeRtp(buf, 2, "x");
    EXPECT_FALSE(alice->protectRtp(buf, &len, len + 8));
}

INSTANTIATE_TEST_SUITE_P(Suites, SrtpSuites,
                         ::testing::Values(std::make_pair("AES_CM_128_HMAC_SHA1_80", 10),
                                           std::make_pair("AES_CM_128_HMAC_SHA1_32", 4)),
                         [](const auto &info) { return std::string(info.param.second == 10 ? "Tag80" : "Tag32"); });
