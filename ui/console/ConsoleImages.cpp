// Image names, picture preparation and private temporary files of the module displays.
#include "console/ConsoleImages.h"

#include <fcntl.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

namespace {
// Vets configured image names and paths, tests whether a picture is already 24-bit RGB, converts
// or renders pictures into encoded bytes in memory, and writes bytes to a newly created file. The
// functions share no state and mostly report failure through an empty or false result. Icon
// rendering differs: it falls back to a transparent picture.
const int kIconSize = 32;
const char kStyleColour[] = "#B1B1B1";
}  // namespace

namespace ExtConsole {

const char kDefaultConsoleImage[] = "console_default.png";

std::optional<std::string> displayImageName(const std::optional<std::string> &value)
{
    if (!value || value->empty())
        return std::string(kDefaultConsoleImage);
    const std::string &name = *value;
    // A leading '-' could be read as an option on a command line. The ".." test covers the whole
    // name, so "a..b.png" is refused too.
    if (name.find('/') != std::string::npos || name.find("..") != std::string::npos ||
        name.find('\0') != std::string::npos || name[0] == '-')
        return std::nullopt;
    return name;
}

bool isPlainDevicePath(const std::string &path)
{
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
        return false;
    // Checks the segments between slashes one by one: "/a/../b" is refused, while "/a/..b" passes
    // because its last segment only starts with dots.
    size_t start = 1;
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        if (path.compare(start, end - start, "..") == 0 && end - start == 2)
            return false;
        start = end + 1;
    }
    return true;
}

bool isRgb888(const std::string &fsPath)
{
    QFile file(QString::fromStdString(fsPath));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // 26 bytes reach just past the colour type: signature 8, chunk length 4, chunk name 4, width
    // 4, height 4, depth 1, colour type 1.
    const QByteArray head = file.read(26);
    static const char kPng[] = "\x89PNG\r\n\x1a\n";
    // A PNG is settled by its header without decoding; a truncated one fails the size test before
    // bytes 24 and 25 are read.
    if (head.startsWith(QByteArray(kPng, 8)))
        // IHDR: bit depth at 24, colour type at 25.
        return head.size() == 26 && head.mid(12, 4) == "IHDR" && head[24] == 8 && head[25] == 2;
    file.close();
    QImageReader reader(QString::fromStdString(fsPath));
    // A failed read gives a null image with an invalid format, hence false.
    return reader.read().format() == QImage::Format_RGB888;
}

QByteArray rgb888Copy(const std::string &fsPath, const QString &name)
{
    QImage image(QString::fromStdString(fsPath));
    if (image.isNull())
        return QByteArray();
    image = image.convertToFormat(QImage::Format_RGB888);
    // Only the part after the last dot counts: "logo.v2.jpg" selects "JPG".
    QString format = QFileInfo(name).suffix().toUpper();
    if (format.isEmpty())
        format = "PNG";
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format.toLatin1().constData()))
        return QByteArray();
    return bytes;
}

QByteArray renderIconPng(const std::string &svgFsPath, const QString &colour)
{
    QImage icon(kIconSize, kIconSize, QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels, which would show wherever the drawing leaves gaps.
    icon.fill(Qt::transparent);
    QByteArray svg;
    QFile file(QString::fromStdString(svgFsPath));
    if (file.open(QIODevice::ReadOnly))
        svg = file.readAll();
    // The match is case-sensitive, so "#b1b1b1" keeps its colour.
    if (!colour.isEmpty())
        svg.replace(kStyleColour, colour.toUtf8());
    // The renderer needs the GUI application's fonts; a process without one sends the icon
    // transparent instead of aborting.
    QSvgRenderer renderer;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && renderer.load(svg)) {
        QPainter painter(&icon);
        renderer.render(&painter, QRectF(0, 0, kIconSize, kIconSize));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    icon.save(&buffer, "PNG");
    return bytes;
}

bool writePrivateFile(const std::string &fsPath, const QByteArray &bytes)
{
    // O_EXCL fails on an existing name, so a leftover must go first; if the name reappears before
    // open, the call fails instead of writing into it.
    unlink(fsPath.c_str());
    const int fd = open(fsPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const char *p = bytes.constData();
    qint64 left = bytes.size();
    // write may take fewer bytes than asked, so the loop advances by what was taken.
    while (left > 0) {
        const ssize_t n = write(fd, p, static_cast<size_t>(left));
        if (n <= 0) {
            close(fd);
            unlink(fsPath.c_str());
            return false;
        }
        p += n;
        left -= n;
    }
    // Some write errors surface only at close, so its result counts as well.
    return close(fd) == 0;
}

}  // namespace ExtConsole
