// The factory applet: printing the factory record, writing its eFuse counter.
#include "factory.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "flash.h"
#include "phone/run_root.h"
#include "phone/sundry.h"

namespace {

// Prints fields of a fixed-layout record and can change one of them, the eFuse counter. The record
// is read through the flash layer and must carry the right magic before anything is shown or
// changed. A change rereads a larger span, patches the counter in memory and writes the span back
// through the block device. That device is unlocked and set read-write just for the write, and
// locked again afterwards.
const char record_device[] = "/dev/mtd3";
const char block_device[] = "/dev/mtdblock3";
const char write_switch[] = "/proc/mtdRW";
// Stored with the low byte first, so the record starts with the bytes E4 E9 1C 09.
const uint32_t record_magic = 0x091CE9E4u;
// Must reach the end of the last field: offset 192 plus 32 bytes is 224.
const size_t record_size = 224;
const size_t write_size = 2048; /* the span written back, record first */
const size_t field_size = 32;
const char efuse_board[] = "ZD-400PW";

struct field {
    const char *name;
    const char *label;
    size_t offset;
};

const field fields[] = {
    {"board", "Board", 32},
    {"hardware_revision", "Hardware revision", 64},
    {"serial_number", "Serial number", 96},
    {"base_mac", "Base MAC", 128},
    {"mac_count", "MAC count", 160},
    {"write_count_efuse", "Write BT EFUSE", 192},
};
// The position of write_count_efuse in fields. It must follow any reordering, and the entry must
// stay last, because the listing hides it by stopping one field earlier.
const size_t efuse_field = 5;

/* A field's text; write_count_efuse without a NUL (erased flash) reads "0". */
void field_text(const uint8_t *record, size_t index, char out[field_size + 1])
{
    const char *p = reinterpret_cast<const char *>(record + fields[index].offset);
    if (index == efuse_field && !memchr(p, '\0', field_size)) {
        strcpy(out, "0");
        return;
    }
    // Flash text may fill all 32 bytes without a NUL, which is why out has a 33rd byte for the
    // terminator.
    memcpy(out, p, field_size);
    out[field_size] = '\0';
}

bool is_efuse_board(const uint8_t *record)
{
    char board[field_size + 1];
    field_text(record, 0, board);
    return strcmp(board, efuse_board) == 0;
}

int read_record(uint8_t *record)
{
    flash_dev dev;
    if (flash_open(&dev, record_device, 0) != 0) {
        printf("[factory] open %s error\n", record_device);
        return -1;
    }
    int rc = flash_read(&dev, 0, record, record_size);
    flash_close(&dev);
    // Assembled byte by byte, so the comparison does not depend on the processor's byte order. The
    // top byte is widened to unsigned first, since shifting it by 24 could overflow an int.
    if (rc != 0 || (record[0] | record[1] << 8 | record[2] << 16 | static_cast<uint32_t>(record[3]) << 24) !=
                       record_magic) {
        printf("[factory] factory data is corrupted!\n");
        return -1;
    }
    return 0;
}

// Returns the index into fields, or -1 for an unknown name.
int lookup_field(const char *name)
{
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; i++) {
        if (strcmp(fields[i].name, name) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

int write_text(const char *device_path, const char *text)
{
    char path[4096];
    if (run_root_path(path, sizeof path, device_path) != 0)
        return -1;
    int fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return -1;
    size_t len = strlen(text);
    // The text must go out in a single write; a partial one counts as failure.
    int rc = write(fd, text, len) == static_cast<ssize_t>(len) ? 0 : -1;
    if (close(fd) != 0)
        rc = -1;
    return rc;
}

int blockdev(const char *mode)
{
    char dev[4096];
    if (run_root_path(dev, sizeof dev, block_device) != 0)
        return -1;
    const char *argv[] = {"blockdev", mode, dev, nullptr};
    return runExec(argv, -1) == 0 ? 0 : -1;
}

/* Writes the partition's first write_size bytes back with only the counter changed. */
int write_back(uint8_t *data)
{
    char path[4096];
    // The order matters: unlock, set read-write, then open and write. The first step that fails
    // ends the chain and falls through to the relocking at the end.
    if (write_text(write_switch, "unlock 3") != 0) {
        printf("[factory] Error: can't unlock %s through %s\n", record_device, write_switch);
    } else if (blockdev("--setrw") != 0) {
        printf("[factory] Error: can't set %s read-write\n", block_device);
    } else if (run_root_path(path, sizeof path, block_device) != 0) {
        printf("[factory] open %s error\n", block_device);
    } else {
        int fd = open(path, O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            printf("[factory] open %s error\n", block_device);
        } else {
            bool ok = pwrite(fd, data, write_size, 0) == static_cast<ssize_t>(write_size);
            // fsync and close stand before "&& ok", so both run even when an earlier step has
            // failed.
            ok = fsync(fd) == 0 && ok;
            ok = close(fd) == 0 && ok;
            if (ok) {
                // Relocked below whatever happened; a relock failure fails the write too.
                int lock_rc = write_text(write_switch, "lock 3");
                int ro_rc = blockdev("--setro");
                if (lock_rc == 0 && ro_rc == 0)
                    return 0;
                printf("[factory] Error: can't lock %s again\n", record_device);
                return -1;
            }
            printf("[factory] Error: can't write %s\n", block_device);
        }
    }
    // Each failure before or during the write ends here. The relock results are ignored because
    // the call already returns -1.
    write_text(write_switch, "lock 3");
    blockdev("--setro");
    return -1;
}

int set_efuse_counter(const char *value)
{
    // Reads the whole span that write_back will store, so the bytes around the counter go back
    // unchanged.
    uint8_t data[write_size];
    flash_dev dev;
    if (flash_open(&dev, record_device, 0) != 0) {
        printf("[factory] open %s error\n", record_device);
        return -1;
    }
    int rc = flash_read(&dev, 0, data, write_size);
    flash_close(&dev);
    if (rc != 0) {
        printf("[factory] Error: can't read %s\n", record_device);
        return -1;
    }
    uint8_t *field = data + fields[efuse_field].offset;
    // Clearing first leaves no old digits behind: "3" is stored as '3' and 31 NULs. A longer value
    // is cut to 31 characters, so a NUL always remains.
    memset(field, 0, field_size);
    memcpy(field, value, strnlen(value, field_size - 1));
    return write_back(data);
}

}  // namespace

// Takes no argument (list all), "get FIELD" or "set FIELD VALUE"; any other form does nothing and
// returns 0. An unsupported field returns -2, a failed read or write -1.
int factory_applet(int argc, char **argv)
{
    bool get = argc == 3 && strcmp(argv[1], "get") == 0;
    bool set = argc == 4 && strcmp(argv[1], "set") == 0;
    if (argc != 1 && !get && !set)
        return 0;

    uint8_t record[record_size];
    if (read_record(record) != 0)
        return -1;
    bool efuse = is_efuse_board(record);

    if (argc == 1) {
        size_t shown = efuse ? efuse_field + 1 : efuse_field;
        for (size_t i = 0; i < shown; i++) {
            char text[field_size + 1];
            field_text(record, i, text);
            printf("%s: %s\n", fields[i].label, text);
        }
        return 0;
    }

    int index = lookup_field(argv[2]);
    // The counter exists only for the efuse_board value; elsewhere it is reported like an unknown
    // field. The index is tested for -1 before the cast to size_t.
    bool supported = index >= 0 && (static_cast<size_t>(index) != efuse_field || efuse);
    // The counter is the one field that may be set; the others can only be read.
    if (set)
        supported = supported && static_cast<size_t>(index) == efuse_field;
    if (!supported) {
        printf("[factory] field %s isn't supported\n", argv[2]);
        return -2;
    }
    if (set)
        return set_efuse_counter(argv[3]);
    char text[field_size + 1];
    field_text(record, static_cast<size_t>(index), text);
    printf("%s\n", text);
    return 0;
}
