// Kestle's frame: the applet table, dispatch on the program name, message channels.
#include "kestle.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "archive.h"
#include "factory.h"
#include "fwctl.h"
#include "ubootenv.h"
#include "volume.h"

namespace {

// Chooses the work of the process from the base name it was started under: a match in the table
// runs that applet, and another name runs the volume command on the first three arguments. The
// volume table is filled and the lock release registered before either, so a lock taken on the way
// is dropped at normal exit. Both message functions share one formatter, which cuts the text to
// its buffer and flushes at once.
struct applet {
    const char *name;
    int (*run)(int argc, char **argv);
};

const applet applets[] = {
    {"ubootenv", ubootenv_applet},
    {"fwctl", fwctl_applet},
    {"factory", factory_applet},
    {"sound", archive_sound_applet},
    {"image", archive_image_applet},
};

void vmessage(FILE *out, const char *prefix, const char *fmt, va_list ap)
{
    char text[256];
    vsnprintf(text, sizeof text, fmt, ap);
    fprintf(out, "%s%s", prefix, text);
    fflush(out);
}

}  // namespace

void kestle_info(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vmessage(stdout, "[kestle] ", fmt, ap);
    va_end(ap);
}

void kestle_error(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vmessage(stderr, "[kestle] Error: ", fmt, ap);
    va_end(ap);
}

int kestle_main(int argc, char **argv)
{
    // This must precede the exit handler: an unfilled entry has lock_fd 0, which
    // volume_release_locks would take for a held lock and close.
    volume_table_init();
    atexit(volume_release_locks);

    const char *prog = argc > 0 && argv[0] ? argv[0] : "";
    const char *slash = strrchr(prog, '/');
    const char *name = slash ? slash + 1 : prog;

    for (const applet &a : applets) {
        if (strcmp(name, a.name) == 0)
            return a.run(argc, argv);
    }
    if (argc > 3)
        return volume_command(argv[1], argv[2], argv[3]);

    fprintf(stderr, "not enough params (%d)\n", argc);
    for (int i = 0; i < argc; i++)
        fprintf(stderr, "param #%d == %s\n", i, argv[i]);
    return -1;
}
