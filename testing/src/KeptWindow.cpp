// Kept windows through the Composite extension.
#include "testing/KeptWindow.h"

#include <X11/extensions/Xcomposite.h>

#include "XImages.h"

namespace phone_test {

// Keeps the contents of an X window readable after the window has gone. The constructor redirects
// the root's children to off-screen storage, hold names the pixmap of a matching window, and image
// reads that pixmap as often as wanted. A null display marks a failed setup, on which hold and
// image give up. The object owns the connection and one pixmap at a time.
struct KeptWindow::Impl {
    Display *display = nullptr;
    Pixmap pixmap = 0;
    int width = 0;
    int height = 0;
};

KeptWindow::KeptWindow(const std::string &display) : m_impl(new Impl)
{
    m_impl->display = XOpenDisplay(display.c_str());
    if (!m_impl->display)
        return;
    int event = 0, error = 0;
    // Without the Composite extension the connection is closed and nulled, so ok() reports false
    // and the destructor has nothing left to free.
    if (!XCompositeQueryExtension(m_impl->display, &event, &error)) {
        XCloseDisplay(m_impl->display);
        m_impl->display = nullptr;
        return;
    }
    // Automatic redirection stores the windows off screen while the server still paints them on
    // the screen. A window must be redirected before its pixmap can be named.
    XCompositeRedirectSubwindows(m_impl->display, DefaultRootWindow(m_impl->display), CompositeRedirectAutomatic);
    // Xlib buffers requests; the sync makes the redirection take effect before the constructor
    // returns.
    XSync(m_impl->display, False);
}

KeptWindow::~KeptWindow()
{
    if (!m_impl->display)
        return;
    if (m_impl->pixmap)
        XFreePixmap(m_impl->display, m_impl->pixmap);
    XCloseDisplay(m_impl->display);
}

bool KeptWindow::ok() const
{
    return m_impl->display != nullptr;
}

bool KeptWindow::hold(int width, int height)
{
    if (!m_impl->display)
        return false;
    Window root = 0, parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(m_impl->display, DefaultRootWindow(m_impl->display), &root, &parent, &children, &count))
        return false;
    Window found = 0;
    // Topmost first: the newest mapped window of that size.
    for (unsigned int i = count; i-- > 0 && !found;) {
        // XQueryTree lists children from bottom to top, hence the backward walk. Only viewable
        // windows qualify, as naming the pixmap of an unmapped one is an X error.
        XWindowAttributes attributes;
        if (XGetWindowAttributes(m_impl->display, children[i], &attributes) && attributes.map_state == IsViewable &&
            attributes.width == width && attributes.height == height)
            found = children[i];
    }
    if (children)
        XFree(children);
    if (!found)
        return false;
    // The old pixmap is released only after a new window was found, so a failed hold leaves the
    // earlier picture available.
    if (m_impl->pixmap)
        XFreePixmap(m_impl->display, m_impl->pixmap);
    // The name holds a reference: the pixmap outlives the window's unmapping or destruction.
    m_impl->pixmap = XCompositeNameWindowPixmap(m_impl->display, found);
    m_impl->width = width;
    m_impl->height = height;
    XSync(m_impl->display, False);
    return true;
}

QImage KeptWindow::image() const
{
    if (!m_impl->display || !m_impl->pixmap)
        return QImage();
    XImage *picture =
        XGetImage(m_impl->display, m_impl->pixmap, 0, 0, m_impl->width, m_impl->height, AllPlanes, ZPixmap);
    if (!picture)
        return QImage();
    QImage out = imageOfX(picture);
    XDestroyImage(picture);
    return out;
}

}  // namespace phone_test
