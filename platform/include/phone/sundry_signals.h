/* libsundry: the signal set-up every program of the phone shares. */
#ifndef PHONE_SUNDRY_SIGNALS_H
#define PHONE_SUNDRY_SIGNALS_H

#ifdef __cplusplus
extern "C" {
#endif

/* A write to a pipe or socket whose reader has gone (a dead log writer on standard output, a
 * peer that went) then fails with EPIPE instead of ending the program by SIGPIPE. A handler the
 * program installed before is kept. Commands started later get the default back at exec, so
 * their pipelines end as usual. Call once at start. */
void ignoreBrokenPipe(void);

#ifdef __cplusplus
}
#endif

#endif
