// Certificate list lines, matched against the list's regular expression.
#include "CertificateTools.h"

#include <regex>

#include "service/ServiceLog.h"

namespace Pellam {

namespace {
const char kLogSource[] = "CertificateTools";

const std::regex &linePattern()
{
    static const std::regex pattern(
        R"(^([^\s\/][^\s]*\/)?(agent|cafile|client) (https:\/\/[^\s]{1,}\/[^\s]*[^\s\/])[\s]{0,5}$)");
    return pattern;
}

// The directory becomes a path under the download directory and part of the name the
// control tool gets as an argument: no component may climb out or read as an option.
bool safeDirectory(const std::string &directory)
{
    size_t start = 0;
    for (size_t slash; (slash = directory.find('/', start)) != std::string::npos; start = slash + 1) {
        const std::string component = directory.substr(start, slash - start);
        if (component == ".." || (!component.empty() && component[0] == '-'))
            return false;
    }
    return true;
}
}  // namespace

std::vector<CertificateEntry> CertificateTools::readList(std::istream &list)
{
    std::vector<CertificateEntry> entries;
    for (std::string line; std::getline(list, line);) {
        std::smatch match;
        if (std::regex_match(line, match, linePattern()) && safeDirectory(match[1].str()))
            entries.push_back({match[1].str(), match[2].str(), match[3].str()});
        else
            SLOG_WARNING("Failed validation of line: %s", line.c_str());
    }
    return entries;
}

}  // namespace Pellam
