/* Periodic-inform timer: set by start-up and configuration notices, polled by the main loop. */
#ifndef TR069_PERIODIC_H
#define TR069_PERIODIC_H

#include <time.h>

struct PeriodicState {
    int enabled;
    int interval;   /* seconds */
    long reference; /* last inform, monotonic seconds */
    time_t time;    /* PeriodicInformTime, 0 when none */
    int realign;
    int timer_changed;
};

void periodic_get(PeriodicState *out);
/* Takes monotonic now as the last-inform reference. */
void periodic_start(int realign);
/* One main-loop check: applies a changed timer (with alignment) and answers whether a
 * periodic Inform is due now (the reference then moves to now). */
int periodic_due(int connreq_busy);

#endif
