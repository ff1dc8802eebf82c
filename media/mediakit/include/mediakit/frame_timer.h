// A thread that calls one function at a fixed period on absolute deadlines.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace mediakit {

class FrameTimer {
public:
    FrameTimer() = default;
    ~FrameTimer();
    FrameTimer(const FrameTimer &) = delete;
    FrameTimer &operator=(const FrameTimer &) = delete;

    // Starts a thread named threadName (at most 15 characters) that calls fn every periodMs.
    // After a stall longer than five periods the schedule restarts from now instead of
    // catching up in a burst. Returns false when already running or periodMs <= 0.
    bool start(int periodMs, std::function<void()> fn, const std::string &threadName);

    // Stops and joins the thread. Must not be called from fn.
    void stop();
    bool running() const;

private:
    void run(int periodMs);

    std::function<void()> m_fn;
    mutable std::mutex m_mutex;  // guards m_stop
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace mediakit
