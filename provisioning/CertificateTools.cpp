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

// Group 1 directory, 2 kind, 3 URL; empty when the line does not match.
std::string part(const std::string &line, int group)
{
    std::smatch match;
    return std::regex_match(line, match, linePattern()) ? match[group].str() : std::string();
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

bool CertificateTools::validateLine(const std::string &line)
{
    std::smatch match;
    if (std::regex_match(line, match, linePattern()) && safeDirectory(match[1].str()))
        return true;
    SLOG_WARNING("Failed validation of line: %s", line.c_str());
    return false;
}

std::string CertificateTools::directoryOf(const std::string &line)
{
    return part(line, 1);
}

std::string CertificateTools::kindOf(const std::string &line)
{
    return part(line, 2);
}

std::string CertificateTools::urlOf(const std::string &line)
{
    return part(line, 3);
}

}  // namespace Pellam
