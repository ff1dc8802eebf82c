// Restartable one-shot delay on a detached countdown thread.
#include "Timer.h"

#include <chrono>
#include <thread>
#include <utility>

namespace Mirth {

Timer::Timer(StepWait stepWait) : m_state(std::make_shared<State>()), m_stepWait(std::move(stepWait)) {}

void Timer::sleepStep(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

Timer::~Timer()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    ++m_state->generation;
    m_state->running = false;
    m_state->callback = nullptr;
}

void Timer::setTimeout(Callback callback, int ms)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->remaining = ms;
    m_state->callback = std::move(callback);
    if (m_state->running)
        return;
    // Tested and set under the mutex, so two setTimeout calls never start two countdowns.
    m_state->running = true;
    uint64_t generation = ++m_state->generation;
    std::thread(countdown, m_state, generation, m_stepWait).detach();
}

void Timer::flush()
{
    Callback callback;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (!m_state->running)
            return;
        ++m_state->generation;
        m_state->running = false;
        m_state->remaining = 0;
        callback = std::move(m_state->callback);
        m_state->callback = nullptr;
    }
    // Outside the mutex: the callback may take its time (a configuration request) and may
    // itself start the timer again.
    if (callback)
        callback();
}

bool Timer::isRunning() const
{
    return m_state->running;
}

void Timer::countdown(std::shared_ptr<State> state, uint64_t generation, StepWait stepWait)
{
    for (;;) {
        stepWait(kStepMs);
        Callback callback;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            if (state->generation != generation)
                return;  // flushed or destroyed
            if (state->remaining >= 1) {
                state->remaining -= kStepMs;
                continue;
            }
            state->running = false;
            callback = std::move(state->callback);
            state->callback = nullptr;
        }
        if (callback)
            callback();
        return;
    }
}

}  // namespace Mirth
