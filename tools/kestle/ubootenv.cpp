// The ubootenv applet: reading the current bank, changing a variable into the other bank.
#include "ubootenv.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "flash.h"
#include "ubootenv_image.h"

namespace {

// Reads and changes boot loader variables kept in two banks of one flash partition. Each get or
// set loads the whole partition into memory, picks the current bank and parses its data into a
// list. A get prints or copies from that list; a set edits it, stores it into the other bank's
// part of the image and writes that bank alone to flash. Nothing is cached between calls, so a get
// after a set sees what is really on the device.
const char usage_text[] =
    "ubootenv [option] <params>\n-h - get help\n-a - print all env variables\n"
    "-s [env_var] [var_value] - set var_value into env_var\n-g [env_var] - get env_var value\n";

/* The whole partition image (UBOOTENV_IMAGE_SIZE bytes, freed by the caller), or NULL. */
uint8_t *read_image()
{
    flash_dev dev;
    uint8_t *image = static_cast<uint8_t *>(malloc(UBOOTENV_IMAGE_SIZE));
    if (image && flash_open(&dev, UBOOTENV_DEVICE, 0) == 0) {
        // A device smaller than the two banks counts as a read failure, so callers can rely on a
        // complete image.
        int rc = dev.size >= UBOOTENV_IMAGE_SIZE ? flash_read(&dev, 0, image, UBOOTENV_IMAGE_SIZE)
                                                 : -1;
        flash_close(&dev);
        if (rc == 0)
            return image;
    }
    // Every failure ends here, a failed malloc included, since free accepts NULL.
    free(image);
    fprintf(stderr, "[ubootenv] Error: can't read u-boot-env partition!\n");
    return nullptr;
}

/* Erases and writes bank's part of the partition only. */
int write_bank(const uint8_t *image, int bank)
{
    flash_dev dev;
    if (flash_open(&dev, UBOOTENV_DEVICE, 1) != 0) {
        fprintf(stderr, "[ubootenv] Error: can't open device %s\n", UBOOTENV_DEVICE);
        return -1;
    }
    // Image and device share one layout, so the same offset serves both: 0 for bank 1, 0x40000 for
    // bank 2.
    uint64_t off = bank == 2 ? UBOOTENV_BANK_SIZE : 0;
    int rc = -1;
    // Flash must be erased before it is written, and the chain stops at the first failure. A stop
    // after the erase damages this bank only; the current bank keeps its valid CRC and is still
    // picked on the next read.
    if (dev.size >= UBOOTENV_IMAGE_SIZE && flash_erase(&dev, off, UBOOTENV_BANK_SIZE) == 0 &&
        flash_write(&dev, off, image + off, UBOOTENV_BANK_SIZE) == 0 && flash_sync(&dev) == 0)
        rc = 0;
    flash_close(&dev);
    if (rc != 0)
        fprintf(stderr, "[ubootenv] Write error!\n");
    return rc;
}

}  // namespace

int ubootenvGet(const char *name, char *value, size_t value_len)
{
    uint8_t *image = read_image();
    if (!image)
        return -1;
    int rc = -1;
    // Starting out zeroed lets ubootenv_list_free run on every path, even when parsing never
    // began.
    ubootenv_list list = {};
    int bank = ubootenv_current_bank(image);
    if (bank < 0) {
        fprintf(stderr, "[ubootenv] Error: can't get current bank\n");
    } else if (ubootenv_parse(ubootenv_bank_data(image, bank), &list) != 0) {
        fprintf(stderr, "[ubootenv] Error: can't create env list\n");
    } else if (!name) {
        for (size_t i = 0; i < list.count; i++)
            printf("%s=%s\n", list.vars[i].name, list.vars[i].value);
        rc = 0;
    } else if (ubootenv_var *v = ubootenv_find(&list, name)) {
        // A value longer than the caller's buffer is cut and the result is still 0.
        if (value)
            snprintf(value, value_len, "%s", v->value);
        else
            printf("%s=%s\n", v->name, v->value);
        rc = 0;
    } else {
        fprintf(stderr, "[ubootenv] Get error: '%s' isn't found!\n", name);
    }
    ubootenv_list_free(&list);
    free(image);
    return rc;
}

int ubootenvSet(const char *name, const char *value)
{
    uint8_t *image = read_image();
    if (!image)
        return -1;
    int rc = -1;
    ubootenv_list list = {};
    int current = ubootenv_current_bank(image);
    // With no valid bank this still yields a number, but it is used only after current has been
    // checked.
    int target = ubootenv_target_bank(current);
    ubootenv_var *v = nullptr;
    if (current < 0) {
        fprintf(stderr, "[ubootenv] Error: can't get current bank\n");
    } else if (ubootenv_parse(ubootenv_bank_data(image, current), &list) != 0) {
        fprintf(stderr, "[ubootenv] Error: can't create env list\n");
    } else if (strlen(value) >= UBOOTENV_VALUE_SIZE) {
        // The field keeps its NUL: a longer value could not be parsed back.
        fprintf(stderr, "[ubootenv] Error: the value is vary long > %s\n", value);
    } else if (!(v = ubootenv_find(&list, name))) {
        fprintf(stderr, "[ubootenv] Set error: '%s' isn't found!\n", name);
    } else {
        snprintf(v->value, sizeof v->value, "%s", value);
        // The raised flag makes the new bank win the next read: 7 becomes 8. The cast turns 255 +
        // 1 into 0, a pair ubootenv_current_bank knows as a wrap.
        uint8_t flag = static_cast<uint8_t>(ubootenv_bank_flag(image, current) + 1);
        if (ubootenv_store(image, target, &list, flag) != 0) {
            // The store has already filled the target in memory, so this compares new data with
            // current data. CRC and flag stay out of it, as the flag always differs. The fill
            // after the last variable does count, so a current bank with other bytes there is
            // rewritten even for an equal value.
            fprintf(stderr, "[ubootenv] Error: the environment does not fit into its bank\n");
        } else if (memcmp(ubootenv_bank_data(image, target), ubootenv_bank_data(image, current),
                          UBOOTENV_DATA_SIZE) == 0) {
            rc = 0; // nothing changed: nothing is written
        } else if (write_bank(image, target) == 0) {
            printf("[uboot-env] set '%s' to %s\n", name, value);
            rc = 0;
        }
    }
    ubootenv_list_free(&list);
    free(image);
    return rc;
}

int ubootenv_applet(int argc, char **argv)
{
    opterr = 0;
    optind = 1;
    int c = getopt(argc, argv, "s:g:ha");
    switch (c) {
    case -1:
    case 'h':
        fputs(usage_text, stdout);
        return 0;
    case 'a':
        return ubootenvGet(nullptr, nullptr, 0);
    case 'g':
        return ubootenvGet(optarg, nullptr, 0);
    case 's':
        // getopt takes the name as the argument of -s, and the value is the next word. For
        // "ubootenv -s a b" optind is 3 and argv[3] is "b"; without "b" argc is 3 too and the test
        // fails the call.
        if (optind >= argc) {
            fprintf(stderr, "[ubootenv] Error: arg -s requires third param!\n");
            return 1;
        }
        return ubootenvSet(optarg, argv[optind]);
    default:
        // An unknown option and a missing argument arrive here alike; optopt holds the letter that
        // tells them apart.
        if (optopt == 's' || optopt == 'g')
            fprintf(stderr, "[ubootenv] Option -%c requires an argument.\n", optopt);
        else
            fprintf(stderr, "[ubootenv] Unknown option -%c.\n", optopt);
        return 1;
    }
}
