// The theme's files: style sheets and the pictures they name. Sheets and SvgPath values
// name device paths; under a run root (PHONE_ROOT) those are taken inside it, on the device
// they stay as written.
#pragma once

#include <string>

#include <QString>

namespace ThemeFiles {

// A device path inside the run root; a path already inside it is returned as it is.
std::string devicePath(const std::string &path);
// The sheet's bytes up to the first NUL, decoded as Latin-1, with every url(/...) taken
// inside the run root. Empty when the file cannot be read.
QString readStyleSheet(const std::string &path);
// The url(/...) of a sheet's text taken inside the run root.
QString mapUrls(const QString &sheet);

}  // namespace ThemeFiles
