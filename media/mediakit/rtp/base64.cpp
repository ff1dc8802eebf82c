// Strict base64 decoding of key texts, on libcloak's decoder.
#include "base64.h"

#include "phone/cloak.h"

namespace mediakit {

bool base64Decode(const std::string &text, std::vector<uint8_t> *out)
{
    out->clear();
    // Key texts may leave out the padding; when it is there it must be complete.
    std::string padded = text;
    if (padded.size() % 4 == 1 || (!padded.empty() && padded.back() == '=' && padded.size() % 4 != 0))
        return false;
    while (padded.size() % 4 != 0)
        padded += '=';
    std::vector<uint8_t> bytes(padded.size() / 4 * 3);
    int n = base64DecodeRaw(padded.c_str(), bytes.data(), bytes.size());
    if (n < 0)
        return false;
    bytes.resize(static_cast<size_t>(n));
    // Only the canonical form is accepted: the unused bits of the last character are zero,
    // so encoding the bytes again gives the same text.
    std::vector<char> again(padded.size() + 1);
    if (base64Encode(bytes.data(), bytes.size(), again.data(), again.size()) < 0 || padded != again.data())
        return false;
    *out = std::move(bytes);
    return true;
}

}  // namespace mediakit
