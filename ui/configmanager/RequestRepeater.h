// Sends a start-up request again every few seconds while it stays unanswered: the broker or
// the configuration daemon may start after the program.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class RequestRepeater {
public:
    // Calls repeat every periodMs on a thread of its own until stop() or destruction.
    RequestRepeater(std::function<void()> repeat, int periodMs);
    ~RequestRepeater();
    RequestRepeater(const RequestRepeater &) = delete;
    RequestRepeater &operator=(const RequestRepeater &) = delete;

    void stop();

private:
    void loop();

    std::function<void()> m_repeat;
    int m_periodMs;
    std::mutex m_lock;  // guards m_stopped
    std::condition_variable m_wake;
    bool m_stopped = false;
    std::thread m_thread;
};
