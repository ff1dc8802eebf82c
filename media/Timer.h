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
    static constexpr int kStepMs = 50;

    Timer();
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
    static void countdown(std::shared_ptr<State> state, uint64_t generation);

    std::shared_ptr<State> m_state;
};

}  // namespace Mirth
