// RTP header parsing, RTCP compound packets, telephone-event payloads, key base64.
#include <gtest/gtest.h>

#include <vector>

#include "base64.h"
#include "rtcp_packet.h"
#include "rtp_packet.h"
#include "telephone_event.h"

using namespace mediakit;

TEST(RtpPacket, ParsesWhatItWritesAndStripsCsrcExtensionPadding)
{
    RtpHeader h;
    h.marker = true;
    h.payloadType = 101;
    h.sequence = 0xBEEF;
    h.timestamp = 0x01020304;
    h.ssrc = 0xCAFEBABE;
    struct Case {
        const char *name;
        std::vector<uint8_t> extra;  // bytes after the fixed header
        uint8_t firstByteBits;       // ORed into byte 0
        bool ok;
        int payloadOffset;
        int payloadLen;
    } cases[] = {
        {"plain", {1, 2, 3}, 0, true, 12, 3},
        {"one CSRC", {0, 0, 0, 9, 1, 2}, 0x01, true, 16, 2},
        {"extension of one word", {0xBE, 0xDE, 0, 1, 0, 0, 0, 0, 7}, 0x10, true, 20, 1},
        {"padding of 2", {7, 8, 0, 2}, 0x20, true, 12, 2},
        {"CSRC count past the end", {1, 2}, 0x02, false, 0, 0},
        {"extension length past the end", {0xBE, 0xDE, 0, 5, 0}, 0x10, false, 0, 0},
        {"padding longer than the payload", {1, 9}, 0x20, false, 0, 0},
        {"zero padding", {1, 0}, 0x20, false, 0, 0},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> p(12);
        writeRtpHeader(h, p.data());
        p[0] |= c.firstByteBits;
        p.insert(p.end(), c.extra.begin(), c.extra.end());
        RtpHeader got;
        int offset = -1, len = -1;
        ASSERT_EQ(parseRtp(p.data(), static_cast<int>(p.size()), &got, &offset, &len), c.ok) << c.name;
        if (!c.ok)
            continue;
        EXPECT_EQ(offset, c.payloadOffset) << c.name;
        EXPECT_EQ(len, c.payloadLen) << c.name;
        EXPECT_TRUE(got.marker);
        EXPECT_EQ(got.payloadType, 101);
        EXPECT_EQ(got.sequence, 0xBEEF);
        EXPECT_EQ(got.timestamp, 0x01020304u);
        EXPECT_EQ(got.ssrc, 0xCAFEBABEu);
    }
    uint8_t v1[12] = {0x40};
    RtpHeader got;
    int offset, len;
    EXPECT_FALSE(parseRtp(v1, 12, &got, &offset, &len));
    EXPECT_FALSE(parseRtp(v1, 11, &got, &offset, &len));
}

TEST(RtcpPacket, SenderReportWithBlockAndByeRoundTrip)
{
    RtcpSenderInfo si;
    si.ntp = 0x1122334455667788ULL;
    si.rtpTimestamp = 4000;
    si.packets = 50;
    si.octets = 8000;
    RtcpReportBlock b;
    b.ssrc = 0x42;
    b.fractionLost = 25;
    b.cumulativeLost = -3;  // duplicates can make it negative
    b.highestSequence = 70000;
    b.jitter = 12;
    b.lastSr = 0x33445566;
    b.delaySinceLastSr = 65536;
    uint8_t buf[200];
    int len = buildRtcpCompound(buf, sizeof(buf), 0x99, &si, &b, "someone@host", true);
    ASSERT_GT(len, 0);
    EXPECT_EQ(len % 4, 0);

    RtcpInfo info;
    ASSERT_TRUE(parseRtcpCompound(buf, len, 0x42, &info));
    EXPECT_TRUE(info.hasSenderReport);
    EXPECT_EQ(info.senderSsrc, 0x99u);
    EXPECT_EQ(info.sender.ntp, si.ntp);
    EXPECT_EQ(info.sender.packets, 50u);
    ASSERT_TRUE(info.hasBlockForUs);
    EXPECT_EQ(info.block.cumulativeLost, -3);
    EXPECT_EQ(info.block.fractionLost, 25);
    EXPECT_EQ(info.block.highestSequence, 70000u);
    EXPECT_EQ(info.block.lastSr, 0x33445566u);
    EXPECT_TRUE(info.bye);

    // A block about another source is not taken for ours; a receiver report has no sender info.
    len = buildRtcpCompound(buf, sizeof(buf), 0x99, nullptr, &b, "x", false);
    ASSERT_TRUE(parseRtcpCompound(buf, len, 0x43, &info));
    EXPECT_FALSE(info.hasSenderReport);
    EXPECT_FALSE(info.hasBlockForUs);
    EXPECT_FALSE(info.bye);

    // Truncated and too-small buffers.
    EXPECT_FALSE(parseRtcpCompound(buf, 6, 0x42, &info));
    EXPECT_FALSE(parseRtcpCompound(buf, len - 4, 0x42, &info) && info.hasBlockForUs);
    EXPECT_EQ(buildRtcpCompound(buf, 20, 0x99, &si, &b, "x", false), -1);
}

