// Image file names of the modules' Display settings, which reach the `control` tool's
// arguments and file paths: only a plain file name is taken.
#pragma once

#include <optional>
#include <string>

namespace ExtConsole {

extern const char kDefaultConsoleImage[];  // "console_default.png"

// The default for an empty or missing value; nothing for a name with '/', "..", a NUL or
// a leading '-'.
std::optional<std::string> displayImageName(const std::optional<std::string> &value);

}  // namespace ExtConsole
