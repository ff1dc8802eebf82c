// Which version of a file a cached reading was made from.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <string>

struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const FileStamp &o) const
    {
        return device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }

    // False when the file cannot be read.
    static bool of(const std::string &path, FileStamp &stamp)
    {
        struct stat st;
        if (stat(path.c_str(), &st) != 0)
            return false;
        stamp.device = st.st_dev;
        stamp.inode = st.st_ino;
        stamp.size = st.st_size;
        stamp.modified = st.st_mtim;
        return true;
    }

    // A file changed within two seconds of its reading may change again within the same clock
    // tick without a new modification time: such a reading is not kept.
    bool settled() const
    {
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        return now.tv_sec - modified.tv_sec >= 2;
    }
};
