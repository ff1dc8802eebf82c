// A thread that calls one function at a fixed period.
#include "mediakit/frame_timer.h"

#include <pthread.h>

namespace mediakit {

FrameTimer::~FrameTimer()
{
    stop();
}

bool FrameTimer::start(int periodMs, std::function<bool()> fn, const std::string &threadName)
{
    if (periodMs <= 0 || m_thread.joinable())
        return false;
    m_fn = std::move(fn);
    m_stop = false;
    m_thread = std::thread([this, periodMs] { run(periodMs); });
    pthread_setname_np(m_thread.native_handle(), threadName.substr(0, 15).c_str());
    return true;
}

void FrameTimer::stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

bool FrameTimer::running() const
{
    return m_thread.joinable();
}

void FrameTimer::wake()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_woken = true;
    }
    m_wake.notify_all();
}

void FrameTimer::run(int periodMs)
{
    const auto period = std::chrono::milliseconds(periodMs);
    auto next = m_clock.now() + period;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_clock.waitUntil(lock, m_wake, next, [this] { return m_stop; }))
                return;
            // Only a wake-up from here on can undo a decision to sleep; earlier ones were seen.
            m_woken = false;
        }
        if (!m_fn()) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_clock.waitUntil(lock, m_wake, FrameClock::TimePoint::max(), [this] { return m_stop || m_woken; });
            if (m_stop)
                return;
            m_woken = false;
            // Back on the old schedule: the next frame within one period, and never more
            // frames than real time allows.
            const auto now = m_clock.now();
            if (next <= now)
                next += ((now - next) / period + 1) * period;
            continue;
        }
        next += period;
        const auto now = m_clock.now();
        if (now - next > 5 * period)
            next = now + period;
    }
}

}  // namespace mediakit
