// File, board and time helpers.
#include "phone/sundry.h"
#include "phone/run_root.h"
#include "phone/sundry_signals.h"

#include <ctype.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// Raw board ids name the model somewhere inside ("zd400pw-rev2", "ZD-270P"). The key is
// looked for, without case, in the raw text with its punctuation removed; longer keys come
// first so "270P" wins over "270".
struct board_row {
    const char *key;
    const char *model;
};

const board_row kBoards[] = {
    {"400PW", "ZD-400PW"}, {"270P", "ZD-270P"}, {"250P", "ZD-250P"}, {"210P", "ZD-210P"},
    {"270", "ZD-270"},     {"250", "ZD-250"},   {"210", "ZD-210"},
};

// Does nothing: the write that raised SIGPIPE returns EPIPE to its caller. A handler rather
// than SIG_IGN, because an ignored signal stays ignored in the programs exec'd later.
void onBrokenPipe(int) {}

}  // namespace

extern "C" void ignoreBrokenPipe(void)
{
    struct sigaction current = {};
    if (sigaction(SIGPIPE, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
        return;
    struct sigaction action = {};
    action.sa_handler = onBrokenPipe;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

extern "C" int isFileExist(const char *path)
{
    struct stat st;
    return path && path[0] && lstat(path, &st) == 0 ? 1 : 0;
}

extern "C" int deleteFile(const char *path)
{
    if (!path || !path[0])
        return -1;
    if (unlink(path) == 0 || errno == ENOENT)
        return 0;
    return -1;
}

extern "C" int convertBoardType(const char *raw, char *out, size_t out_len)
{
    if (!out || out_len == 0)
        return -1;
    out[0] = '\0';
    if (!raw)
        return -1;
    char plain[64];
    size_t n = 0;
    for (const char *p = raw; *p && n + 1 < sizeof plain; p++)
        if (isalnum(static_cast<unsigned char>(*p)))
            plain[n++] = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    plain[n] = '\0';
    for (const board_row &row : kBoards) {
        if (strstr(plain, row.key)) {
            if (strlen(row.model) >= out_len)
                return -1;
            strcpy(out, row.model);
            return 0;
        }
    }
    return -1;
}

extern "C" int DHCPOptionTimeOffsetIsValid(long offset)
{
    return offset >= -12L * 3600 && offset <= 14L * 3600 && offset % 900 == 0;
}

extern "C" int addedTZtoTime(const char *utc, char out[32])
{
    if (!out)
        return -1;
    out[0] = '\0';
    if (!utc)
        return -1;
    int y, mo, d, h, mi, s, used = 0;
    struct tm tm = {};
    if (sscanf(utc, "%4d-%2d-%2d %2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &used) != 6 ||
        utc[used] != '\0' || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60 ||
        h < 0 || mi < 0 || s < 0) {
        snprintf(out, 32, "%s", utc);
        return -1;
    }
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    time_t t = timegm(&tm);
    struct tm local;
    run_root_tzset();  // the zone may have changed since the last call
    if (!localtime_r(&t, &local) || strftime(out, 32, "%Y-%m-%d %H:%M:%S", &local) == 0) {
        snprintf(out, 32, "%s", utc);
        return -1;
    }
    return 0;
}
