// Checks of the Display image names.
#include "console/ConsoleImages.h"

namespace ExtConsole {

const char kDefaultConsoleImage[] = "console_default.png";

std::optional<std::string> displayImageName(const std::optional<std::string> &value)
{
    if (!value || value->empty())
        return std::string(kDefaultConsoleImage);
    const std::string &name = *value;
    if (name.find('/') != std::string::npos || name.find("..") != std::string::npos ||
        name.find('\0') != std::string::npos || name[0] == '-')
        return std::nullopt;
    return name;
}

}  // namespace ExtConsole
