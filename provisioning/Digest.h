// MD5 digests of texts and files, used to tell whether a download changed.
#pragma once

#include <string>

namespace Pellam {

// Lower-case hexadecimal MD5 (32 digits); empty when it cannot be computed.
std::string md5OfText(const std::string &text);
std::string md5OfFile(const std::string &path);

}  // namespace Pellam
