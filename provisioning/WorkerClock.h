// The clocks and the pause of the provisioning workers, behind one interface so that tests
// can run a worker on a clock of their own.
#pragma once

#include <ctime>

namespace Pellam {

class WorkerClock {
public:
    virtual ~WorkerClock() = default;
    // Seconds on a clock that never goes back (the period base).
    virtual double monotonicSeconds() = 0;
    // The wall clock as local time (the timetable).
    virtual std::tm localTime() = 0;
    // One worker tick's pause.
    virtual void pause(int ms) = 0;

    // The real clocks; process-wide.
    static WorkerClock &system();
};

}  // namespace Pellam
