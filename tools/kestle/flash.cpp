// Flash device layer: MTD ioctls for a character device, plain file I/O for a file-backed
// partition.
#include "flash.h"

#include <errno.h>
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "phone/run_root.h"

namespace {

// Gives callers one interface to a flash partition, whether it is an MTD character device or a
// regular file. flash_open decides which by the file type and records size and erase-block size in
// flash_dev. Reads and writes then take the same path for both, and only erasing differs. A region
// has to be erased before it is written, and flash_sync comes after the writes.
int writes_left = -1; /* flash_fail_writes_after: -1 no fault */

// Base 0 accepts "131072" and "0x20000" alike. An empty value, trailing characters as in "128k",
// zero and anything above 1 GiB give the default.
uint32_t file_erase_size()
{
    const char *s = getenv("PHONE_FLASH_ERASE_SIZE");
    if (!s || !*s)
        return FLASH_FILE_ERASE_SIZE_DEFAULT;
    char *end;
    unsigned long v = strtoul(s, &end, 0);
    if (*end || v == 0 || v > (1ul << 30))
        return FLASH_FILE_ERASE_SIZE_DEFAULT;
    return static_cast<uint32_t>(v);
}

// Continues after short writes until everything is out. A result of 0 counts as failure, since
// retrying it could loop forever.
int pwrite_all(int fd, const uint8_t *p, size_t len, uint64_t off)
{
    while (len > 0) {
        ssize_t n = pwrite(fd, p, len, static_cast<off_t>(off));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        p += n;
        len -= static_cast<size_t>(n);
        off += static_cast<uint64_t>(n);
    }
    return 0;
}

}  // namespace

int flash_open(flash_dev *dev, const char *device_path, int writable)
{
    // Set before anything can fail, so flash_close on a device that did not open does nothing.
    dev->fd = -1;
    char path[4096];
    if (run_root_path(path, sizeof path, device_path) != 0) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = open(path, (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0)
        goto fail;
    if (S_ISCHR(st.st_mode)) {
        mtd_info_user info;
        if (ioctl(fd, MEMGETINFO, &info) != 0)
            goto fail;
        dev->is_mtd = 1;
        dev->size = info.size;
        dev->erase_size = info.erasesize;
    } else if (S_ISREG(st.st_mode)) {
        dev->is_mtd = 0;
        dev->size = static_cast<uint64_t>(st.st_size);
        dev->erase_size = file_erase_size();
    } else {
        // Anything else is rejected, block devices such as /dev/mtdblock3 included.
        errno = ENODEV;
        goto fail;
    }
    dev->fd = fd;
    return 0;
fail:
    // close may overwrite errno, and the caller is to see the original cause.
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
}

void flash_close(flash_dev *dev)
{
    if (dev->fd >= 0)
        close(dev->fd);
    // Makes a second flash_close harmless instead of closing a descriptor number that may have
    // been reused.
    dev->fd = -1;
}

int flash_read(const flash_dev *dev, uint64_t off, void *buf, size_t len)
{
    uint8_t *p = static_cast<uint8_t *>(buf);
    while (len > 0) {
        ssize_t n = pread(dev->fd, p, len, static_cast<off_t>(off));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // End of file sets no errno, so a range that runs past the end is given EIO.
            if (n == 0)
                errno = EIO;
            return -1;
        }
        p += n;
        len -= static_cast<size_t>(n);
        off += static_cast<uint64_t>(n);
    }
    return 0;
}

int flash_erase(flash_dev *dev, uint64_t off, uint64_t len)
{
    // With 131072-byte blocks, offset 131072 and length 262144 pass, but offset 2048 does not.
    // Length 0 passes at an aligned offset and erases nothing.
    if (dev->erase_size == 0 || off % dev->erase_size || len % dev->erase_size ||
        off + len > dev->size) {
        errno = EINVAL;
        return -1;
    }
    if (dev->is_mtd) {
        // Goes block by block, so a failure leaves the earlier blocks already erased.
        for (uint64_t at = off; at < off + len; at += dev->erase_size) {
            erase_info_user block = {static_cast<uint32_t>(at), dev->erase_size};
            // NAND without lock support answers EOPNOTSUPP: nothing to unlock.
            if (ioctl(dev->fd, MEMUNLOCK, &block) != 0 && errno != EOPNOTSUPP && errno != ENOTTY)
                return -1;
            if (ioctl(dev->fd, MEMERASE, &block) != 0)
                return -1;
        }
        return 0;
    }
    // A file has no erase operation; writing 0xFF gives it the content of erased flash.
    uint8_t *ones = static_cast<uint8_t *>(malloc(dev->erase_size));
    if (!ones)
        return -1;
    memset(ones, 0xFF, dev->erase_size);
    int rc = 0;
    for (uint64_t at = off; at < off + len && rc == 0; at += dev->erase_size)
        rc = pwrite_all(dev->fd, ones, dev->erase_size, at);
    free(ones);
    return rc;
}

int flash_write(flash_dev *dev, uint64_t off, const void *buf, size_t len)
{
    // The test fault strikes before any byte is written. After flash_fail_writes_after(2), two
    // calls go through and the third fails; the counter then stays at 0.
    if (writes_left == 0) {
        errno = EIO;
        return -1;
    }
    if (writes_left > 0)
        writes_left--;
    if (off + len > dev->size) {
        errno = EINVAL;
        return -1;
    }
    return pwrite_all(dev->fd, static_cast<const uint8_t *>(buf), len, off);
}

int flash_sync(flash_dev *dev)
{
    // fsync gives EINVAL for a descriptor that does not support syncing; this counts as nothing to
    // flush.
    return fsync(dev->fd) == 0 || errno == EINVAL ? 0 : -1;
}

void flash_fail_writes_after(int n)
{
    writes_left = n < 0 ? -1 : n;
}
