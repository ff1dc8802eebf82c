// Ring-tone file name checks.
#include "RingtonePath.h"

#include <cstring>

namespace Mirth {

bool RingtonePath::isSafeName(const std::string &name)
{
    if (name.empty() || name[0] == '-')
        return false;
    if (name.find('/') != std::string::npos || name.find("..") != std::string::npos)
        return false;
    // A NUL inside would cut the name short of what was checked.
    if (name.find('\0') != std::string::npos)
        return false;
    return std::strlen(kDirectory) + name.size() < kMaxPath;
}

std::string RingtonePath::devicePath(const std::string &name)
{
    return isSafeName(name) ? std::string(kDirectory) + name : std::string();
}

}  // namespace Mirth
