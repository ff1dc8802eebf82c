// The X display's picture through the server.
#include "testing/Screenshots.h"

#include <cstdlib>
#include <mutex>

#include "XImages.h"

namespace phone_test {

bool readDisplay(QImage *image)
{
    // The server answers between whole requests of its clients, so a picture it sends never
    // holds half of a paint, as a read of its framebuffer file can under load.
    static std::mutex lock;
    static Display *display = nullptr;
    std::lock_guard<std::mutex> hold(lock);
    if (!display) {
        const char *name = getenv("DISPLAY");
        if (!name || !*name || !(display = XOpenDisplay(name)))
            return false;
    }
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, root, &attributes))
        return false;
    XImage *picture = XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!picture)
        return false;
    *image = imageOfX(picture);
    XDestroyImage(picture);
    return true;
}

std::string saveImage(const QImage &image, const std::string &area, const std::string &name)
{
    std::string path = artifactDir(area) + "/" + name + ".png";
    return image.save(QString::fromStdString(path), "PNG") ? path : std::string();
}

}  // namespace phone_test
