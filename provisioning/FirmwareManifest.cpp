// Reading and judging the firmware manifest.
#include "FirmwareManifest.h"

#include <algorithm>
#include <fstream>

#include <phone/run_root.h>

#include "Digest.h"
#include "service/ServiceLog.h"

namespace Pellam {

namespace {
const char kLogSource[] = "Autoprovision";
const char kVersionFile[] = "/etc/version";

std::string withoutCr(std::string text)
{
    // Every CR goes, not just one at the end of the line.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}
}  // namespace

bool readManifest(const std::string &path, std::string &version, std::string &digest)
{
    std::ifstream file(path);
    if (!file)
        return false;
    // The clearing matters for a file of one line without a newline: the first getline reaches the
    // end of the file, and the second then fails without touching its string, which would leave
    // the caller's old digest in place. When the file cannot be opened, both strings keep their
    // old contents.
    version.clear();
    digest.clear();
    std::getline(file, version);
    std::getline(file, digest);
    version = withoutCr(version);
    digest = withoutCr(digest);
    return true;
}

bool isText(const std::string &line)
{
    // The cast to unsigned lets bytes from 0x80 up pass, as in UTF-8 text; as a signed char they
    // would be negative and count as control characters. An empty line passes too.
    return std::none_of(line.begin(), line.end(), [](char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t') || u == 0x7f;
    });
}

std::string versionOf(const std::string &line)
{
    // "3.2.1 beta" gives "3.2.1". A line that starts with a space gives an empty version, which
    // updateFirmwareFrom treats as no version at all.
    return line.substr(0, line.find(' '));
}

bool checkManifestMd5(const std::string &path)
{
    std::string version, digest;
    if (!readManifest(path, version, digest)) {
        SLOG_WARNING("Can't open manifest file, check md5sum ignored");
        return false;
    }
    if (digest.empty()) {
        SLOG_DEBUG("Read manifest with empty md5sum");
        return false;
    }
    // The sum covers the whole first line without CR or newline, including what follows the first
    // space, which versionOf would cut off.
    const std::string computed = md5OfText(version);
    // The whole second line is compared exactly, so upper-case digits or a trailing space make it
    // differ.
    if (digest == computed) {
        SLOG_DEBUG("Manifest md5sum valid: %s == %s", digest.c_str(), computed.c_str());
        return false;
    }
    SLOG_DEBUG("Manifest md5sum incorrect: %s != %s", digest.c_str(), computed.c_str());
    return true;
}

bool isNewFirmware(const std::string &path)
{
    std::string installed, offered, unused;
    std::ifstream versionFile(phone_path(kVersionFile));
    // If the version file cannot be read, installed stays empty and any offered version counts as
    // new.
    std::getline(versionFile, installed);
    installed = versionOf(withoutCr(installed));
    readManifest(path, offered, unused);
    // The version loses its CR too: a manifest written with CR LF is not new by that alone.
    offered = versionOf(offered);
    SLOG_INFO("Installed firmware version: %s, manifest version: %s", installed.c_str(), offered.c_str());
    const bool differs = installed != offered;
    SLOG_INFO("Firmware version %s", differs ? "not equal" : "equal");
    return differs;
}

}  // namespace Pellam
