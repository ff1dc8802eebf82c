/* Periodic-inform timer state and its alignment on PeriodicInformTime. */
#include <pthread.h>
#include <string.h>
#include <time.h>

#include "client/client.h"
#include "client/periodic.h"
#include "client/trace.h"

/* Guarded by periodic_mutex: the broker thread sets, the main loop reads. */
static pthread_mutex_t periodic_mutex = PTHREAD_MUTEX_INITIALIZER;
static PeriodicState periodic;

// Returns 0 for text it cannot read, including a fraction after the seconds. tm_isdst of -1 lets
// mktime work out daylight saving for that date.
static time_t parse_time(const char *text)
{
    struct tm tm = {};
    const char *end;
    if ((end = strptime(text, "%Y-%m-%dT%H:%M:%S", &tm)) == nullptr)
        return 0;
    tm.tm_isdst = -1;
    /* Read as local time; a zone suffix is accepted and not applied. */
    if (*end == 0 || *end == 'Z' || *end == '+' || *end == '-')
        return mktime(&tm);
    return 0;
}

void set_periodic_inform(int enable, int interval, const char *time_text)
{
    pthread_mutex_lock(&periodic_mutex);
    // Repeating the current values does not flag a change, so it leaves the running countdown
    // alone.
    if (enable != periodic.enabled || interval != periodic.interval)
        periodic.timer_changed = 1;
    periodic.enabled = enable;
    periodic.interval = interval;
    if (time_text && time_text[0]) {
        time_t t = parse_time(time_text);
        periodic.time = t > 0 ? t : time(nullptr);
        periodic.timer_changed = 1;
        periodic.realign = 1;
    }
    pthread_mutex_unlock(&periodic_mutex);
    if (enable && interval)
        INFO(" Periodic inform '%s', interval '%d' sec\n", "enabled", interval);
    else
        INFO("Periodic inform disabled\n");
}

// Gives the latest instant on the grid of t and interval that is not after now. With interval 60
// and now 250, t = 100 gives k = 2 and 220; t = 400 rounds 150/60 up to 3 and also gives 220. The
// next instant is then 280.
long periodic_align(long t, long interval, long now)
{
    if (interval <= 0)
        return now;
    if (t <= now) {
        long k = (now - t) / interval;
        long aligned = t + k * interval;
        return aligned == now ? now - 1 : aligned;
    }
    long k = (t - now + interval - 1) / interval;
    return t - k * interval;
}

void periodic_get(PeriodicState *out)
{
    pthread_mutex_lock(&periodic_mutex);
    *out = periodic;
    pthread_mutex_unlock(&periodic_mutex);
}


static long monotonic_now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long)ts.tv_sec;
}

void periodic_start(int realign)
{
    pthread_mutex_lock(&periodic_mutex);
    periodic.realign = realign;
    periodic.reference = monotonic_now();
    pthread_mutex_unlock(&periodic_mutex);
}

int periodic_due(int connreq_busy)
{
    long now = monotonic_now();
    int due = 0;
    pthread_mutex_lock(&periodic_mutex);
    if (periodic.timer_changed) {
        // Without an alignment time, a changed timer starts counting afresh from about now.
        periodic.reference = now - 1;
        if (periodic.time && periodic.realign && periodic.interval > 0) {
            long cal_now = (long)time(nullptr);
            long instant = periodic_align((long)periodic.time, periodic.interval, cal_now);
            // Carries the calendar instant over to the monotonic clock by its age: if it was 30 s
            // ago and now is 5000, the reference is 4970, and a 60 s interval falls due at 5030.
            // Time and flag are then cleared, so each time aligns once.
            periodic.reference = now - (cal_now - instant);
            periodic.time = 0;
            periodic.realign = 0;
        }
        periodic.timer_changed = 0;
    }
    // While a connection request is busy the reference stays put, so an overdue Inform is reported
    // at the first check after it.
    if (periodic.enabled && periodic.interval > 0 && !connreq_busy && now - periodic.reference >= periodic.interval) {
        periodic.reference = now;
        due = 1;
    }
    pthread_mutex_unlock(&periodic_mutex);
    return due;
}
