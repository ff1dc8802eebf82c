// The clocks and the pause of the provisioning workers, behind one interface so that tests
// can run a worker on a clock of their own.
#pragma once

#include <cstdint>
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
    // A pause of up to ms that ends early once wake() was called after wakes() returned
    // seen. By default a plain pause: a clock of its own keeps its own time.
    virtual void pauseUnlessWoken(int ms, uint64_t seen)
    {
        (void)seen;
        pause(ms);
    }
    // Counts the calls of wake(); read before looking at what a wake-up would change.
    virtual uint64_t wakes() { return 0; }
    // Ends every pauseUnlessWoken under way (something a worker waits for changed).
    virtual void wake() {}

    // The real clocks; process-wide.
    static WorkerClock &system();
};

}  // namespace Pellam
