// RTCP compound packets.
#include "rtcp_packet.h"

#include <algorithm>

namespace mediakit {
namespace {

constexpr uint8_t kSr = 200;
constexpr uint8_t kRr = 201;
constexpr uint8_t kSdes = 202;
constexpr uint8_t kBye = 203;

void put32(uint8_t *p, uint32_t v)
{
    // Most significant byte first, whatever the host's byte order.
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

uint32_t get32(const uint8_t *p)
{
    // Widened to unsigned before the shift, since a top byte of 0x80 or more shifted by 24 would
    // not fit a signed int.
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

void putHeader(uint8_t *p, int count, uint8_t type, int bytes)
{
    // 0x80 is version 2 without padding; the low five bits carry the count of blocks, chunks or
    // sources.
    p[0] = static_cast<uint8_t>(0x80 | (count & 0x1F));
    p[1] = type;
    // The length field is in 32-bit words less one: a 32-byte report gives 7.
    int words = bytes / 4 - 1;
    p[2] = static_cast<uint8_t>(words >> 8);
    p[3] = static_cast<uint8_t>(words);
}

void putBlock(uint8_t *p, const RtcpReportBlock &b)
{
    put32(p, b.ssrc);
    // Clamped before it is masked, so a value out of range saturates and does not wrap. -1 becomes
    // 0xFFFFFF and shares its word with the fraction in the top byte.
    uint32_t lost = static_cast<uint32_t>(std::clamp(b.cumulativeLost, -0x800000, 0x7FFFFF)) & 0xFFFFFF;
    put32(p + 4, static_cast<uint32_t>(b.fractionLost) << 24 | lost);
    put32(p + 8, b.highestSequence);
    put32(p + 12, b.jitter);
    put32(p + 16, b.lastSr);
    put32(p + 20, b.delaySinceLastSr);
}

RtcpReportBlock getBlock(const uint8_t *p)
{
    RtcpReportBlock b;
    b.ssrc = get32(p);
    uint32_t word = get32(p + 4);
    b.fractionLost = static_cast<uint8_t>(word >> 24);
    int32_t lost = static_cast<int32_t>(word & 0xFFFFFF);
    // Extends the sign of the 24-bit field: 0xFFFFFF less 0x1000000 is -1.
    if (lost & 0x800000)
        lost -= 0x1000000;
    b.cumulativeLost = lost;
    b.highestSequence = get32(p + 8);
    b.jitter = get32(p + 12);
    b.lastSr = get32(p + 16);
    b.delaySinceLastSr = get32(p + 20);
    return b;
}

}  // namespace

int buildRtcpCompound(uint8_t *out, int cap, uint32_t ssrc, const RtcpSenderInfo *sender,
                      const RtcpReportBlock *block, const std::string &cname, bool bye)
{
    // The item's length is a single byte, so a longer name is cut to 255.
    size_t nameLen = std::min<size_t>(cname.size(), 255);
    int reportLen = 8 + (sender ? 20 : 0) + (block ? 24 : 0);
    // SDES: header, SSRC, item type and length, the name, a zero end item, padded to 4.
    int sdesLen = (8 + 2 + static_cast<int>(nameLen) + 1 + 3) / 4 * 4;
    int byeLen = bye ? 8 : 0;
    // Checked before the first write, so a -1 leaves the buffer untouched. A receiver report with
    // one block and a 5-character name needs 32 + 16 = 48 bytes.
    if (reportLen + sdesLen + byeLen > cap)
        return -1;

    uint8_t *p = out;
    // The report goes first even when it has neither sender info nor a block, because a compound
    // packet has to open with SR or RR.
    putHeader(p, block ? 1 : 0, sender ? kSr : kRr, reportLen);
    put32(p + 4, ssrc);
    // The block follows the sender info when there is one: offset 28 in an SR, 8 in an RR.
    int pos = 8;
    if (sender) {
        put32(p + 8, static_cast<uint32_t>(sender->ntp >> 32));
        put32(p + 12, static_cast<uint32_t>(sender->ntp));
        put32(p + 16, sender->rtpTimestamp);
        put32(p + 20, sender->packets);
        put32(p + 24, sender->octets);
        pos += 20;
    }
    if (block)
        putBlock(p + pos, *block);
    p += reportLen;

    // The zeros serve as the end item and the padding after the name, so neither is written
    // separately.
    std::fill(p, p + sdesLen, 0);
    putHeader(p, 1, kSdes, sdesLen);
    put32(p + 4, ssrc);
    p[8] = 1;  // CNAME
    p[9] = static_cast<uint8_t>(nameLen);
    std::copy(cname.begin(), cname.begin() + static_cast<long>(nameLen), p + 10);
    p += sdesLen;

    if (bye) {
        putHeader(p, 1, kBye, byeLen);
        put32(p + 4, ssrc);
        p += byeLen;
    }
    return static_cast<int>(p - out);
}

bool parseRtcpCompound(const uint8_t *packet, int len, uint32_t ourSsrc, RtcpInfo *info)
{
    *info = RtcpInfo();
    int pos = 0;
    bool any = false;
    // Fewer than four bytes left cannot hold a header and are ignored.
    while (pos + 4 <= len) {
        const uint8_t *p = packet + pos;
        // Something that is not version 2 ends the walk; what was read before it still counts as
        // success.
        if ((p[0] >> 6) != 2)
            return any;
        int count = p[0] & 0x1F;
        uint8_t type = p[1];
        // At least 4 whatever the field holds, so the walk moves forward on each pass.
        int bytes = ((p[2] << 8 | p[3]) + 1) * 4;
        // False even when earlier packets were read. info may then be partly filled, so it must
        // not be used after a failure.
        if (pos + bytes > len)
            return false;
        any = true;
        int blocksAt = -1;
        // A sender report too short for its 20 bytes of sender info matches no branch and is
        // stepped over.
        if (type == kSr && bytes >= 28) {
            info->hasSenderReport = true;
            info->senderSsrc = get32(p + 4);
            info->sender.ntp = static_cast<uint64_t>(get32(p + 8)) << 32 | get32(p + 12);
            info->sender.rtpTimestamp = get32(p + 16);
            info->sender.packets = get32(p + 20);
            info->sender.octets = get32(p + 24);
            blocksAt = 28;
        } else if (type == kRr && bytes >= 8) {
            info->senderSsrc = get32(p + 4);
            blocksAt = 8;
        } else if (type == kBye) {
            info->bye = true;
        }
        if (blocksAt > 0) {
            // The header's count is not relied on alone: a block is read only if it fits inside
            // this packet. An SR of 52 bytes yields one block even if it announces more.
            for (int i = 0; i < count && blocksAt + 24 <= bytes; ++i, blocksAt += 24) {
                RtcpReportBlock b = getBlock(p + blocksAt);
                // Blocks about other sources are passed over; if several name our SSRC, the last
                // one stays.
                if (b.ssrc == ourSsrc) {
                    info->hasBlockForUs = true;
                    info->block = b;
                }
            }
        }
        pos += bytes;
    }
    return any;
}

}  // namespace mediakit
