// Ring-tone file names from frames and configuration, kept inside the ring-tone directory.
#pragma once

#include <string>

namespace Mirth {

class RingtonePath {
public:
    static constexpr const char *kDirectory = "/usr/sound/ringtones/";
    static constexpr size_t kMaxPath = 1024;

    // A plain file name of the directory: not empty, no '/', no "..", no leading '-', and
    // short enough for the path limit.
    static bool isSafeName(const std::string &name);
    // The device path of a safe name ("/usr/sound/ringtones/" + name), or "" for any other.
    static std::string devicePath(const std::string &name);
};

}  // namespace Mirth
