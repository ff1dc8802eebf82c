// The machine's steady clock as a frame clock.
#include "mediakit/frame_clock.h"

namespace mediakit {
namespace {

// Supplies the time and the waiting for frame timers from the machine's monotonic clock.
class SteadyClock : public FrameClock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }

    bool waitUntil(std::unique_lock<std::mutex> &lock, std::condition_variable &cv, TimePoint deadline,
                   const std::function<bool()> &done) override
    {
        // The largest time means no deadline.
        if (deadline == TimePoint::max()) {
            cv.wait(lock, done);
            return true;
        }
        // False means the deadline passed with done() still false.
        return cv.wait_until(lock, deadline, done);
    }
};

}  // namespace

FrameClock &FrameClock::steady()
{
    static SteadyClock clock;
    return clock;
}

}  // namespace mediakit
