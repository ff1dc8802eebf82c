/* Outside commands by argument vector (no shell), with their standard output captured or
 * their error output discarded, as libsundry's runExec cannot. */
#ifndef KESTLE_COMMAND_H
#define KESTLE_COMMAND_H

#include <stddef.h>

/* Runs argv (NULL-terminated, argv[0] searched in PATH) and waits for it. When out is not
 * NULL, standard output is read into out (at most out_len - 1 bytes kept, terminated);
 * otherwise it is inherited. quiet_err sends standard error to /dev/null.
 * Returns the exit status, or -1 when the command could not run or died by a signal. */
int command_run(const char *const argv[], char *out, size_t out_len, int quiet_err);

#endif
