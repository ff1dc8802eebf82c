/* Trace writer: prefix, cut, filter, syslog or console. */
#include "client/trace.h"

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include "phone/run_root.h"

// Formats trace lines and sends them to syslog, the console or nowhere. The macros call
// trace_message, which drops unwanted lines by the options in logOpt before formatting, builds the
// others with format_v and passes them to the chosen output. trace_configure sets the options and
// opens the console; until it has run, the zeros here keep tracing off. console_lock guards
// console_file.
volatile LogOptions logOpt = {0, 0, 0};

static FILE *console_file;
static pthread_mutex_t console_lock = PTHREAD_MUTEX_INITIALIZER;

static int level_priority(int flag)
{
    switch (flag) {
    case 1: return LOG_DEBUG;
    case 2: return LOG_INFO;
    case 4:
    case 8: return LOG_ERR;
    default: return 0;
    }
}

static int format_v(char *out, int cap, const char *file, int line, const char *level, const char *fmt, va_list ap)
{
    struct timeval tv;
    struct tm tm;
    gettimeofday(&tv, nullptr);
    localtime_r(&tv.tv_sec, &tm);
    int limit = cap - 1 < TRACE_LINE_MAX ? cap - 1 : TRACE_LINE_MAX;
    char stamp[32];
    snprintf(stamp, sizeof stamp, "% 2d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec, (int)(tv.tv_usec / 1000));
    int n = snprintf(out, limit + 1, "%s %s [%s:%d]: ", stamp, level, file, line);
    if (n < 0)
        n = 0;
    // snprintf returns the length the text would have had, so a cut prefix can put n above limit.
    // Clamping keeps the room passed to vsnprintf at one byte or more.
    if (n > limit)
        n = limit;
    int m = vsnprintf(out + n, limit + 1 - n, fmt, ap);
    if (m < 0)
        m = 0;
    n += m;
    return n > limit ? limit : n;
}

int trace_format(char *out, int cap, const char *file, int line, const char *level, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = format_v(out, cap, file, line, level, fmt, ap);
    va_end(ap);
    return n;
}

void trace_message(const char *file, int line, const char *level, int flag, const char *fmt, ...)
{
    if (!logOpt.enable || !(flag & logOpt.mask) || !logOpt.output)
        return;
    char buf[TRACE_LINE_MAX + 1];
    va_list ap;
    va_start(ap, fmt);
    int n = format_v(buf, sizeof buf, file, line, level, fmt, ap);
    va_end(ap);
    if (logOpt.output & TRACE_OUT_SYSLOG)
        syslog(level_priority(flag), "%s", buf);
    if (logOpt.output & TRACE_OUT_CONSOLE) {
        pthread_mutex_lock(&console_lock);
        if (console_file) {
            fwrite(buf, 1, n, console_file);
            fflush(console_file);
        }
        pthread_mutex_unlock(&console_lock);
    }
}

void trace_configure(int enable, const char *mode, const char *mask)
{
    pthread_mutex_lock(&console_lock);
    // Opened once and kept; after a failed open the next call tries again.
    if (!console_file) {
        char path[512];
        if (run_root_path(path, sizeof path, "/dev/console") == 0)
            console_file = fopen(path, "a+");
    }
    // Released before the DEBUG below, because trace_message takes the same non-recursive lock for
    // console output and would wait for itself.
    pthread_mutex_unlock(&console_lock);
    logOpt.enable = enable;
    // The text "6" passes ERROR (4) and INFO (2) and stops DEBUG (1) and FATAL (8).
    logOpt.mask = mask ? (int32_t)strtol(mask, nullptr, 10) : 0;
    logOpt.output = !mode ? 0 : strncmp(mode, "Cons", 4) == 0 ? TRACE_OUT_CONSOLE : TRACE_OUT_SYSLOG;
    DEBUG("Trace enable = %d; trace mask = %d; trace output = %d\n", logOpt.enable, logOpt.mask, logOpt.output);
}
