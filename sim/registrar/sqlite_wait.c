/* Preloaded into the local registrar. Its SQLite driver sets no busy timeout, so when two of
 * its processes write at once (a call's two ends published together) the second fails at
 * once with "database is locked" and a registration or a line state is lost. Every
 * connection it opens waits for the lock instead, as an SQLite client should. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>

#include <sqlite3.h>

/* Long beside any one write of the registrar; bounds a lock that is never given back. */
#define WAIT_MS 10000

int sqlite3_open_v2(const char *name, sqlite3 **db, int flags, const char *vfs)
{
    static int (*real)(const char *, sqlite3 **, int, const char *);
    if (!real)
        *(void **)&real = dlsym(RTLD_NEXT, "sqlite3_open_v2");
    if (!real)
        return SQLITE_ERROR;
    int rc = real(name, db, flags, vfs);
    if (rc == SQLITE_OK && db && *db)
        sqlite3_busy_timeout(*db, WAIT_MS);
    return rc;
}
