// The restartable one-shot timer of the volume save, on a clock the test moves step by step.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Timer.h"
#include "testing/Deadline.h"

using Mirth::Timer;

namespace {

// A clock moved by hand: a countdown's step ends only when the test calls step(). Each
// countdown thread holds a copy of the wait, so the copies still alive tell how many
// countdowns run.
class StepClock {
public:
    Timer::StepWait wait() const
    {
        std::shared_ptr<Shared> shared = m_shared;
        return [shared](int) { shared->waitTick(); };
    }

    // Countdowns running: the copies of the wait beyond the clock's own and the timers'.
    int running() const { return static_cast<int>(m_shared.use_count()) - 1 - timers; }

    // Waits until every running countdown waits for the next tick.
    bool settle() const
    {
        return phone_test::waitFor(
            [this] {
                std::lock_guard<std::mutex> lock(m_shared->mutex);
                return m_shared->waitingAt[m_shared->tick] == running();
            },
            10000, 1);
    }

    // One step of 50 ms for every countdown; returns once each has handled it.
    bool step()
    {
        if (!settle())
            return false;
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            ++m_shared->tick;
        }
        m_shared->ticked.notify_all();
        return settle();
    }
    bool steps(int n)
    {
        for (int i = 0; i < n; ++i)
            if (!step())
                return false;
        return true;
    }

    int timers = 1;  // timers made with wait() and still alive

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable ticked;
        long tick = 0;
        std::map<long, int> waitingAt;  // countdowns waiting, by the tick they entered at

        void waitTick()
        {
            std::unique_lock<std::mutex> lock(mutex);
            const long entered = tick;
            ++waitingAt[entered];
            ticked.wait(lock, [&] { return tick > entered; });
            --waitingAt[entered];
        }
    };
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

// Which callbacks ran, in order, and on which thread.
struct Record {
    std::mutex mutex;
    std::vector<int> ids;
    std::vector<std::thread::id> threads;

    Timer::Callback callback(int id)
    {
        return [this, id] {
            std::lock_guard<std::mutex> lock(mutex);
            ids.push_back(id);
            threads.push_back(std::this_thread::get_id());
        };
    }
    std::vector<int> seen()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return ids;
    }
};

TEST(MirthTimerTest, FiresOnceOneStepAfterTheDelay)
{
    StepClock clock;
    Timer timer(clock.wait());
    Record r;
    timer.setTimeout(r.callback(1), 300);
    EXPECT_TRUE(timer.isRunning());
    ASSERT_TRUE(clock.steps(6));  // 300 ms
    EXPECT_TRUE(r.seen().empty());
    EXPECT_TRUE(timer.isRunning());
    ASSERT_TRUE(clock.step());
    ASSERT_EQ(std::vector<int>{1}, r.seen());
    EXPECT_NE(std::this_thread::get_id(), r.threads[0]);
    EXPECT_FALSE(timer.isRunning());
    EXPECT_EQ(0, clock.running());
}

TEST(MirthTimerTest, RestartRunsOnlyTheLastCallbackAfterTheLastDelay)
{
    StepClock clock;
    Timer timer(clock.wait());
    Record r;
    timer.setTimeout(r.callback(1), 400);
    ASSERT_TRUE(clock.steps(4));
    timer.setTimeout(r.callback(2), 400);
    EXPECT_EQ(1, clock.running()) << "the restart goes on with the same countdown";
    ASSERT_TRUE(clock.steps(8));  // 400 ms after the restart
    EXPECT_TRUE(r.seen().empty());
    ASSERT_TRUE(clock.step());
    EXPECT_EQ(std::vector<int>{2}, r.seen());
}

TEST(MirthTimerTest, FlushRunsThePendingCallbackNowOnTheCallerAndNeverAgain)
{
    StepClock clock;
    Timer timer(clock.wait());
    Record r;
    timer.flush();  // nothing pending: nothing runs
    timer.setTimeout(r.callback(1), 300);
    ASSERT_TRUE(clock.steps(2));
    timer.flush();
    ASSERT_EQ(std::vector<int>{1}, r.seen());
    EXPECT_EQ(std::this_thread::get_id(), r.threads[0]);
    EXPECT_FALSE(timer.isRunning());
    ASSERT_TRUE(clock.steps(8));
    EXPECT_EQ(std::vector<int>{1}, r.seen());
    EXPECT_EQ(0, clock.running()) << "the flushed countdown ended";
}

TEST(MirthTimerTest, FlushedCallbackMayStartTheTimerAgain)
{
    // The callback runs outside the timer's lock: calling back into the timer must not
    // deadlock, and the new countdown runs normally.
    StepClock clock;
    Timer timer(clock.wait());
    Record r;
    timer.setTimeout([&] { timer.setTimeout(r.callback(2), 100); }, 1000);
    timer.flush();
    EXPECT_TRUE(timer.isRunning());
    ASSERT_TRUE(clock.steps(2));
    EXPECT_TRUE(r.seen().empty());
    ASSERT_TRUE(clock.step());
    EXPECT_EQ(std::vector<int>{2}, r.seen());
    EXPECT_EQ(0, clock.running());
}

TEST(MirthTimerTest, RestartAfterFlushCountsOnce)
{
    StepClock clock;
    Timer timer(clock.wait());
    Record r;
    timer.setTimeout(r.callback(1), 200);
    timer.flush();
    timer.setTimeout(r.callback(2), 200);
    ASSERT_TRUE(clock.steps(4));
    EXPECT_EQ(std::vector<int>{1}, r.seen());
    ASSERT_TRUE(clock.step());
    EXPECT_EQ((std::vector<int>{1, 2}), r.seen());
    EXPECT_EQ(0, clock.running());
}

TEST(MirthTimerTest, ConcurrentRestartsRunOneCountdownAndOneCallback)
{
    StepClock clock;
    Timer timer(clock.wait());
    Record r;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                timer.setTimeout(r.callback(t), 100);
        });
    for (auto &t : threads)
        t.join();
    ASSERT_TRUE(clock.settle());
    EXPECT_EQ(1, clock.running());
    ASSERT_TRUE(clock.steps(3));
    EXPECT_EQ(1u, r.seen().size());
    ASSERT_TRUE(clock.steps(3));
    EXPECT_EQ(1u, r.seen().size());
    EXPECT_EQ(0, clock.running());
}

TEST(MirthTimerTest, DestroyedTimerDropsItsCallback)
{
    StepClock clock;
    Record r;
    {
        Timer timer(clock.wait());
        timer.setTimeout(r.callback(1), 100);
        ASSERT_TRUE(clock.settle());
    }
    clock.timers = 0;
    ASSERT_TRUE(clock.steps(4));
    EXPECT_TRUE(r.seen().empty());
    EXPECT_EQ(0, clock.running());
}

}  // namespace
