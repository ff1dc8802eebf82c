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
