// Strict base64 decoding of key texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mediakit {

// Decodes standard base64 (padding optional, but complete when present). Returns false,
// leaving out empty, for any character outside the alphabet, misplaced padding, an
// impossible length or unused bits that are not zero.
bool base64Decode(const std::string &text, std::vector<uint8_t> *out);

}  // namespace mediakit
