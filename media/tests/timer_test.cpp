// The restartable one-shot timer of the volume save.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "Timer.h"
#include "testing/Deadline.h"

using Mirth::Timer;

namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// What the callbacks saw: which one ran, when, and on which thread.
struct Record {
    std::mutex mutex;
    std::vector<int> ids;
    std::vector<long long> atMs;
    std::vector<std::thread::id> threads;
    Clock::time_point start = Clock::now();

    Timer::Callback callback(int id)
    {
        return [this, id] {
            std::lock_guard<std::mutex> lock(mutex);
            ids.push_back(id);
            atMs.push_back(msSince(start));
            threads.push_back(std::this_thread::get_id());
        };
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return ids.size();
    }
};

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TEST(MirthTimerTest, FiresOnceAboutOneStepAfterTheDelay)
{
    Timer timer;
    Record r;
    timer.setTimeout(r.callback(1), 300);
    EXPECT_TRUE(timer.isRunning());
    sleepMs(600);
    ASSERT_EQ(std::vector<int>{1}, r.ids);
    EXPECT_GE(r.atMs[0], 340);
    EXPECT_LE(r.atMs[0], 500);
    EXPECT_NE(std::this_thread::get_id(), r.threads[0]);
    EXPECT_FALSE(timer.isRunning());
}

TEST(MirthTimerTest, RestartRunsOnlyTheLastCallbackAfterTheLastDelay)
{
    Timer timer;
    Record r;
    timer.setTimeout(r.callback(1), 400);
    sleepMs(200);
    timer.setTimeout(r.callback(2), 400);
    sleepMs(800);
    ASSERT_EQ(std::vector<int>{2}, r.ids);
    EXPECT_GE(r.atMs[0], 595);  // 400 ms after the restart, plus up to one step
}

TEST(MirthTimerTest, FlushRunsThePendingCallbackNowOnTheCallerAndNeverAgain)
{
    Timer timer;
    Record r;
    timer.flush();  // nothing pending: nothing runs
    timer.setTimeout(r.callback(1), 300);
    sleepMs(100);
    timer.flush();
    ASSERT_EQ(std::vector<int>{1}, r.ids);
    EXPECT_EQ(std::this_thread::get_id(), r.threads[0]);
    EXPECT_FALSE(timer.isRunning());
    sleepMs(500);
    EXPECT_EQ(1u, r.count());
}

TEST(MirthTimerTest, FlushedCallbackMayStartTheTimerAgain)
{
    // The callback runs outside the timer's lock: calling back into the timer must not
    // deadlock, and the new countdown runs normally.
    Timer timer;
    Record r;
    timer.setTimeout([&] { timer.setTimeout(r.callback(2), 100); }, 1000);
    timer.flush();
    EXPECT_TRUE(timer.isRunning());
    sleepMs(400);
    EXPECT_EQ(std::vector<int>{2}, r.ids);
}

TEST(MirthTimerTest, RestartAfterFlushCountsOnce)
{
    Timer timer;
    Record r;
    timer.setTimeout(r.callback(1), 200);
    timer.flush();
    timer.setTimeout(r.callback(2), 200);
    sleepMs(600);
    EXPECT_EQ((std::vector<int>{1, 2}), r.ids);
}

TEST(MirthTimerTest, ConcurrentRestartsRunOneCallback)
{
    // The threads restart with a delay no scheduling stall reaches, so the countdown cannot end
    // between two bursts (each would rightly run its own callback); the last restart is short.
    Timer timer;
    Record r;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                timer.setTimeout(r.callback(t), 600000);
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(0u, r.count());
    timer.setTimeout(r.callback(8), 100);
    ASSERT_TRUE(phone_test::waitFor([&] { return r.count() > 0; }, 10000));
    sleepMs(300);
    EXPECT_EQ(std::vector<int>{8}, r.ids);
}

TEST(MirthTimerTest, DestroyedTimerDropsItsCallback)
{
    Record r;
    {
        Timer timer;
        timer.setTimeout(r.callback(1), 100);
    }
    sleepMs(400);
    EXPECT_EQ(0u, r.count());
}

}  // namespace
