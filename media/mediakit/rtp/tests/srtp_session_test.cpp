// SRTP session: key checks, protection both ways, tampering, wrong keys and replays.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <string>
#include <vector>

#include "mediakit/srtp_session.h"
#include "rtp_packet.h"

using namespace mediakit;

namespace {

// 30 bytes each (16-byte key, 14-byte salt), base64.
const char kKeyA[] = "oCT2zYhCTV51xAGlPy7Wj4rAS6dJ8GB2ItI6Fl7V";
const char kKeyB[] = "oD3GqIRHprjpXlifNKycnjyWKLILKUHaCxXCqk0w";

// A PCMU packet written out by hand (V=2, PT 0, SSRC 0x1234) with text as its payload.
int makeRtp(uint8_t *buf, uint16_t seq, const char *text)
{
    const uint32_t timestamp = seq * 160u;
    const uint8_t header[kRtpHeaderSize] = {
        0x80, 0x00, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq),
        static_cast<uint8_t>(timestamp >> 24), static_cast<uint8_t>(timestamp >> 16),
        static_cast<uint8_t>(timestamp >> 8), static_cast<uint8_t>(timestamp),
        0x00, 0x00, 0x12, 0x34,
    };
    std::memcpy(buf, header, sizeof header);
    size_t n = std::strlen(text);
    std::memcpy(buf + kRtpHeaderSize, text, n);
    return kRtpHeaderSize + static_cast<int>(n);
}

// A receiver report from SSRC 0x1234 with one empty block, by hand.
int makeRtcp(uint8_t *buf)
{
    const uint8_t rr[] = {0x81, 201, 0x00, 0x07, 0x00, 0x00, 0x12, 0x34, 0x00, 0x00, 0x00, 0x42,
                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(buf, rr, sizeof rr);
    return sizeof rr;
}

std::vector<uint8_t> fromHex(const std::string &hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::vector<uint8_t> aesBlock(const std::vector<uint8_t> &key, const std::vector<uint8_t> &in)
{
    std::vector<uint8_t> out(in.size() + 16);
    int len = 0;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, out.data(), &len, in.data(), static_cast<int>(in.size()));
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(len));
    return out;
}

// The AES counter-mode key stream of RFC 3711 section 4.1.1: the 128-bit counter starts at
// the IV and counts in its low 16 bits, one AES block of key stream per count.
std::vector<uint8_t> keyStream(const std::vector<uint8_t> &key, std::vector<uint8_t> iv, size_t length)
{
    std::vector<uint8_t> stream;
    for (uint16_t block = 0; stream.size() < length; ++block) {
        iv[14] = static_cast<uint8_t>(block >> 8);
        iv[15] = static_cast<uint8_t>(block);
        const std::vector<uint8_t> out = aesBlock(key, iv);
        stream.insert(stream.end(), out.begin(), out.end());
    }
    stream.resize(length);
    return stream;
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
    len = makeRtcp(buf);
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

// The key stream checked against RFC 3711 appendix B.2, then a packet protected with the
// session keys RFC 3711 appendix B.3 derives from its master key and salt (packet index 0,
// no key derivation rate): the bytes on the wire are those worked out here from the
// standard, not from the library under test.
TEST(SrtpSession, ProtectedPacketMatchesTheStandardsVectors)
{
    const std::vector<uint8_t> vectorKey = fromHex("2B7E151628AED2A6ABF7158809CF4F3C");
    const std::vector<uint8_t> stream = keyStream(vectorKey, fromHex("F0F1F2F3F4F5F6F7F8F9FAFBFCFD0000"), 48);
    EXPECT_EQ(stream, fromHex("E03EAD0935C95E80E166B16DD92B4EB4"
                              "D23513162B02D0F72A43A2FE4A5F97AB"
                              "41E95B3BB0A2E8DD477901E4FCA894C0"));

    // Master key E1F97A0D3E018BE0D64FA32C06DE4139, salt 0EC675AD498AFEEBB6960B3AABE6.
    const char masterKey[] = "4fl6DT4Bi+DWT6MsBt5BOQ7Gda1Jiv7rtpYLOqvm";
    const std::vector<uint8_t> cipherKey = fromHex("C61E7A93744F39EE10734AFE3FF7A087");
    const std::vector<uint8_t> cipherSalt = fromHex("30CBBC08863D8C85D49DB34A9AE1");
    const std::vector<uint8_t> authKey = fromHex("CEBE321F6FF7716B6FD4AB49AF256A156D38BAA4");

    std::string error;
    auto session = SrtpSession::create("AES_CM_128_HMAC_SHA1_80", masterKey, masterKey, &error);
    ASSERT_TRUE(session) << error;
    uint8_t buf[512];
    const char text[] = "a payload of more than one AES block";
    int len = makeRtp(buf, 0, text);
    const std::vector<uint8_t> header(buf, buf + kRtpHeaderSize);
    ASSERT_TRUE(session->protectRtp(buf, &len, sizeof(buf)));

    // IV = salt * 2^16 XOR SSRC * 2^64 XOR index * 2^16; SSRC 0x1234, index 0.
    std::vector<uint8_t> iv(cipherSalt);
    iv.resize(16, 0);
    iv[6] ^= 0x12;
    iv[7] ^= 0x34;
    const size_t n = std::strlen(text);
    const std::vector<uint8_t> ks = keyStream(cipherKey, iv, n);
    std::vector<uint8_t> expected(header);
    for (size_t i = 0; i < n; ++i)
        expected.push_back(static_cast<uint8_t>(text[i] ^ ks[i]));
    // Tag: HMAC-SHA1 over header, encrypted payload and the roll-over counter, 80 bits.
    std::vector<uint8_t> authenticated(expected);
    authenticated.insert(authenticated.end(), {0, 0, 0, 0});
    uint8_t mac[20];
    unsigned macLen = 0;
    HMAC(EVP_sha1(), authKey.data(), static_cast<int>(authKey.size()), authenticated.data(), authenticated.size(),
         mac, &macLen);
    expected.insert(expected.end(), mac, mac + 10);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + len), expected);
}
