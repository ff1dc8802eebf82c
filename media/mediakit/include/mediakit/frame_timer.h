// A thread that calls one function at a fixed period on absolute deadlines, and sleeps while
// the function says there is nothing to do.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "mediakit/frame_clock.h"

namespace mediakit {

class FrameTimer {
public:
    // The timer keeps clock's time; the clock must outlive it.
    explicit FrameTimer(FrameClock &clock = FrameClock::steady()) : m_clock(clock) {}
    ~FrameTimer();
    FrameTimer(const FrameTimer &) = delete;
    FrameTimer &operator=(const FrameTimer &) = delete;

    // Starts a thread named threadName (at most 15 characters) that calls fn every periodMs.
    // When fn returns false the thread sleeps until wake(), then calls fn at the next point
    // of its schedule, within one period. After a stall longer than five periods the schedule restarts from now
    // instead of catching up in a burst. Returns false when already running or periodMs <= 0.
    bool start(int periodMs, std::function<bool()> fn, const std::string &threadName);

    // Stops and joins the thread. Must not be called from fn.
    void stop();
    bool running() const;

    // Any thread, also fn's: ends a sleep, or keeps fn's coming decision to sleep from
    // happening (a wake-up while fn runs is remembered for that).
    void wake();

private:
    void run(int periodMs);

    FrameClock &m_clock;
    std::function<bool()> m_fn;
    mutable std::mutex m_mutex;  // guards m_stop and m_woken
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_woken = false;
    std::thread m_thread;
};

}  // namespace mediakit
