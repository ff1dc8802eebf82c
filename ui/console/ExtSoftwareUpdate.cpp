// Firmware and boot-loader images of the modules.
#include "console/ExtSoftwareUpdate.h"

#include <fcntl.h>
#include <unistd.h>

#include <phone/run_root.h>

#include "console/ConsoleLog.h"
#include "console/ExtBaseConsole.h"
#include "console/Frame.h"

namespace {
// Maps a hardware revision to image files, reads the version text inside them and compares it with
// the module's. The revision comes from the serial number and indexes the tables below; a revision
// without images yields empty paths and fields, which stop a flash before anything is sent.
// Flashing uses the inherited loadFile to transfer the image and then flashImage to have it
// written.
const char kLogSource[] = "console/ExtSoftwareUpdate";
const char kImageFolder[] = "/usr/share/zd-km40/";
const char *const kFirmware[] = {"zd-km40.fw", "zd-km40-revB.fw"};
const char *const kBootloader[] = {"zd-km40.bl", "zd-km40-revB.bl"};
const int kFirmwareVersionOffset = 264;
// Indexed by revision, unlike the firmware offset, which both revisions share. A new revision
// needs an entry here and in both name tables, a higher kRevisions, and a kNoImageRevision that
// stays outside the range.
const int kBootloaderVersionOffset[] = {1728, 1536};
const int kRevisions = 2;

bool hasImages(int revision)
{
    return revision >= 0 && revision < kRevisions;
}

QByteArray readField(const QString &path, int offset)
{
    if (path.isEmpty())
        return QByteArray();
    const int fd = open(phone_path(path.toStdString()).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    QByteArray field(ExtConsole::ExtFileLoader::kNameField, '\0');
    const ssize_t n = pread(fd, field.data(), static_cast<size_t>(field.size()), offset);
    close(fd);
    // An image that ends before the offset gives 0 bytes and so an empty field; one that ends
    // inside the field gives a shorter one.
    if (n <= 0)
        return QByteArray();
    field.truncate(static_cast<int>(n));
    return field;
}
}  // namespace

namespace ExtConsole {

ExtSoftwareUpdate::ExtSoftwareUpdate(ExtBaseConsole *console, ConsoleLine *line)
    : ExtFileLoader(console, line, Cmd::SoftwareUpdate)
{
}

int ExtSoftwareUpdate::getRevisionBySerial(const QString &serial)
{
    if (serial.startsWith("KR31"))
        return 0;
    if (serial.startsWith("KR58"))
        return 1;
    EXT_LOG(LOG_FLAG_ERROR, "%s: Unknown device %s", "getRevisionBySerial", printable(serial.toStdString()).c_str());
    return kNoImageRevision;
}

QString ExtSoftwareUpdate::firmwarePath(int revision)
{
    return hasImages(revision) ? QString(kImageFolder) + kFirmware[revision] : QString();
}

QString ExtSoftwareUpdate::bootloaderPath(int revision)
{
    return hasImages(revision) ? QString(kImageFolder) + kBootloader[revision] : QString();
}

QByteArray ExtSoftwareUpdate::firmwareVersionField(int revision)
{
    return readField(firmwarePath(revision), kFirmwareVersionOffset);
}

QByteArray ExtSoftwareUpdate::bootloaderVersionField(int revision)
{
    return hasImages(revision) ? readField(bootloaderPath(revision), kBootloaderVersionOffset[revision]) : QByteArray();
}

QString ExtSoftwareUpdate::fieldText(const QByteArray &field)
{
    // A field of "1.2" followed by zeros gives "1.2"; a field without a zero byte is used whole.
    const int end = field.indexOf('\0');
    return QString::fromLocal8Bit(field.left(end < 0 ? field.size() : end));
}

QString ExtSoftwareUpdate::resultText(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("Successfully");
    case 1:
        return QStringLiteral("Download image error");
    case 2:
        return QStringLiteral("Write image error");
    case 3:
        return QStringLiteral("Size image limit exceeded");
    case 4:
        return QStringLiteral("Image signature error");
    // Also covers the -1 that flashImage returns without a proper answer.
    default:
        return QStringLiteral("Unsuccessfully");
    }
}

bool ExtSoftwareUpdate::isFirmwareCurrent(const QString &version, int revision)
{
    const QString image = fieldText(firmwareVersionField(revision));
    // The texts are compared for equality, not order, so an older image also counts as a
    // difference. An unreadable image counts as current, as there is nothing to load.
    return image.isEmpty() || image == version;
}

bool ExtSoftwareUpdate::isBootloaderCurrent(const QString &version, int revision)
{
    const QString image = fieldText(bootloaderVersionField(revision));
    return image.isEmpty() || image == version;
}

bool ExtSoftwareUpdate::hasBootloaderImage(int revision)
{
    const QString path = bootloaderPath(revision);
    if (path.isEmpty())
        return false;
    // Opening the file tests that it can be read, not just that the revision has a name for it.
    const int fd = open(phone_path(path.toStdString()).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// The image goes unchanged: only the module checks it (its result 4).
bool ExtSoftwareUpdate::flash(const QString &path, const QByteArray &field, uint8_t op, const char *what)
{
    // The version field goes out twice, as parameters of the transfer's start and as the name
    // field of the flash command. No path check is passed, so a path change cannot stop this
    // transfer.
    if (path.isEmpty() || loadFile(path, field) != 0)
        return false;
    const int result = flashImage(field, op);
    EXT_LOG(LOG_FLAG_DEBUG, "Flash %s %s: %s", what, printable(fieldText(field).toStdString()).c_str(), resultText(result).toUtf8().constData());
    return result == 0;
}

bool ExtSoftwareUpdate::flashFirmware(int revision)
{
    return flash(firmwarePath(revision), firmwareVersionField(revision), FlashFirmware, "image");
}

bool ExtSoftwareUpdate::flashBootloader(int revision)
{
    return flash(bootloaderPath(revision), bootloaderVersionField(revision), FlashBootloader, "bootloader");
}

}  // namespace ExtConsole
