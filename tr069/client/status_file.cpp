/* Status file reader and writer. */
#include "client/status_file.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "phone/run_root.h"
#include "client/trace.h"

// Loads, rewrites and deletes a small file of key=value lines. The three public functions get its
// location from path_of, which resolves STATUS_FILE through run_root_path, and return -1 when that
// fails. Writing fills a temporary file beside the real one and renames it into place, so a failed
// write leaves the old content.
static int path_of(char *out, size_t cap)
{
    return run_root_path(out, cap, STATUS_FILE);
}

int status_file_read(TessalyStatus *st)
{
    // Cleared before anything can fail, so a missing file leaves zeros and empty texts.
    memset(st, 0, sizeof *st);
    char path[512];
    if (path_of(path, sizeof path) != 0)
        return -1;
    FILE *f = fopen(path, "r");
    if (!f)
        return -1;
    char *line = nullptr;
    size_t cap = 0;
    ssize_t n;
    while ((n = getline(&line, &cap, f)) > 0) {
        if (line[n - 1] == '\n')
            line[--n] = 0;
        // Only the first = splits the line, so a URL may contain more of them; lines without one
        // are skipped.
        char *eq = strchr(line, '=');
        if (!eq)
            continue;
        *eq = 0;
        const char *value = eq + 1;
        if (strcmp(line, "m_reboot") == 0)
            st->m_reboot = atoi(value);
        else if (strcmp(line, "commandkey") == 0)
            snprintf(st->commandkey, sizeof st->commandkey, "%s", value);
        else if (strcmp(line, "url") == 0) {
            snprintf(st->url, sizeof st->url, "%s", value);
            st->has_url = 1;
        }
    }
    free(line);
    fclose(f);
    return 0;
}

int status_file_write(int m_reboot, const char *commandkey, const char *url)
{
    char path[512], tmp[520];
    if (path_of(path, sizeof path) != 0)
        return -1;
    snprintf(tmp, sizeof tmp, "%s.new", path);
    char dir[512];
    snprintf(dir, sizeof dir, "%s", path);
    *strrchr(dir, '/') = 0;
    mkdir(dir, 0700);
    FILE *f = fopen(tmp, "w");
    if (!f) {
        ERROR("Can't write %s\n", STATUS_FILE);
        return -1;
    }
    fprintf(f, "first_config=1\n");
    fprintf(f, "m_reboot=%d\n", m_reboot ? 1 : 0);
    if (commandkey)
        fprintf(f, "commandkey=%s\n", commandkey);
    if (url)
        fprintf(f, "url=%s\n", url);
    // Buffered output may fail only at fclose, so its result is checked before the old file is
    // replaced.
    int r = fclose(f);
    if (r != 0 || rename(tmp, path) != 0) {
        remove(tmp);
        ERROR("Can't write %s\n", STATUS_FILE);
        return -1;
    }
    return 0;
}

int status_file_remove(void)
{
    char path[512];
    if (path_of(path, sizeof path) != 0)
        return -1;
    // A file that is already gone counts as removed.
    if (unlink(path) != 0 && errno != ENOENT) {
        ERROR("Can't remove %s\n", STATUS_FILE);
        return -1;
    }
    return 0;
}
