/* Flash partitions: an MTD character device through its ioctls, or a regular file of the
 * partition's size that behaves as one (erasing fills 0xFF), so that tools run on
 * file-backed images under a run root. */
#ifndef KESTLE_FLASH_H
#define KESTLE_FLASH_H

#include <stddef.h>
#include <stdint.h>

/* Erase-block size of a file-backed partition, in bytes: the environment setting
 * PHONE_FLASH_ERASE_SIZE, 128 KiB when unset. */
#define FLASH_FILE_ERASE_SIZE_DEFAULT (128 * 1024)

struct flash_dev {
    int fd;
    int is_mtd;          /* 1: MTD character device, 0: regular file */
    uint64_t size;       /* partition size in bytes */
    uint32_t erase_size; /* erase-block size in bytes */
};

/* Opens the partition at device_path (a device path such as "/dev/mtd2", resolved through
 * the run root) for reading, or for reading and writing. Returns 0, or -1 with errno set. */
int flash_open(struct flash_dev *dev, const char *device_path, int writable);
void flash_close(struct flash_dev *dev);

/* Reads exactly len bytes at off. Returns 0, or -1 (a short read too). */
int flash_read(const struct flash_dev *dev, uint64_t off, void *buf, size_t len);

/* Unlocks and erases [off, off + len), which must cover whole erase blocks inside the
 * partition. Returns 0, or -1 (EINVAL for a range that is not block-aligned). */
int flash_erase(struct flash_dev *dev, uint64_t off, uint64_t len);

/* Writes exactly len bytes at off into erased flash. Returns 0 or -1. */
int flash_write(struct flash_dev *dev, uint64_t off, const void *buf, size_t len);

/* Flushes what was written to the storage. Returns 0 or -1. */
int flash_sync(struct flash_dev *dev);

/* Tests only: after n more successful flash_write calls, every further one fails (EIO);
 * a negative n ends the fault. Lets a test stop a change between erase and write. */
void flash_fail_writes_after(int n);

#endif
