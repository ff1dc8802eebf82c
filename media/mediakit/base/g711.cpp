// G.711 A-law and mu-law sample conversion.
#include "mediakit/g711.h"

namespace mediakit {
namespace {

// Converts between 16-bit PCM and G.711 codes. Encoding is computed per sample: sign, segment and
// a 4-bit step within the segment. Decoding looks the code up in tables built once, on first use,
// and the same tables are handed out by pointer.
constexpr int kUlawBias = 0x84;
constexpr int kUlawClip = 8159;

// Segment end points of the 13-bit (A-law) and 14-bit (mu-law) magnitudes.
constexpr int kAlawSegEnd[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
constexpr int kUlawSegEnd[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};

int segmentOf(int value, const int *ends)
{
    for (int i = 0; i < 8; ++i) {
        if (value <= ends[i])
            return i;
    }
    return 8;
}

struct DecodeTables {
    int16_t alaw[256];
    int16_t ulaw[256];
    DecodeTables()
    {
        for (int i = 0; i < 256; ++i) {
            // Undoes the encoder's inversion of every other bit: code 0xFA becomes 0xAF, segment 2
            // and step 15, which gives (240 + 264) << 1 = 1008.
            int a = i ^ 0x55;
            int t = (a & 0x0F) << 4;
            int seg = (a & 0x70) >> 4;
            if (seg == 0)
                t += 8;
            else
                t = (t + 0x108) << (seg - 1);
            alaw[i] = static_cast<int16_t>((a & 0x80) ? t : -t);

            int u = ~i & 0xFF;
            int m = (((u & 0x0F) << 3) + kUlawBias) << ((u & 0x70) >> 4);
            ulaw[i] = static_cast<int16_t>((u & 0x80) ? (kUlawBias - m) : (m - kUlawBias));
        }
    }
};

const DecodeTables &tables()
{
    // Initialised once even if several threads call first; the pointers given out stay valid
    // afterwards.
    static const DecodeTables t;
    return t;
}

}  // namespace

uint8_t linearToAlaw(int16_t pcm)
{
    int value = pcm >> 3;
    int mask;
    if (value >= 0) {
        mask = 0xD5;
    } else {
        mask = 0x55;
        // Maps -4096 to 4095, which still fits the last segment.
        value = -value - 1;
    }
    int seg = segmentOf(value, kAlawSegEnd);
    if (seg >= 8)
        return static_cast<uint8_t>(0x7F ^ mask);
    int code = seg << 4;
    // For 1000, value is 125: segment 2, step 15, code 0x2F, sent as 0xFA. Segments 0 and 1 have
    // the same step size, hence the shared shift.
    code |= (seg < 2) ? ((value >> 1) & 0x0F) : ((value >> seg) & 0x0F);
    return static_cast<uint8_t>(code ^ mask);
}

int16_t alawToLinear(uint8_t code)
{
    return tables().alaw[code];
}

uint8_t linearToUlaw(int16_t pcm)
{
    int value = pcm >> 2;
    int mask;
    if (value < 0) {
        value = -value;
        mask = 0x7F;
    } else {
        mask = 0xFF;
    }
    if (value > kUlawClip)
        value = kUlawClip;
    // The bias is in 16-bit units, so it is scaled to 14 bits, 33. For 1000, 250 + 33 = 283 lies
    // in segment 3, step 1, and is sent as 0xCE.
    value += kUlawBias >> 2;
    int seg = segmentOf(value, kUlawSegEnd);
    if (seg >= 8)
        return static_cast<uint8_t>(0x7F ^ mask);
    int code = (seg << 4) | ((value >> (seg + 1)) & 0x0F);
    return static_cast<uint8_t>(code ^ mask);
}

int16_t ulawToLinear(uint8_t code)
{
    return tables().ulaw[code];
}

const int16_t *alawTable()
{
    return tables().alaw;
}

const int16_t *ulawTable()
{
    return tables().ulaw;
}

}  // namespace mediakit
