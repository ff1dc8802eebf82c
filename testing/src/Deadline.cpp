// Bounded waits: a deadline on the monotonic clock, and a poll that signals do not cut short.
#include "testing/Deadline.h"

#include <errno.h>
#include <stdlib.h>

namespace phone_test {

// Gives waits their limits on the steady clock, which changes of the system time do not move;
// Deadline stretches its limit by slowdown(), while pollFor() takes its milliseconds as given.
long long nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int slowdown()
{
    // Read once; anything outside 1 to 100 counts as 1. With 3, a Deadline of 2000 ms lasts 6000.
    static const int factor = [] {
        const char *text = getenv("PHONE_TEST_SLOWDOWN");
        int n = text ? atoi(text) : 1;
        return n >= 1 && n <= 100 ? n : 1;
    }();
    return factor;
}

Deadline::Deadline(int timeoutMs) : m_end(nowMs() + static_cast<long long>(timeoutMs) * slowdown()) {}

bool Deadline::expired() const
{
    return nowMs() >= m_end;
}

int Deadline::leftMs() const
{
    long long left = m_end - nowMs();
    return left > 0 ? static_cast<int>(left) : 0;
}

int pollFor(pollfd *fds, nfds_t count, int timeoutMs)
{
    // Fixed once, so repeated signals cannot prolong the wait.
    const long long end = nowMs() + (timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
        const long long left = end - nowMs();
        const int r = poll(fds, count, left > 0 ? static_cast<int>(left) : 0);
        if (r >= 0 || errno != EINTR)
            return r;
    }
}

}  // namespace phone_test
