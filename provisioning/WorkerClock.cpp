// The real clocks of the provisioning workers.
#include "WorkerClock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <phone/sundry.h>

namespace Pellam {

namespace {
// Gives the workers steady time, local time and a sleep that can be cut short. A worker reads
// wakes(), checks its state and passes that count to pauseUnlessWoken; m_lock guards the count, so
// a wake in between is not lost.
class SystemClock : public WorkerClock {
public:
    double monotonicSeconds() override
    {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
    std::tm localTime() override
    {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        // Fills a struct of the caller's own; localtime would share one between threads.
        localtime_r(&now, &local);
        return local;
    }
    void pause(int ms) override { waitTimer(0, ms); }
    void pauseUnlessWoken(int ms, uint64_t seen) override
    {
        std::unique_lock<std::mutex> hold(m_lock);
        // Returns at once if the count has already moved, and sleeps on after a spurious wake-up.
        m_woken.wait_for(hold, std::chrono::milliseconds(ms), [&] { return m_wakes != seen; });
    }
    uint64_t wakes() override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_wakes;
    }
    void wake() override
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_wakes++;
        }
        m_woken.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_woken;
    uint64_t m_wakes = 0;
};
}  // namespace

WorkerClock &WorkerClock::system()
{
    static SystemClock clock;
    return clock;
}

}  // namespace Pellam
