// Provisioning URLs: variables, server and path parts.
#include "UrlTools.h"

#include <algorithm>
#include <cstdio>
#include <regex>

namespace Pellam {

namespace {
// Group 1: scheme and host; group 4: the path without leading or trailing slash.
const std::regex &urlPattern()
{
    static const std::regex pattern(
        R"(^((http[s]?|ftp|tftp):\/\/([^\/\s]+))?\/?((?!(http[s]?|ftp|tftp):\/\/)[^\s]*[^\/\s])?\/?[\s]{0,5}$)",
        std::regex::ECMAScript);
    return pattern;
}

std::string urlGroup(const std::string &url, int group)
{
    std::smatch match;
    // The whole text must match. No match and a group that took no part both come back as empty
    // text.
    if (!std::regex_match(url, match, urlPattern()))
        return {};
    return match[group].str();
}

void replaceAll(std::string &text, const std::string &name, const std::string &value)
{
    // The search resumes behind the inserted value, so a value that contains the name cannot cause
    // an endless loop.
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
        text.replace(at, name.size(), value);
}
}  // namespace

std::string substituteVariables(const std::string &text, const FactoryParams &facts, bool stripColons)
{
    if (!facts.valid)
        return text;
    std::string mac = facts.mac;
    if (stripColons)
        mac.erase(std::remove(mac.begin(), mac.end(), ':'), mac.end());
    std::string out = text;
    // Must come before $MA, which is its prefix; otherwise "$MAC" would become the address
    // followed by "C".
    replaceAll(out, "$MAC", mac);
    replaceAll(out, "$MA", mac);
    replaceAll(out, "$SN", facts.serialNumber);
    replaceAll(out, "$PN", facts.boardType);
    replaceAll(out, "$SWVER", facts.firmwareVersion);
    replaceAll(out, "$HWVER", facts.hwRevision);
    return out;
}

std::string urlServerPart(const std::string &url)
{
    return urlGroup(url, 1);
}

std::string urlPathPart(const std::string &url)
{
    return urlGroup(url, 4);
}

void joinUrl(StringSetting &cell, const std::string &server, const std::string &path)
{
    if (server.empty() || path.empty())
        return;
    // snprintf cuts a URL that is too long for the cell and still terminates it.
    std::snprintf(cell.value, sizeof(cell.value), "%s/%s", server.c_str(), path.c_str());
}

bool endsWith(const std::string &text, const std::string &suffix)
{
    // The size test comes first because the subtraction would wrap around for a shorter text.
    return text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string urlForLog(const std::string &url)
{
    size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return url;
    size_t hostStart = scheme + 3;
    size_t hostEnd = url.find('/', hostStart);
    size_t at = url.rfind('@', hostEnd == std::string::npos ? url.size() : hostEnd);
    if (at == std::string::npos || at < hostStart)
        return url;
    return url.substr(0, hostStart) + url.substr(at + 1);
}

}  // namespace Pellam