// Packets written out by hand from the RFC 3550 layouts (sections 5.1, 6.4.1, 6.4.2, 6.5,
// 6.6): what the code writes must be these bytes, and what it reads from them the fields.
TEST(RtpPacket, HeaderMatchesTheStandardLayout)
{
    RtpHeader h;
    h.marker = true;
    h.payloadType = 101;
    h.sequence = 0xBEEF;
    h.timestamp = 0x01020304;
    h.ssrc = 0xCAFEBABE;
    const std::vector<uint8_t> golden = {
        0x80,                    // V=2 P=0 X=0 CC=0
        0xE5,                    // M=1 PT=101
        0xBE, 0xEF,              // sequence number
        0x01, 0x02, 0x03, 0x04,  // timestamp
        0xCA, 0xFE, 0xBA, 0xBE,  // SSRC
    };
    std::vector<uint8_t> written(kRtpHeaderSize);
    writeRtpHeader(h, written.data());
    EXPECT_EQ(written, golden);

    // Another sender's packet: PCMU, no marker, two CSRCs, a one-word extension, 3 bytes of
    // padding after a 2-byte payload.
    const std::vector<uint8_t> packet = {
        0xB2, 0x00, 0x00, 0x07, 0x00, 0x00, 0x03, 0xC0, 0x11, 0x22, 0x33, 0x44,  // V=2 P X CC=2
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02,                          // CSRCs
        0xBE, 0xDE, 0x00, 0x01, 0x10, 0xAA, 0x00, 0x00,                          // extension
        0x7F, 0xFF,                                                              // payload
        0x00, 0x00, 0x03,                                                        // padding
    };
    RtpHeader got;
    int offset = -1, len = -1;
    ASSERT_TRUE(parseRtp(packet.data(), static_cast<int>(packet.size()), &got, &offset, &len));
    EXPECT_FALSE(got.marker);
    EXPECT_EQ(got.payloadType, 0);
    EXPECT_EQ(got.sequence, 7);
    EXPECT_EQ(got.timestamp, 960u);
    EXPECT_EQ(got.ssrc, 0x11223344u);
    EXPECT_EQ(offset, 28);
    EXPECT_EQ(len, 2);
}

namespace {

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const std::vector<uint8_t> &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Report block about SSRC 0x42: 25/256 lost, cumulative -3, highest 70000, jitter 12,
// LSR 0x33445566, DLSR one second.
const std::vector<uint8_t> kBlock = {
    0x00, 0x00, 0x00, 0x42,  // SSRC_1
    0x19, 0xFF, 0xFF, 0xFD,  // fraction lost, cumulative lost (24-bit two's complement)
    0x00, 0x01, 0x11, 0x70,  // extended highest sequence number
    0x00, 0x00, 0x00, 0x0C,  // interarrival jitter
    0x33, 0x44, 0x55, 0x66,  // LSR
    0x00, 0x01, 0x00, 0x00,  // DLSR, 1/65536 s
};
const std::vector<uint8_t> kSenderReport = concat({
    {0x81, 200, 0x00, 0x0C},                          // V=2 RC=1, SR, 13 words
    {0x00, 0x00, 0x00, 0x99},                         // sender SSRC
    {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}, // NTP timestamp
    {0x00, 0x00, 0x0F, 0xA0},                         // RTP timestamp 4000
    {0x00, 0x00, 0x00, 0x32},                         // packet count 50
    {0x00, 0x00, 0x1F, 0x40},                         // octet count 8000
    kBlock,
});
const std::vector<uint8_t> kReceiverReport = concat({
    {0x81, 201, 0x00, 0x07},   // V=2 RC=1, RR, 8 words
    {0x00, 0x00, 0x00, 0x99},  // reporter SSRC
    kBlock,
});
const std::vector<uint8_t> kSdes = {
    0x81, 202, 0x00, 0x05,  // V=2 SC=1, SDES, 6 words
    0x00, 0x00, 0x00, 0x99,  // chunk SSRC
    0x01, 12, 's', 'o', 'm', 'e', 'o', 'n', 'e', '@', 'h', 'o', 's', 't',  // CNAME
    0x00, 0x00,  // end of items, to the 32-bit boundary
};
const std::vector<uint8_t> kBye = {
    0x81, 203, 0x00, 0x01,  // V=2 SC=1, BYE, 2 words
    0x00, 0x00, 0x00, 0x99,
};

}  // namespace

