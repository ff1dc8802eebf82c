// The real clocks of the provisioning workers.
#include "WorkerClock.h"

#include <chrono>

#include <phone/sundry.h>

namespace Pellam {

namespace {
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
        localtime_r(&now, &local);
        return local;
    }
    void pause(int ms) override { waitTimer(0, ms); }
};
}  // namespace

WorkerClock &WorkerClock::system()
{
    static SystemClock clock;
    return clock;
}

}  // namespace Pellam
