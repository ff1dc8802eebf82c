/* The sound and image applets: ring-tone and image files and archives kept on the flash,
 * unpacked for the media engine and the UI, and the storage figures the UI shows. */
#ifndef KESTLE_ARCHIVE_H
#define KESTLE_ARCHIVE_H

#include <stdint.h>

/* Used and total bytes of a file system from its statvfs figures. */
void archive_volume_figures(uint64_t blocks, uint64_t free_blocks, uint64_t block_size,
                            uint64_t *used, uint64_t *total);

/* Writes size in decimal followed by a NUL into the file at path (a real path). Returns 0
 * or -1. */
int archive_write_size(const char *path, uint64_t size);

/* Whether name may be joined to a storage directory: not empty, no '/', no "..", no leading
 * '-' or '.', no control character. */
int archive_name_safe(const char *name);

int archive_sound_applet(int argc, char **argv);
int archive_image_applet(int argc, char **argv);

#endif
