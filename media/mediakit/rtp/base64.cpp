// Strict base64 decoding.
#include "base64.h"

namespace mediakit {
namespace {

int valueOf(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}  // namespace

bool base64Decode(const std::string &text, std::vector<uint8_t> *out)
{
    out->clear();
    size_t len = text.size();
    size_t pad = 0;
    while (pad < 2 && len > 0 && text[len - 1] == '=') {
        --len;
        ++pad;
    }
    if (pad > 0 && (len + pad) % 4 != 0)
        return false;
    if (len % 4 == 1)
        return false;
    out->reserve(len * 3 / 4);
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < len; ++i) {
        int v = valueOf(text[i]);
        if (v < 0) {
            out->clear();
            return false;
        }
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out->push_back(static_cast<uint8_t>(acc >> bits));
        }
    }
    // Leftover bits must be zero in canonical base64.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
        out->clear();
        return false;
    }
    return true;
}

}  // namespace mediakit
