// The handler of command group 1 of one console: a file loader for the firmware and
// boot-loader images the phone carries for the modules, which image fits which hardware
// revision, where each image keeps its version text, and the module's result codes.
#pragma once

#include <QByteArray>
#include <QString>

#include "console/ExtFileLoader.h"

namespace ExtConsole {

class ExtSoftwareUpdate : public ExtFileLoader {
    Q_OBJECT
public:
    static constexpr int kNoImageRevision = 2;

    ExtSoftwareUpdate(ExtBaseConsole *console, ConsoleLine *line);

    // From the serial number's first four characters: 0, 1, or 2 (no image) with an error.
    static int getRevisionBySerial(const QString &serial);
    // Device paths; empty for a revision without images.
    static QString firmwarePath(int revision);
    static QString bootloaderPath(int revision);
    // The image's 32-byte version field; empty when the image cannot be read.
    static QByteArray firmwareVersionField(int revision);
    static QByteArray bootloaderVersionField(int revision);
    // The field's text up to its first zero byte.
    static QString fieldText(const QByteArray &field);
    static QString resultText(int code);

    // True when the image carries no version text or exactly the module's.
    static bool isFirmwareCurrent(const QString &version, int revision);
    static bool isBootloaderCurrent(const QString &version, int revision);
    static bool hasBootloaderImage(int revision);
    // Loads the image and has the module write it; true for result 0. Blocks the caller.
    bool flashFirmware(int revision);
    bool flashBootloader(int revision);

private:
    bool flash(const QString &path, const QByteArray &field, uint8_t op, const char *what);
};

}  // namespace ExtConsole
