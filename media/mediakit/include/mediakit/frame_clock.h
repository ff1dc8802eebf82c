// The time that paces frames: the machine's steady clock, or one a test steps by hand.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace mediakit {

class FrameClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~FrameClock() = default;

    virtual TimePoint now() const = 0;

    // Waits on cv (lock held on entry and on return) until done() holds or this clock has
    // reached deadline; TimePoint::max() waits for done() alone. Returns done(). Whoever makes
    // done() true notifies cv under lock, as with any condition variable.
    virtual bool waitUntil(std::unique_lock<std::mutex> &lock, std::condition_variable &cv, TimePoint deadline,
                           const std::function<bool()> &done) = 0;

    // The machine's steady clock; the default of every user.
    static FrameClock &steady();
};

}  // namespace mediakit
