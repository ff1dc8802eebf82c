// Whole reads and writes on a stream socket, for the benchmark's own ends of each path.
#ifndef BENCH_STREAM_IO_H
#define BENCH_STREAM_IO_H

#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <unistd.h>

// A stream socket may accept part of the buffer, so the loop goes on from where the last write
// ended. After false, some bytes may already have gone out.
inline bool write_all(int fd, const void *buf, size_t n)
{
    const uint8_t *p = static_cast<const uint8_t *>(buf);
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w <= 0) {
            if (w < 0 && errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

inline bool read_all(int fd, void *buf, size_t n)
{
    uint8_t *p = static_cast<uint8_t *>(buf);
    while (n > 0) {
        ssize_t r = read(fd, p, n);
        // End of stream (0) is a failure even when part of the data has arrived; an interrupted
        // read is retried.
        if (r <= 0) {
            if (r < 0 && errno == EINTR)
                continue;
            return false;
        }
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

#endif
