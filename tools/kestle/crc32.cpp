// CRC-32 (IEEE 802.3) with a table built on first use.
#include "crc32.h"

namespace {

// Computes a CRC-32 with one table lookup per input byte.
struct crc_table {
    uint32_t v[256];
    crc_table()
    {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            v[i] = c;
        }
    }
};

}  // namespace

uint32_t crc32_ieee(const uint8_t *data, size_t len)
{
    // Built by the first call and shared by later ones. For len 0 the two inversions cancel and
    // the result is 0.
    static const crc_table table;
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < len; i++)
        c = table.v[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}
