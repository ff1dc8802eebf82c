// Standard base64 (RFC 4648, with padding) and the error texts of libcloak.
#include "phone/cloak.h"

#include <string.h>

namespace {

// Converts bytes to padded base64 and back, and maps libcloak result codes to texts. Both
// directions work in groups of three bytes and four characters, gathered in a 24-bit value. The
// text decoder is a wrapper over the raw one that adds the terminator and refuses embedded NULs.
// The functions share just this constant table, so they can run in several threads at once.
const char k_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(unsigned char c)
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
    // '=' lands here too, so padding anywhere but in the places base64DecodeRaw accepts makes the
    // decode fail.
    return -1;
}

}  // namespace

extern "C" int base64Encode(const unsigned char *in, size_t in_len, char *out, size_t out_cap)
{
    if ((!in && in_len) || !out)
        return -1;
    // Rounds up to whole groups: 4 input bytes give 6 / 3 * 4 = 8 characters, so out_cap must be
    // at least 9.
    size_t need = (in_len + 2) / 3 * 4;
    if (need + 1 > out_cap || need > 0x7fffffff)
        return -1;
    size_t o = 0;
    for (size_t i = 0; i < in_len; i += 3) {
        // The one byte "M" (0x4D) gives v = 0x4D0000, sextets 19 and 16, and the text "TQ==".
        unsigned v = in[i] << 16;
        if (i + 1 < in_len)
            v |= in[i + 1] << 8;
        if (i + 2 < in_len)
            v |= in[i + 2];
        out[o++] = k_alphabet[(v >> 18) & 63];
        out[o++] = k_alphabet[(v >> 12) & 63];
        out[o++] = i + 1 < in_len ? k_alphabet[(v >> 6) & 63] : '=';
        out[o++] = i + 2 < in_len ? k_alphabet[v & 63] : '=';
    }
    out[o] = '\0';
    return static_cast<int>(o);
}

extern "C" int base64DecodeRaw(const char *in, unsigned char *out, size_t out_cap)
{
    if (!in || (!out && out_cap))
        return -1;
    size_t len = strlen(in);
    if (len % 4 != 0 || len / 4 * 3 > 0x7fffffff)
        return -1;
    size_t o = 0;
    for (size_t i = 0; i < len; i += 4) {
        bool last = i + 4 == len;
        int pad = 0;
        // Padding counts in the last group alone. "TWE=" has pad 1, so v becomes 0x4D6100 and two
        // bytes, "Ma", come out.
        if (last && in[i + 3] == '=')
            pad = in[i + 2] == '=' ? 2 : 1;
        unsigned v = 0;
        for (int k = 0; k < 4; k++) {
            int s = k < 4 - pad ? sextet(static_cast<unsigned char>(in[i + k])) : 0;
            if (s < 0)
                return -1;
            v = (v << 6) | static_cast<unsigned>(s);
        }
        int bytes = 3 - pad;
        if (o + bytes > out_cap)
            return -1;
        out[o++] = static_cast<unsigned char>(v >> 16);
        if (bytes > 1)
            out[o++] = static_cast<unsigned char>(v >> 8);
        if (bytes > 2)
            out[o++] = static_cast<unsigned char>(v);
    }
    return static_cast<int>(o);
}

extern "C" int base64Decode(const char *in, char *out, size_t out_cap)
{
    if (!out || out_cap == 0)
        return -1;
    // One byte of out is held back for the terminator.
    int n = base64DecodeRaw(in, reinterpret_cast<unsigned char *>(out), out_cap - 1);
    // The sign test must come first, as a negative n cast to size_t would make memchr run far past
    // the buffer.
    if (n < 0 || memchr(out, '\0', static_cast<size_t>(n))) {
        out[0] = '\0';
        return -1;
    }
    out[n] = '\0';
    return n;
}

extern "C" const char *getCryptoAPIError(int code)
{
    switch (code) {
    case CLOAK_OK:
        return "Success";
    case CLOAK_ERR_ARGS:
        return "Invalid arguments";
    case CLOAK_ERR_KEY:
        return "Device key is not available";
    case CLOAK_ERR_SPACE:
        return "Output buffer is too small";
    case CLOAK_ERR_FORMAT:
        return "Encrypted data is malformed";
    case CLOAK_ERR_AUTH:
        return "Decryption failed: wrong key or tampered data";
    case CLOAK_ERR_IO:
        return "File input/output error";
    case CLOAK_ERR_CRYPTO:
        return "Cryptographic library failure";
    default:
        return "Unknown error";
    }
}
