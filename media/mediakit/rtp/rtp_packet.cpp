// RTP header writing and parsing.
#include "rtp_packet.h"

namespace mediakit {
namespace {

uint16_t read16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

uint32_t read32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

void writeRtpHeader(const RtpHeader &h, uint8_t *out)
{
    // Version 2 with the padding, extension and CSRC bits all zero, which is what keeps the header
    // at 12 bytes.
    out[0] = 0x80;
    out[1] = static_cast<uint8_t>((h.marker ? 0x80 : 0) | (h.payloadType & 0x7F));
    out[2] = static_cast<uint8_t>(h.sequence >> 8);
    out[3] = static_cast<uint8_t>(h.sequence);
    for (int i = 0; i < 4; ++i) {
        out[4 + i] = static_cast<uint8_t>(h.timestamp >> (24 - 8 * i));
        out[8 + i] = static_cast<uint8_t>(h.ssrc >> (24 - 8 * i));
    }
}

bool parseRtp(const uint8_t *p, int len, RtpHeader *h, int *payloadOffset, int *payloadLen)
{
    if (len < kRtpHeaderSize || (p[0] >> 6) != 2)
        return false;
    bool padding = p[0] & 0x20;
    bool extension = p[0] & 0x10;
    // The low four bits count the CSRC entries, four bytes each: two of them put the offset at 20.
    int offset = kRtpHeaderSize + 4 * (p[0] & 0x0F);
    if (offset > len)
        return false;
    if (extension) {
        // The extension's own four bytes must be present before its length can be read from them.
        if (offset + 4 > len)
            return false;
        // That length is in words and leaves out the extension's first four bytes: a value of 1
        // adds 8.
        offset += 4 + 4 * read16(p + offset + 2);
        if (offset > len)
            return false;
    }
    int end = len;
    if (padding) {
        int pad = p[len - 1];
        // The last byte counts the padding including itself, so 0 is invalid. Padding may fill the
        // payload entirely, which gives a length of 0.
        if (pad == 0 || end - pad < offset)
            return false;
        end -= pad;
    }
    // The outputs are written only once the checks have passed, so a refused packet leaves them
    // unchanged.
    h->marker = p[1] & 0x80;
    h->payloadType = p[1] & 0x7F;
    h->sequence = read16(p + 2);
    h->timestamp = read32(p + 4);
    h->ssrc = read32(p + 8);
    *payloadOffset = offset;
    *payloadLen = end - offset;
    return true;
}

}  // namespace mediakit
