// Trace output of the broker.
#include "trace.h"

#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

namespace {

// Filters each message by the level mask, builds the whole line in a buffer on the caller's stack
// and writes it to the chosen output. Level and output are plain variables read without a lock, so
// they have to be set before other threads start. The SIGPIPE handler reports through the same
// path.
const size_t LINE_MAX_BYTES = 4096;
const size_t MESSAGE_LIMIT = 4086; /* prefix and message together */

int level_mask;
int output = TRACE_OUT_CONSOLE;

const char *tag_of(int mask)
{
    switch (mask) {
    case TRACE_ERR: return "[ERR ]";
    case TRACE_WARN: return "[WARN]";
    case TRACE_INFO: return "[INFO]";
    case TRACE_DBG: return "[DBG]";
    default: return "[????]";
    }
}

int priority_of(int mask)
{
    switch (mask) {
    case TRACE_ERR: return LOG_ERR;
    case TRACE_WARN: return LOG_WARNING;
    case TRACE_INFO: return LOG_INFO;
    case TRACE_DBG: return LOG_DEBUG;
    default: return 0;
    }
}

void write_all(int fd, const char *p, size_t n)
{
    // A short write is carried on from where it stopped; an error or a zero return gives up the
    // rest of the line.
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w <= 0)
            return;
        p += w;
        n -= static_cast<size_t>(w);
    }
}

}  // namespace

void trace_set_level(int mask) { level_mask = mask; }
void trace_set_output(int out) { output = out; }
int trace_level(void) { return level_mask; }
int trace_output(void) { return output; }

void trace_print(int mask, const char *fmt, ...)
{
    if (!(mask & level_mask))
        return;

    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm tm;
    localtime_r(&tv.tv_sec, &tm);
    char stamp[32];
    snprintf(stamp, sizeof stamp, "% 2d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec,
             static_cast<int>(tv.tv_usec / 1000));

    // One spare byte for the newline of the stderr form.
    char line[LINE_MAX_BYTES + 2];
    int prefix = snprintf(line, sizeof line, "%s  %s  ", stamp, tag_of(mask));
    // The prefix counts against the limit: at 9 o'clock a warning's takes 12 + 2 + 6 + 2 = 22
    // bytes, which leaves 4064 for the message.
    size_t room = MESSAGE_LIMIT - static_cast<size_t>(prefix);
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line + prefix, room + 1, fmt, ap);
    va_end(ap);
    if (n < 0)
        return;
    // vsnprintf returns the length before cutting, so a message that was cut is counted as room
    // bytes.
    size_t len = static_cast<size_t>(prefix) + (static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room);

    switch (output) {
    case TRACE_OUT_SYSLOG:
        syslog(priority_of(mask), "%s", line);
        [[fallthrough]]; /* syslog lines are also shown on standard error */
    case TRACE_OUT_STDERR:
        // Overwrites the terminating NUL, so it has to come after syslog has read the line as a
        // string.
        line[len] = '\n';
        write_all(STDERR_FILENO, line, len + 1);
        break;
    default:
        write_all(STDOUT_FILENO, line, len);
        break;
    }
}

void on_sigpipe(int sig)
{
    if (sig != SIGPIPE)
        return;
    // SIGPIPE is raised by this thread's own write, so the thread is not inside stdio here.
    trace_print(TRACE_ERR, "Receive SIGPIPE, some socket is down, check other modules\n");
    // Set again for systems where delivery resets the signal to its default action, which for
    // SIGPIPE ends the process.
    signal(SIGPIPE, on_sigpipe);
}
