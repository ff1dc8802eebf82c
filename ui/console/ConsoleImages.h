// Pictures for the modules' displays: the checks of configured image names (they reach the
// `control` tool's arguments and file paths), the 24-bit RGB test, the conversion, the key
// icons, and the private temporary files they are sent from.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>

namespace ExtConsole {

extern const char kDefaultConsoleImage[];  // "console_default.png"

// The default for an empty or missing value; nothing for a name with '/', "..", a NUL or
// a leading '-'.
std::optional<std::string> displayImageName(const std::optional<std::string> &value);
// An absolute device path without ".." segments or NUL (a path the `control` tool names).
bool isPlainDevicePath(const std::string &path);

// fsPath holds 8-bit-per-colour RGB without alpha: a PNG of colour type 2 and depth 8, or
// any other picture that reads as 24-bit RGB.
bool isRgb888(const std::string &fsPath);
// The picture converted to 24-bit RGB, encoded in the format that name's suffix selects
// (PNG without one); empty when it cannot be read or encoded.
QByteArray rgb888Copy(const std::string &fsPath, const QString &name);
// A 32 x 32 PNG of the SVG file (transparent when unreadable), with every "#B1B1B1" of its
// text replaced by colour unless colour is empty.
QByteArray renderIconPng(const std::string &svgFsPath, const QString &colour);
// Writes bytes to a file made anew: a stale file (or a link planted there) is removed and
// the file is created exclusively, never through a link, mode 0600. False on failure.
bool writePrivateFile(const std::string &fsPath, const QByteArray &bytes);

}  // namespace ExtConsole