TEST(RtcpPacket, CompoundPacketsMatchTheStandardLayout)
{
    RtcpSenderInfo si;
    si.ntp = 0x1122334455667788ULL;
    si.rtpTimestamp = 4000;
    si.packets = 50;
    si.octets = 8000;
    RtcpReportBlock b;
    b.ssrc = 0x42;
    b.fractionLost = 25;
    b.cumulativeLost = -3;
    b.highestSequence = 70000;
    b.jitter = 12;
    b.lastSr = 0x33445566;
    b.delaySinceLastSr = 65536;
    struct Case {
        const char *name;
        const RtcpSenderInfo *sender;
        bool bye;
        std::vector<uint8_t> golden;
    } const cases[] = {
        {"SR, SDES, BYE", &si, true, concat({kSenderReport, kSdes, kBye})},
        {"RR, SDES", nullptr, false, concat({kReceiverReport, kSdes})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> written(200);
        const int len = buildRtcpCompound(written.data(), static_cast<int>(written.size()), 0x99, c.sender, &b,
                                          "someone@host", c.bye);
        ASSERT_GT(len, 0);
        written.resize(static_cast<size_t>(len));
        EXPECT_EQ(written, c.golden);
    }
}

TEST(RtcpPacket, ReadsAnotherSendersCompoundPacket)
{
    // A receiver report with two blocks (ours second), an APP packet it does not know, an SDES
    // with two items and a BYE with a reason.
    const std::vector<uint8_t> packet = concat({
        {0x82, 201, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x77},  // RR, RC=2, 14 words
        {0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // about 0x05
        kBlock,                                                                     // about 0x42
        {0x80, 204, 0x00, 0x02, 0x00, 0x00, 0x00, 0x77, 'n', 'a', 'm', 'e'},        // APP
        {0x81, 202, 0x00, 0x04, 0x00, 0x00, 0x00, 0x77, 0x01, 0x01, 'x', 0x06, 0x03, 'p', 'h', 'n',
         0x00, 0x00, 0x00, 0x00},                                                   // SDES CNAME, TOOL
        {0x81, 203, 0x00, 0x03, 0x00, 0x00, 0x00, 0x77, 0x04, 'g', 'o', 'n', 'e', 0x00, 0x00, 0x00},  // BYE
    });
    RtcpInfo info;
    ASSERT_TRUE(parseRtcpCompound(packet.data(), static_cast<int>(packet.size()), 0x42, &info));
    EXPECT_FALSE(info.hasSenderReport);
    ASSERT_TRUE(info.hasBlockForUs);
    EXPECT_EQ(info.block.ssrc, 0x42u);
    EXPECT_EQ(info.block.fractionLost, 25);
    EXPECT_EQ(info.block.cumulativeLost, -3);
    EXPECT_EQ(info.block.highestSequence, 70000u);
    EXPECT_EQ(info.block.jitter, 12u);
    EXPECT_EQ(info.block.lastSr, 0x33445566u);
    EXPECT_EQ(info.block.delaySinceLastSr, 65536u);
    EXPECT_TRUE(info.bye);

    ASSERT_TRUE(parseRtcpCompound(kSenderReport.data(), static_cast<int>(kSenderReport.size()), 0x42, &info));
    EXPECT_TRUE(info.hasSenderReport);
    EXPECT_EQ(info.senderSsrc, 0x99u);
    EXPECT_EQ(info.sender.ntp, 0x1122334455667788ULL);
    EXPECT_EQ(info.sender.rtpTimestamp, 4000u);
    EXPECT_EQ(info.sender.packets, 50u);
    EXPECT_EQ(info.sender.octets, 8000u);
    EXPECT_FALSE(info.bye);
}

TEST(TelephoneEvent, PayloadAndDigitTable)
{
    TelephoneEvent ev;
    ev.event = 11;
    ev.end = true;
    ev.volume = 10;
    ev.duration = 1600;
    uint8_t p[4];
    writeTelephoneEvent(ev, p);
    EXPECT_EQ(p[0], 11);
    EXPECT_EQ(p[1], 0x8A);
    EXPECT_EQ(p[2], 0x06);
    EXPECT_EQ(p[3], 0x40);
    TelephoneEvent got;
    ASSERT_TRUE(parseTelephoneEvent(p, 4, &got));
    EXPECT_TRUE(got.end);
    EXPECT_EQ(got.duration, 1600);
    EXPECT_FALSE(parseTelephoneEvent(p, 3, &got));

    const char *keys = "0123456789*#ABCD";
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(telephoneEventForDigit(keys[i]), i);
        EXPECT_EQ(digitForTelephoneEvent(i), keys[i]);
    }
    EXPECT_EQ(telephoneEventForDigit('a'), 12);
    for (char c : {'E', 'x', ' ', '\0'})
        EXPECT_EQ(telephoneEventForDigit(c), -1) << static_cast<int>(c);
    EXPECT_EQ(digitForTelephoneEvent(16), 0);
}

TEST(Base64, StrictDecoding)
{
    struct Case {
        const char *text;
        bool ok;
        size_t bytes;
    } cases[] = {
        {"", true, 0},          {"TWFu", true, 3},   {"TWE=", true, 2},  {"TWE", true, 2},
        {"TQ==", true, 1},      {"TQ", true, 1},     {"T", false, 0},    {"TW=E", false, 0},
        {"TWFu\n", false, 0},   {"TW-u", false, 0},  {"TR==", false, 0}, {"TWFu====", false, 0},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> out;
        EXPECT_EQ(base64Decode(c.text, &out), c.ok) << c.text;
        EXPECT_EQ(out.size(), c.bytes) << c.text;
    }
}
