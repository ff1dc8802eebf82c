// The console object's pictures: the configured background and screen-saver paths, their
// conversion to the module's pixel format, and the key icons, each sent by the file loader.
#include "console/ExtBaseConsole.h"

#include <unistd.h>

#include <optional>

#include <phone/run_root.h>

#include "configmanager/RConfiguration.h"
#include "console/ConsoleImages.h"
#include "console/ConsoleLog.h"
#include "console/ExtFileLoader.h"

namespace {
// Finds the pictures a module should show and passes each through loadImage, which blocks until
// the file loader is done. A background or screensaver that is not 24-bit RGB is first converted
// into a file under /tmp, and the stored path names that copy while it is sent. Icons are rendered
// from SVG one by one. The path lock is held for a read or a swap but not during a transfer, so
// another picture can be chosen meanwhile.
const char kLogSource[] = "console/ExtBaseConsole";
const char kConsoleImages[] = "/usr/images/console/";
const char kCustomImages[] = "/usr/images/custom/";
}  // namespace

namespace ExtConsole {

// An empty path selects the default picture; a given path is stored without a look at the file
// system.
void ExtBaseConsole::setBackgroundPath(const QString &path)
{
    std::lock_guard<std::mutex> lock(m_pathLock);
    m_backgroundPath = path.isEmpty() ? QString(kConsoleImages) + kDefaultConsoleImage : path;
}

QString ExtBaseConsole::backgroundPath() const
{
    std::lock_guard<std::mutex> lock(m_pathLock);
    return m_backgroundPath;
}

void ExtBaseConsole::setScreensaverPath(const QString &path)
{
    std::lock_guard<std::mutex> lock(m_pathLock);
    m_screensaverPath = path.isEmpty() ? QString(kConsoleImages) + kDefaultConsoleImage : path;
}

QString ExtBaseConsole::screensaverPath() const
{
    std::lock_guard<std::mutex> lock(m_pathLock);
    return m_screensaverPath;
}

// The configured file name, or the default one when the name is not a plain file name.
std::string ExtBaseConsole::configuredImageName(const char *param) const
{
    const std::string node = "config.Console.Console" + std::to_string(m_address) + ".Display";
    // The name must be plain because it is later joined to a folder and built into a /tmp file
    // name, where a separator would lead elsewhere.
    std::optional<std::string> name = displayImageName(RConfiguration::optionalString(node, param));
    if (!name) {
        EXT_LOG(LOG_FLAG_ERROR, "[Console %d] %s is not a plain file name", m_address, param);
        name = kDefaultConsoleImage;
    }
    return *name;
}

QString ExtBaseConsole::configuredImagePath(const char *param) const
{
    const std::string name = configuredImageName(param);
    const std::string own = std::string(kConsoleImages) + name;
    // Existence is tested in the first folder alone; the custom path is returned even if no file
    // is there. phone_path serves just the test, so the result stays a device path.
    if (access(phone_path(own).c_str(), F_OK) == 0)
        return QString::fromStdString(own);
    return QString::fromStdString(std::string(kCustomImages) + name);
}

QString ExtBaseConsole::configuredBackgroundPath() const
{
    return configuredImagePath("Background");
}

QString ExtBaseConsole::configuredScreensaverPath() const
{
    return configuredImagePath("ScreenSaver");
}

void ExtBaseConsole::loadImage(QString filePath, int num)
{
    ExtFileLoader::PathCheck check;
    // The check gives the loader the path chosen at that moment, so a background counts as
    // replaced once this differs from filePath. Other image numbers go with an empty check.
    if (num == Background)
        check = [this](int) { return backgroundPath(); };
    m_fileLoader->loadFile(filePath, QByteArray(1, static_cast<char>(num)), std::move(check));
}

bool ExtBaseConsole::renderIcon(const QString &svg, const QString &output, const QString &colour)
{
    return writePrivateFile(phone_path(output.toStdString()), renderIconPng(phone_path(svg.toStdString()), colour));
}

void ExtBaseConsole::loadBackground()
{
    loadPicture(true);
}

void ExtBaseConsole::loadScreensaver()
{
    loadPicture(false);
}

void ExtBaseConsole::loadPicture(bool background)
{
    const QString path = background ? backgroundPath() : screensaverPath();
    const int num = background ? Background : Screensaver;
    const std::string file = phone_path(path.toStdString());
    if (isRgb888(file)) {
        loadImage(path, num);
        return;
    }
    const std::string name = configuredImageName(background ? "Background" : "ScreenSaver");
    // Module 2 with a.png gives /tmp/2_RGB888_a.png for the background and /tmp/2_RGB888_Sa.png
    // for the screensaver.
    const QString temporary = QString::fromStdString("/tmp/" + std::to_string(m_address) + (background ? "_RGB888_" : "_RGB888_S") + name);
    const std::string temporaryFile = phone_path(temporary.toStdString());
    const QByteArray converted = rgb888Copy(file, QString::fromStdString(name));
    if (converted.isEmpty() || !writePrivateFile(temporaryFile, converted)) {
        EXT_LOG(LOG_FLAG_ERROR, "Converted image not saved. Abort load %s", background ? "background" : "screensaver");
        return;
    }
    // The copy stands in for the path while it is sent, so that the background's path check
    // holds; a path chosen meanwhile is kept afterwards.
    auto swapPath = [this, background](const QString &from, const QString &to) {
        std::lock_guard<std::mutex> lock(m_pathLock);
        QString &current = background ? m_backgroundPath : m_screensaverPath;
        // If Q was chosen before the first swap, Q stays and a background's check sees it; if Q
        // came during the transfer, the swap back finds Q instead of the copy and leaves it.
        if (current == from)
            current = to;
    };
    swapPath(path, temporary);
    loadImage(temporary, num);
    unlink(temporaryFile.c_str());
    swapPath(temporary, path);
}

namespace {
// Green takes the first colour of the pair from iconColours and Red the second; Own passes an
// empty colour, which keeps the SVG's style colour.
enum IconColour { Green, Red, Own };
struct Icon {
    int num;
    const char *svg;
    IconColour colour;
};
// The key icons in the order they are sent; 13 (do not disturb) is never sent.
const Icon kIcons[] = {
    {1, "/var/images/account.svg", Green},        {2, "/var/images/call.svg", Green},
    {3, "/var/images/screen.svg", Green},         {4, "/var/images/switchAccount.svg", Green},
    {5, "/var/images/CFUIcon.svg", Own},          {6, "/var/images/CFBIcon.svg", Own},
    {7, "/var/images/CFNRIcon.svg", Own},         {8, "/var/images/groupListening.svg", Green},
    {9, "/var/images/blfUser.svg", Green},        {10, "/var/images/blfUser.svg", Red},
    {11, "/var/images/blfOutgoing.svg", Red},     {12, "/var/images/blfIncoming.svg", Red},
    {14, "/var/images/pickup.svg", Own},          {15, "/var/images/groupPickup.svg", Own},
};
}  // namespace

// The icons share one file, which works because loadImage returns after the transfer has ended;
// otherwise the next icon would overwrite one still being sent. An icon that cannot be saved is
// skipped and the rest still go.
void ExtBaseConsole::sendIcons(const std::pair<QString, QString> &colours)
{
    const QString temporary = QString("/tmp/%1_image.png").arg(m_address);
    for (const Icon &icon : kIcons) {
        const QString colour = icon.colour == Green ? colours.first : icon.colour == Red ? colours.second : QString();
        if (!renderIcon(icon.svg, temporary, colour)) {
            EXT_LOG(LOG_FLAG_ERROR, "[Console %d] icon %d not saved", m_address, icon.num);
            continue;
        }
        loadImage(temporary, icon.num);
    }
}

}  // namespace ExtConsole
