// Background pictures kept decoded while their files stay the same.
#include "menumanager/BackgroundPictures.h"

#include <sys/stat.h>

#include <ctime>

#include <QImage>
#include <QString>

namespace {
// A file changed within this many seconds of its reading may change again within the same
// clock tick without a new time stamp: such a picture is read again at the next call.
const time_t kSettledSeconds = 2;

bool settled(const timespec &modified)
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec - modified.tv_sec >= kSettledSeconds;
}

// Read past QPixmapCache: its key holds the time stamp in whole seconds only.
QPixmap read(const std::string &path)
{
    QImage image;
    return image.load(QString::fromStdString(path)) ? QPixmap::fromImage(std::move(image)) : QPixmap();
}
}  // namespace

QPixmap BackgroundPictures::get(const std::string &path, const std::string &fallback, const QSize &size)
{
    struct stat st;
    const bool readable = stat(path.c_str(), &st) == 0;
    if (readable) {
        for (const Entry &e : m_entries) {
            if (!e.pixmap.isNull() && e.path == path && e.device == st.st_dev && e.inode == st.st_ino &&
                e.bytes == st.st_size && e.modified.tv_sec == st.st_mtim.tv_sec &&
                e.modified.tv_nsec == st.st_mtim.tv_nsec && e.size == size)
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
    if (loaded && !pixmap.isNull() && settled(st.st_mtim)) {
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
        e.device = st.st_dev;
        e.inode = st.st_ino;
        e.bytes = st.st_size;
        e.modified = st.st_mtim;
        e.size = size;
        e.pixmap = pixmap;
    }
    return pixmap;
}
