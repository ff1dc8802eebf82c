// The firmware manifest: line 1 the offered version, line 2 an optional MD5 of line 1.
#pragma once

#include <string>

namespace Pellam {

// Line 1 and line 2 of the manifest at path (a host path) without CR characters; false when
// the file cannot be opened.
bool readManifest(const std::string &path, std::string &version, std::string &digest);

// True when the manifest carries a digest and it is not the lower-case MD5 of line 1. The
// digest covers the version line only: it checks the manifest, never the image.
bool checkManifestMd5(const std::string &path);

// False when line holds a control character other than a tab (a binary file, not a manifest).
bool isText(const std::string &line);

// The text before the first space of a version line.
std::string versionOf(const std::string &line);

// True when the manifest's version differs from the installed one (first line of
// /etc/version); any difference counts, so an older version is installed too.
bool isNewFirmware(const std::string &path);

}  // namespace Pellam
