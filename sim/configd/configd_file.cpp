// Whole-file reads and crash-safe writes.
#include "configd_file.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

// Reads a whole file into memory, and replaces a file by writing a temporary one beside it and
// renaming that over the old. Both report failure by return value alone.
int configd_file_read(const std::string &path, std::string *text)
{
    text->clear();
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return errno == ENOENT ? 1 : -1;
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        text->append(buf, n);
    bool failed = ferror(f) != 0;
    fclose(f);
    return failed ? -1 : 0;
}

int configd_file_write(const std::string &path, const std::string &data)
{
    std::string tmp = path + ".XXXXXX";
    // mkstemp replaces the X's in place, so tmp then holds the real name. It lies in path's own
    // directory, since rename cannot cross filesystems.
    int fd = mkstemp(&tmp[0]);
    if (fd < 0)
        return -1;
    const char *p = data.data();
    size_t left = data.size();
    int rc = 0;
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            rc = -1;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // Flushed before the rename, so the new name does not reach disk ahead of its data.
    if (rc == 0 && fsync(fd) != 0)
        rc = -1;
    if (close(fd) != 0)
        rc = -1;
    if (rc == 0 && rename(tmp.c_str(), path.c_str()) != 0)
        rc = -1;
    if (rc != 0)
        unlink(tmp.c_str());
    return rc;
}
