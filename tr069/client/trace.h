/* Trace writer of the TR-069 client: its own lines to syslog or the system console. */
#ifndef TR069_TRACE_H
#define TR069_TRACE_H

#include <stdint.h>

/* Process-wide options, plain words written by the broker thread and SIGUSR1. */
struct LogOptions {
    int32_t enable; /* 0 off */
    int32_t mask;   /* level flags written */
    int32_t output; /* TRACE_OUT_CONSOLE, TRACE_OUT_SYSLOG or 0 */
};
extern volatile LogOptions logOpt;

#define TRACE_OUT_CONSOLE 1
#define TRACE_OUT_SYSLOG 4
/* Prefix and message together are cut to this many bytes. */
#define TRACE_LINE_MAX 4086

/* One line: "HH:MM:SS.mmm LEVEL [file:line]: message", written when enabled and the flag meets
 * the mask. Messages carry their own line ends. Any thread. */
void trace_message(const char *file, int line, const char *level, int flag, const char *fmt, ...)
    __attribute__((format(printf, 5, 6)));

/* enable, mode ("Cons..." the console, any other text syslog, NULL nothing) and the mask as
 * decimal text (NULL: 0). Opens the console (/dev/console in the run root) on first use. */
void trace_configure(int enable, const char *mode, const char *mask);

/* Formats the whole line into out (cap bytes, at most TRACE_LINE_MAX + 1 used); its length. */
int trace_format(char *out, int cap, const char *file, int line, const char *level, const char *fmt, ...)
    __attribute__((format(printf, 6, 7)));

#define TRACE_FILE (__builtin_strrchr(__FILE__, '/') ? __builtin_strrchr(__FILE__, '/') + 1 : __FILE__)
#define DEBUG(...) trace_message(TRACE_FILE, __LINE__, "DEBUG", 1, __VA_ARGS__)
#define INFO(...) trace_message(TRACE_FILE, __LINE__, "INFO", 2, __VA_ARGS__)
#define ERROR(...) trace_message(TRACE_FILE, __LINE__, "ERROR", 4, __VA_ARGS__)
#define FATAL(...) trace_message(TRACE_FILE, __LINE__, "FATAL", 8, __VA_ARGS__)

#endif
