// When the volume-save timer really fires: the delay after the last setTimeout against the
// requested delay plus one 50 ms step, beside a plain sleep of that length in the same run.
#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "Timer.h"
#include "testing/ProcessStats.h"

using phone_test::median;

namespace {

double nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Milliseconds from the last setTimeout to the callback; restartAfterMs >= 0 restarts once.
double fireDelay(int delayMs, int restartAfterMs)
{
    std::mutex mutex;
    std::condition_variable fired;
    double at = 0;
    Mirth::Timer timer;
    auto callback = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        at = nowMs();
        fired.notify_one();
    };
    double from = nowMs();
    timer.setTimeout(callback, delayMs);
    if (restartAfterMs >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(restartAfterMs));
        from = nowMs();
        timer.setTimeout(callback, delayMs);
    }
    std::unique_lock<std::mutex> lock(mutex);
    fired.wait(lock, [&] { return at > 0; });
    return at - from;
}

double sleepMs(int ms)
{
    double from = nowMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return nowMs() - from;
}

}  // namespace

int main()
{
    const int rounds = 7;
    int status = 0;
    printf("%-28s %10s %10s %10s %8s\n", "case", "expected", "timer_ms", "sleep_ms", "ratio");
    const struct {
        const char *name;
        int delayMs;
        int restartAfterMs;
    } cases[] = {
        {"300 ms", 300, -1},
        {"400 ms, restarted at 200", 400, 200},
        {"2000 ms (volume save)", 2000, -1},
    };
    for (const auto &c : cases) {
        const int expected = c.delayMs + Mirth::Timer::kStepMs;
        std::vector<double> timer, sleep;
        for (int i = 0; i < rounds; ++i) {
            timer.push_back(fireDelay(c.delayMs, c.restartAfterMs));
            sleep.push_back(sleepMs(expected));
        }
        const double t = median(timer), s = median(sleep);
        // The countdown sleeps in steps, each late by the scheduler as the plain sleep is.
        printf("%-28s %10d %10.1f %10.1f %8.3f (target %.0f..%.0f ms)\n", c.name, expected, t, s, t / s,
               expected * 0.95, expected * 1.25 + 100);
        if (t < expected * 0.95 || t > expected * 1.25 + 100)
            status = 2;
    }
    return status;
}
