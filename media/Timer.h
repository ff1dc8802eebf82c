// Restartable one-shot delay: the audio controller's pending volume save.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace Mirth {

// The countdown runs on a detached thread in 50 ms steps, so a callback fires about
// ms + 50 ms after the last setTimeout. At most one countdown is active per Timer.
class Timer {
public:
    using Callback = std::function<void()>;
    // Waits one step of a countdown; each countdown thread holds its own copy while it runs.
    using StepWait = std::function<void(int ms)>;
    static constexpr int kStepMs = 50;

    // stepWait: how a countdown waits out a step (by default it sleeps; a test steps by hand).
    explicit Timer(StepWait stepWait = sleepStep);
    // Cancels a pending countdown without running its callback.
    ~Timer();
    Timer(const Timer &) = delete;
    Timer &operator=(const Timer &) = delete;

    // Starts the countdown, or restarts a running one with the new time and callback (the
    // old callback is dropped without running).
    void setTimeout(Callback callback, int ms);
    // Runs a pending callback now, on the caller's thread, and ends the countdown. Nothing
    // happens when no countdown is running.
    void flush();
    bool isRunning() const;

private:
    // Shared with the countdown thread, which may outlive the Timer by one step.
    struct State {
        std::mutex mutex;  // guards the fields below
        std::atomic<bool> running{false};
        uint64_t generation = 0;  // a countdown thread ends when this moves past its own
        int32_t remaining = 0;    // ms
        Callback callback;
    };
    static void countdown(std::shared_ptr<State> state, uint64_t generation, StepWait stepWait);
    static void sleepStep(int ms);

    std::shared_ptr<State> m_state;
    StepWait m_stepWait;
};

}  // namespace Mirth
