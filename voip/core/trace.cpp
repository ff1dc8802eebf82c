/* Trace output: line format and sinks. */
#include "core/trace.h"

#include <pthread.h>
#include <string.h>
#include <sys/time.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

/* Guards trace_cfg and trace_file: settings are replaced by the main thread and read by every
 * tracing thread; the file is written and swapped under it. */
static pthread_mutex_t trace_mutex = PTHREAD_MUTEX_INITIALIZER;
// Output starts switched off, so trace_vprint returns early until set_trace_settings supplies
// other settings.
static struct trace_settings trace_cfg = {0x1F, 0, "", TRACE_OUT_OFF};
static FILE *trace_file;

// Indexed by facility number. A new name also needs the upper bound in trace_vprint raised, or it
// prints as "?".
static const char *const facility_names[] = {"sip", "h323", "vapi", "app"};

// Returns a copy taken under the mutex, so the caller sees one consistent set of settings even if
// they are replaced meanwhile.
struct trace_settings get_trace_settings(void)
{
    pthread_mutex_lock(&trace_mutex);
    struct trace_settings ts = trace_cfg;
    pthread_mutex_unlock(&trace_mutex);
    return ts;
}

void set_trace_settings(const struct trace_settings *ts)
{
    if (!ts)
        return;
    pthread_mutex_lock(&trace_mutex);
    trace_cfg = *ts;
    // The copied mode may lack a terminator, so the last byte is forced to zero before other
    // threads can read it.
    trace_cfg.mode[sizeof trace_cfg.mode - 1] = '\0';
    pthread_mutex_unlock(&trace_mutex);
}

// Takes over f and closes the file it replaces. NULL sends later lines to standard error.
void trace_set_file(FILE *f)
{
    pthread_mutex_lock(&trace_mutex);
    FILE *old = trace_file;
    trace_file = f;
    pthread_mutex_unlock(&trace_mutex);
    // Closing after the unlock is sound because writers use trace_file only under the mutex, so
    // none can still hold the old one. Setting the same file again must not close it.
    if (old && old != f)
        fclose(old);
}

// The file remains owned here: a later trace_set_file with another file closes it, so the caller
// must not keep the pointer across that.
FILE *trace_get_file(void)
{
    pthread_mutex_lock(&trace_mutex);
    FILE *f = trace_file;
    pthread_mutex_unlock(&trace_mutex);
    return f;
}

// The tag closes the bracket opened in the prefix, which is why TRACE_NONE still returns "]".
static const char *level_tag(int level, int *prio)
{
    switch (level) {
    case TRACE_NONE: *prio = LOG_NOTICE; return "]";
    case TRACE_ERR: *prio = LOG_ERR; return ":ERR]";
    case TRACE_WARN: *prio = LOG_WARNING; return ":WARN]";
    case TRACE_INFO: *prio = LOG_INFO; return ":info]";
    case TRACE_DBG: *prio = LOG_DEBUG; return ":dbg]";
    default: *prio = 0; return ":unknown]";
    }
}

// The settings are read under the mutex, which is then released and taken again for the file
// write. A caller must not hold it, as it is not recursive.
void trace_vprint(int facility, int level, const char *fmt, va_list ap)
{
    pthread_mutex_lock(&trace_mutex);
    int enable = trace_cfg.enable;
    int output = trace_cfg.output;
    pthread_mutex_unlock(&trace_mutex);
    if (!enable || output == TRACE_OUT_OFF)
        return;

    char text[256];
    // A message is cut to 255 characters.
    vsnprintf(text, sizeof text, fmt, ap);
    size_t n = strlen(text);
    // Trailing line ends are removed because one is added later; a message of nothing but line
    // ends prints nothing.
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r'))
        text[--n] = '\0';
    if (n == 0)
        return;

    struct timeval tv;
    gettimeofday(&tv, NULL);
    struct tm tm;
    localtime_r(&tv.tv_sec, &tm);
    char clock[16];
    strftime(clock, sizeof clock, "%T", &tm);
    int prio;
    const char *tag = level_tag(level, &prio);
    const char *fac = (facility >= 0 && facility < 4) ? facility_names[facility] : "?";
    char prefix[120];
    // Gives for example "12:34:56.078[sip:ERR]", directly followed by the text.
    snprintf(prefix, sizeof prefix, "%s.%03d[%s%s", clock, (int)(tv.tv_usec / 1000), fac, tag);

    if (output == TRACE_OUT_SYSLOG) {
        syslog(prio, "%s%s", prefix, text);
        return;
    }
    char line[400];
    int len = snprintf(line, sizeof line, "%s%s\n", prefix, text);
    if (len < 0)
        return;
    // snprintf returns the length it wanted, not what it stored, so the count is limited to the
    // bytes really in line.
    if ((size_t)len >= sizeof line)
        len = sizeof line - 1;
    // The file is written under the mutex so that a replacement cannot close it meanwhile.
    pthread_mutex_lock(&trace_mutex);
    FILE *file = trace_file;
    if (file) {
        fwrite(line, 1, (size_t)len, file);
        fflush(file);
    }
    pthread_mutex_unlock(&trace_mutex);
    // Only the pointer's value is tested here, outside the mutex; the file itself is no longer
    // touched.
    if (!file) {
        ssize_t w = write(STDERR_FILENO, line, (size_t)len);
        (void)w;
    }
}

void trace_print(int facility, int level, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    trace_vprint(facility, level, fmt, ap);
    va_end(ap);
}

// Filters by app_mask before the general checks of trace_vprint. Bit 1 lets errors through and bit
// 2 warnings, so a mask of 2 passes warnings but not errors.
static void app_trace_masked(int bit, int level, const char *fmt, va_list ap)
{
    pthread_mutex_lock(&trace_mutex);
    int mask = trace_cfg.app_mask;
    pthread_mutex_unlock(&trace_mutex);
    if (mask & bit)
        trace_vprint(TRACE_APP, level, fmt, ap);
}

void app_trace_err(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    app_trace_masked(1, TRACE_ERR, fmt, ap);
    va_end(ap);
}

void app_trace_warn(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    app_trace_masked(2, TRACE_WARN, fmt, ap);
    va_end(ap);
}
