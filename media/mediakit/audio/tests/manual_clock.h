// A frame clock the test steps by hand, so that pacing is checked by counting frames per
// step instead of against the machine's time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include "mediakit/frame_clock.h"

namespace audiotest {

class ManualClock : public mediakit::FrameClock {
public:
    TimePoint now() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_now;
    }

    // The waiter looks at the time every millisecond: advance() cannot reach the caller's
    // condition variable, and a short poll keeps the clock free of lost wake-ups.
    bool waitUntil(std::unique_lock<std::mutex> &lock, std::condition_variable &cv, TimePoint deadline,
                   const std::function<bool()> &done) override
    {
        std::list<Sleeper>::iterator self;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            self = m_sleepers.insert(m_sleepers.end(), Sleeper{deadline, 0});
        }
        for (;;) {
            uint64_t round;
            {
                std::lock_guard<std::mutex> guard(m_mutex);
                if (m_now >= deadline)
                    break;
                round = m_round;
            }
            // Read after the round: a wake-up given before settled() began is seen here.
            if (done())
                break;
            {
                std::lock_guard<std::mutex> guard(m_mutex);
                self->seenRound = round;
            }
            cv.wait_for(lock, std::chrono::milliseconds(1));
        }
        std::lock_guard<std::mutex> guard(m_mutex);
        m_sleepers.erase(self);
        return done();
    }

    void advance(std::chrono::milliseconds step)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_now += step;
    }

    // Waits (at most 10 s of real time) until count threads sleep on this clock towards a
    // time still ahead, each having looked at its condition since this call began: what the
    // last step or wake-up made due has been done. False on the bound.
    bool settled(int count = 1)
    {
        uint64_t round;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            round = ++m_round;
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                int waiting = 0;
                for (const Sleeper &s : m_sleepers)
                    waiting += s.deadline > m_now && s.seenRound >= round;
                if (waiting == count)
                    return true;
            }
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // advance(step) then settled(count).
    bool step(std::chrono::milliseconds step, int count = 1)
    {
        advance(step);
        return settled(count);
    }

private:
    struct Sleeper {
        TimePoint deadline;
        uint64_t seenRound;  // the last round of settled() in which its condition was false
    };

    mutable std::mutex m_mutex;  // guards m_now, m_round and m_sleepers
    TimePoint m_now{std::chrono::hours(1)};
    uint64_t m_round = 0;
    std::list<Sleeper> m_sleepers;  // the threads in waitUntil
};

}  // namespace audiotest
