/* Select-based pause. */
#include "core/ut/ut.h"

#include <errno.h>
#include <string.h>
#include <sys/select.h>

#include "core/trace.h"

void app_pause(int seconds, int milliseconds)
{
    struct timeval tv;
    tv.tv_sec = seconds + milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    for (;;) {
        // Linux select leaves the remaining time in tv, so a resumed pause does not restart.
        if (select(0, NULL, NULL, NULL, &tv) == 0)
            return;
        app_trace_warn("%s(): select %s", "app_pause", strerror(errno));
        if (errno != EINTR)
            return;
    }
}
