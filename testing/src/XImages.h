// Pictures read from an X server, as Qt images.
#ifndef TESTING_SRC_XIMAGES_H
#define TESTING_SRC_XIMAGES_H

// Qt's headers before Xlib's, whose macros (Bool, Status) they refuse.
#include <QImage>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace phone_test {

// A ZPixmap image of a 24-bit visual as RGB32.
inline QImage imageOfX(XImage *picture)
{
    QImage out(picture->width, picture->height, QImage::Format_RGB32);
    for (int y = 0; y < picture->height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < picture->width; ++x) {
            const unsigned long pixel = XGetPixel(picture, x, y);
            line[x] = qRgb((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
        }
    }
    return out;
}

}  // namespace phone_test

#endif
