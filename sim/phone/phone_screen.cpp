/* Screenshots: the XWD framebuffer read as the tests read it, turned and saved as PNG. */
#include "phone_screen.h"

#include <sys/stat.h>

#include <QImage>

#include "testing/Screenshots.h"

const char phone_screen_framebuffer[] = "/tmp/Xvfb_screen0";

int phone_screen_save(const std::string &root, const std::string &png, std::string *why)
{
    const std::string frame = root + phone_screen_framebuffer;
    struct stat st;
    if (stat(frame.c_str(), &st) != 0) {
        *why = "no live display at " + frame + " (start the phone with PHONE_UI=xvfb)";
        return -1;
    }
    QImage image;
    if (!phone_test::readXwd(frame, &image)) {
        *why = "cannot read the display at " + frame;
        return -1;
    }
    // Mirrored both ways is the turn by 180 degrees, without resampling.
    if (!image.mirrored(true, true).save(QString::fromStdString(png), "PNG")) {
        *why = "cannot write " + png;
        return -1;
    }
    return 0;
}
