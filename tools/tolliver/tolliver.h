/* Tolliver, the upgrade-status tool: asks the UI program through the broker whether a
 * firmware upgrade may start, and ends with the exit code the upgrade scripts test. */
#ifndef TOLLIVER_H
#define TOLLIVER_H

#include <stdint.h>

/* The line printed and the exit code for the UI program's answer command. */
struct tolliver_answer {
    uint8_t command;
    const char *line;
    int exit_code;
};

/* The row for command, or NULL for a command the table does not know. */
const struct tolliver_answer *tolliver_answer_for(uint8_t command);

/* Registers as module 10, sends the request to the UI program and waits at most 40 s for
 * its answer (tests divide the wait by TOLLIVER_TEST_TIME_DIVISOR). Returns the exit code. */
int tolliver_run(void);

#endif
