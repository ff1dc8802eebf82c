// The window's background pictures, decoded and scaled once: a screen change swaps between
// the idle picture and the theme's, and decoding an 800 x 480 PNG each time cost more than
// the rest of the change. A picture is read again when its file changes (identity, size or
// time stamp), so a new file under the same name is shown.
#pragma once

#include <string>

#include <QPixmap>
#include <QSize>

#include "menumanager/FileStamp.h"

class BackgroundPictures {
public:
    // The picture of path, or of fallback when path cannot be read, scaled to size.
    QPixmap get(const std::string &path, const std::string &fallback, const QSize &size);

private:
    struct Entry {
        std::string path;
        FileStamp stamp;
        QSize size;
        QPixmap pixmap;
    };
    // The idle picture and the theme's: two kept; a new path takes the older slot.
    Entry m_entries[2];
    int m_next = 0;
};
