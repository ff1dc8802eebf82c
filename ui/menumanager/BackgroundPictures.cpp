// Background pictures kept decoded while their files stay the same.
#include "menumanager/BackgroundPictures.h"

#include <QImage>
#include <QString>

namespace {
// Read past QPixmapCache: its key holds the time stamp in whole seconds only.
QPixmap read(const std::string &path)
{
    QImage image;
    return image.load(QString::fromStdString(path)) ? QPixmap::fromImage(std::move(image)) : QPixmap();
}
}  // namespace

QPixmap BackgroundPictures::get(const std::string &path, const std::string &fallback, const QSize &size)
{
    FileStamp stamp;
    const bool readable = FileStamp::of(path, stamp);
    if (readable) {
        for (const Entry &e : m_entries) {
            if (!e.pixmap.isNull() && e.path == path && e.stamp == stamp && e.size == size)
                return e.pixmap;
        }
    }
    QPixmap pixmap = readable ? read(path) : QPixmap();
    const bool loaded = !pixmap.isNull();
    if (!loaded)
        pixmap = read(fallback);
    if (!pixmap.isNull())
        pixmap = pixmap.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // A picture read from the fallback is not kept under path: the file may appear later.
    // Nor is one whose file may still change unseen.
    if (loaded && !pixmap.isNull() && stamp.settled()) {
        Entry *slot = nullptr;
        for (Entry &e : m_entries)
            if (e.path == path)
                slot = &e;
        if (!slot) {
            slot = &m_entries[m_next];
            m_next = (m_next + 1) % 2;
        }
        Entry &e = *slot;
        e.path = path;
        e.stamp = stamp;
        e.size = size;
        e.pixmap = pixmap;
    }
    return pixmap;
}
