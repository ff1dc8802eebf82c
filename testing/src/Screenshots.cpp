// Widget grabs and XWD framebuffers to PNG.
#include "testing/Screenshots.h"

#include <sys/stat.h>

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>
#include <cstring>

#include "testing/Files.h"

namespace phone_test {

namespace {

// Reads four bytes, most significant first: 00 00 01 02 gives 258. The caller makes sure that at +
// 4 lies within bytes.
uint32_t be32(const std::string &bytes, size_t at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data() + at);
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void makeDirs(const std::string &path)
{
    // Starts at 1 to pass over a leading slash. For a/b/c this makes a, then a/b, and the last
    // call makes a/b/c; a directory that exists just makes mkdir fail, which is ignored.
    for (size_t at = 1; (at = path.find('/', at)) != std::string::npos; at++)
        mkdir(path.substr(0, at).c_str(), 0755);
    mkdir(path.c_str(), 0755);
}

}  // namespace

std::string artifactDir(const std::string &area)
{
    const char *env = getenv("PHONE_ARTIFACT_DIR");
    // An empty variable counts as unset, and the build tree is used.
    std::string dir = (env && *env) ? std::string(env) + "/" + area : buildPath("test-artifacts/" + area);
    makeDirs(dir);
    return dir;
}

std::string saveScreenshot(QWidget *widget, const std::string &area, const std::string &name)
{
    std::string path = artifactDir(area) + "/" + name + ".png";
    return widget->grab().save(QString::fromStdString(path), "PNG") ? path : std::string();
}

// Writes *image only on success, so a caller keeps its old image when the dump is refused.
bool readXwd(const std::string &path, QImage *image)
{
    std::string bytes = readFile(path);
    if (bytes.size() < 100)
        return false;
    const uint32_t headerSize = be32(bytes, 0), format = be32(bytes, 8), width = be32(bytes, 16),
                   height = be32(bytes, 20), byteOrder = be32(bytes, 28), bitsPerPixel = be32(bytes, 44),
                   bytesPerLine = be32(bytes, 48), colors = be32(bytes, 76);
    if (format != 2 || (bitsPerPixel != 32 && bitsPerPixel != 24) || width == 0 || height == 0 || width > 8192 ||
        height > 8192)
        return false;
    // The colour map, 12 bytes an entry, lies between header and pixels: a 100-byte header with
    // 256 colours puts the first pixel at 3172.
    const size_t pixels = size_t(headerSize) + size_t(colors) * 12;
    if (pixels + size_t(bytesPerLine) * height > bytes.size())
        return false;
    QImage out(int(width), int(height), QImage::Format_RGB32);
    const size_t step = bitsPerPixel / 8;
    for (uint32_t y = 0; y < height; y++) {
        // Rows are bytesPerLine apart, not width * step, since a row may end in padding.
        const auto *row = reinterpret_cast<const unsigned char *>(bytes.data() + pixels + size_t(y) * bytesPerLine);
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(int(y)));
        for (uint32_t x = 0; x < width; x++) {
            // Counting from step takes the last three bytes of a pixel: 1, 2, 3 when it has four,
            // 0, 1, 2 when it has three.
            const unsigned char *px = row + x * step;
            // LSBFirst (0): blue, green, red in the low bytes; MSBFirst: the other way round.
            line[x] = byteOrder == 0 ? qRgb(px[2], px[1], px[0]) : qRgb(px[step - 3], px[step - 2], px[step - 1]);
        }
    }
    *image = out;
    return true;
}

std::string saveFramebuffer(const std::string &xwdPath, const std::string &area, const std::string &name)
{
    QImage image;
    if (!readXwd(xwdPath, &image))
        return std::string();
    std::string path = artifactDir(area) + "/" + name + ".png";
    return image.save(QString::fromStdString(path), "PNG") ? path : std::string();
}

// The share of pixels that differ at all, however slightly: 200 of 100 x 100 give 0.02. Images of
// different sizes count as wholly different.
double pixelDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return 1;
    long differ = 0;
    for (int y = 0; y < a.height(); y++)
        for (int x = 0; x < a.width(); x++)
            differ += a.pixel(x, y) != b.pixel(x, y);
    return static_cast<double>(differ) / (a.width() * a.height());
}

}  // namespace phone_test
