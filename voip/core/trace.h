/* Trace output of the SIP program: SIP stack lines ("sip") and the "app" facility. */
#ifndef VOIP_TRACE_H
#define VOIP_TRACE_H

#include <stdarg.h>
#include <stdio.h>

enum trace_facility { TRACE_SIP = 0, TRACE_H323 = 1, TRACE_VAPI = 2, TRACE_APP = 3 };

/* Levels; 0 is a line without level. */
enum trace_level { TRACE_NONE = 0, TRACE_ERR = 1, TRACE_WARN = 2, TRACE_INFO = 4, TRACE_DBG = 8 };

/* Output modes. */
enum trace_output { TRACE_OUT_CONSOLE = 0, TRACE_OUT_STDERR = 1, TRACE_OUT_SYSLOG = 2, TRACE_OUT_OFF = 3 };

struct trace_settings {
    int app_mask;     /* bit 0 errors, 1 warnings, 2 info, 3 debug, 4 configuration dump */
    int enable;       /* nothing is written while 0 */
    char mode[16];    /* configured Mode text */
    int output;       /* enum trace_output */
};

/* A copy of the current settings. */
struct trace_settings get_trace_settings(void);
/* Replaces the settings whole; NULL is ignored. Main thread. */
void set_trace_settings(const struct trace_settings *ts);

/* The trace file (owned here): replaces the open one, closing it; NULL closes. */
void trace_set_file(FILE *f);
FILE *trace_get_file(void);

/* One trace line; no lock, one output call per line. */
void trace_vprint(int facility, int level, const char *fmt, va_list ap);
void trace_print(int facility, int level, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

/* "app" facility lines at level 1 and 2, written only when their mask bit is set. */
void app_trace_err(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void app_trace_warn(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

#endif
