/* Trace output: level mask, line format and the three outputs chosen on the command line. */
#ifndef LARKSPUR_TRACE_H
#define LARKSPUR_TRACE_H

enum trace_mask { TRACE_ERR = 1, TRACE_WARN = 2, TRACE_INFO = 4, TRACE_DBG = 8 };
enum trace_output { TRACE_OUT_CONSOLE = 0, TRACE_OUT_STDERR = 1, TRACE_OUT_SYSLOG = 2 };

/* Set once at start, before any other thread runs. */
void trace_set_level(int mask);
void trace_set_output(int output);
int trace_level(void);
int trace_output(void);

/* Writes one line when mask shares a bit with the level mask. Any thread; no lock, one
 * write per line. Messages carry their own line ends. */
void trace_print(int mask, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

/* SIGPIPE handler: logs the broken peer and lets the failing write return its error. */
void on_sigpipe(int sig);

#endif
