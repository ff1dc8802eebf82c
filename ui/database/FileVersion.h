// What stands for the content of an SQLite file without opening it as a database: its
// identity, size and time stamp, and the change counter SQLite raises in the file's header at
// every commit in the rollback-journal modes the phone's programs use. A reader can keep a
// result for as long as the version it was read at is the file's version. A file in WAL mode
// (a "-wal" file beside it) has no version: its commits leave the header alone.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>

struct FileVersion {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    uint32_t changeCounter = 0;

    // False when the file cannot be read or has no version (WAL mode).
    static bool of(const std::string &path, FileVersion &out);
    bool operator==(const FileVersion &other) const;
    bool operator!=(const FileVersion &other) const { return !(*this == other); }
};
