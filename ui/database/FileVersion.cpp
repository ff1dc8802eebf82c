// The version of an SQLite file from its inode and header.
#include "database/FileVersion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The header's file change counter: four bytes, big-endian.
const off_t kChangeCounterOffset = 24;
}  // namespace

// Fills out only on success; on false it keeps its former values, so the result must be checked
// before comparing.
bool FileVersion::of(const std::string &path, FileVersion &out)
{
    struct stat wal;
    if (stat((path + "-wal").c_str(), &wal) == 0)
        return false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    unsigned char counter[4];
    // Both reads use one descriptor, so they describe the same file even if the path is replaced
    // meanwhile. A file too short to hold the counter fails here.
    const bool read = fstat(fd, &st) == 0 && pread(fd, counter, sizeof counter, kChangeCounterOffset) == sizeof counter;
    close(fd);
    if (!read)
        return false;
    out.device = st.st_dev;
    out.inode = st.st_ino;
    out.size = st.st_size;
    out.modified = st.st_mtim;
    // Bytes 0, 0, 1, 2 give 258, whatever the machine's byte order.
    out.changeCounter = static_cast<uint32_t>(counter[0]) << 24 | static_cast<uint32_t>(counter[1]) << 16 |
                        static_cast<uint32_t>(counter[2]) << 8 | counter[3];
    return true;
}

bool FileVersion::operator==(const FileVersion &other) const
{
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changeCounter == other.changeCounter;
}
