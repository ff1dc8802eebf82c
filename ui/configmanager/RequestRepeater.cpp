// Periodic re-sending of an unanswered request.
#include "configmanager/RequestRepeater.h"

#include <chrono>

// A worker thread sleeps on a condition variable and runs the callback after each full period, the
// first one period after construction; stop() sets the flag, cuts the sleep short and joins.
RequestRepeater::RequestRepeater(std::function<void()> repeat, int periodMs)
    : m_repeat(std::move(repeat)), m_periodMs(periodMs), m_thread(&RequestRepeater::loop, this)
{
}

RequestRepeater::~RequestRepeater()
{
    stop();
}

void RequestRepeater::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopped = true;
    }
    m_wake.notify_all();
    // If the callback calls stop(), a join would make the thread wait for itself.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void RequestRepeater::loop()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        if (m_wake.wait_for(lock, std::chrono::milliseconds(m_periodMs), [this] { return m_stopped; }))
            return;
        // Unlocked so that stop() can set the flag during a slow callback.
        lock.unlock();
        m_repeat();
        lock.lock();
    }
}
