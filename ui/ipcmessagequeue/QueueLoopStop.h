// Ends a thread's receive loop from another thread. The program never ends its threads (it
// leaves by _exit), but a process that runs exit() must: a loop still handling a package
// while the statics are destroyed reaches freed objects.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class QueueLoopStop {
public:
    // queueType: the queue type the loop receives, which stop() wakes it on; 0 for a loop
    // that never blocks on the queue.
    explicit QueueLoopStop(uint64_t queueType = 0) : m_queueType(queueType) {}
    QueueLoopStop(const QueueLoopStop &) = delete;
    QueueLoopStop &operator=(const QueueLoopStop &) = delete;

    // The loop: begin() on entry, stopping() after each receive (a package received once
    // stopping is dropped), end() on leaving.
    void begin();
    bool stopping() const { return m_stopping.load(); }
    void end();

    // Raises the flag, wakes a blocked receive and waits until the loop has ended (at once
    // when it never began). Once stopped, a loop that begins later ends at its first check.
    void stop();
    // Only raises the flag: for a loop that can also block elsewhere, whose owner unblocks
    // it after the flag is up and before stop().
    void raise() { m_stopping = true; }

private:
    uint64_t m_queueType;
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_running = false;
};
