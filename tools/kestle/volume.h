/* Storage volumes: the eleven directories under /mnt/nand, their locks, and saving a
 * directory into a volume or restoring a volume into a directory. */
#ifndef KESTLE_VOLUME_H
#define KESTLE_VOLUME_H

enum volume_group {
    VOLUME_GROUP_CONFIG,
    VOLUME_GROUP_PHONE_DATA,
    VOLUME_GROUP_SYS_INFO,
    VOLUME_GROUP_SOUNDS,
    VOLUME_GROUP_IMAGES,
};

struct volume {
    const char *name;
    int registered;
    int two_phase;  /* saved through backup/ and work/ with a commit marker */
    int group;      /* enum volume_group */
    const char *directory; /* device path */
    int lock_fd;    /* -1 while this process does not hold the volume's lock */
};

/* Clears the table and registers the eleven volumes. */
void volume_table_init(void);

/* The volume named name, or NULL. */
struct volume *volume_find(const char *name);

/* Releases every lock this process holds (the exit handler). */
void volume_release_locks(void);

/* The volume command: command "save" copies dir into the volume, "restore" the volume into
 * dir. dir is a device path when absolute (resolved through the run root). Waits for the
 * volume's lock. Returns 0 or -1, each step's failure reported on standard error. */
int volume_command(const char *volume, const char *command, const char *dir);

/* A path given on the command line: absolute paths are device paths, resolved through the
 * run root; relative ones are used as they are. Returns 0, or -1 when out is too small. */
int volume_arg_path(char *out, unsigned long out_len, const char *arg);

#endif
