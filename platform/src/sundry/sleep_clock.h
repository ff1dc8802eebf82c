// The clock waitTimer sleeps on: nanosleep, replaced by tests that check what is asked of it.
#ifndef PHONE_SUNDRY_SLEEP_CLOCK_H
#define PHONE_SUNDRY_SLEEP_CLOCK_H

#include <time.h>

extern int (*sundry_nanosleep)(const struct timespec *req, struct timespec *rem);

#endif
