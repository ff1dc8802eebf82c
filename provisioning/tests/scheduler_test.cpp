// The provisioning engine in-process: workers on a fake clock that only they advance, the
// update routines replaced by a recorder, settings applied from configuration messages.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <phone/cloak.h>
#include <phone/config_text.h>

#include "Autoprovision.h"
#include "ProvisioningFixture.h"
#include "WorkerClock.h"
#include "service/Configuration.h"
#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"

using namespace Pellam;
using namespace phone_test;
using pellam_test::monitoringSql;
using pellam_test::takeRecorded;

namespace {

// Monday 5 January 2026, 00:00:00 UTC.
const std::time_t kMonday = 1767571200;

// Wall and monotonic time move only when a worker pauses, by step seconds per tick; at the
// end of the scenario the clock stops the workers.
class FakeClock : public WorkerClock {
public:
    explicit FakeClock(double step) : m_step(step) {}

    // Taken under the lock because any worker's pause may be moving the time while the update hook
    // or the test reads it.
    double monotonicSeconds() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_elapsed;
    }
    std::tm localTime() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The cast drops fractions of a second. Elapsed 0 is Monday 00:00:00, so 29100 gives
        // Monday 08:05:00 and 86400 more gives the same time on Tuesday.
        std::time_t now = kMonday + static_cast<std::time_t>(m_elapsed);
        std::tm out{};
        gmtime_r(&now, &out);
        return out;
    }
    // The requested length is ignored: each call moves time by one step and returns without
    // sleeping. Elapsed time is therefore the number of pauses times the step, whichever workers
    // made them.
    void pause(int) override
    {
        std::function<void(double)> onTick;
        double now;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_elapsed += m_step;
            ++m_ticks;
            now = m_elapsed;
            // The callback is copied under the lock but called after its release. It may call back
            // into this clock, and m_lock is not recursive, so calling it inside the block could
            // deadlock.
            onTick = m_onTick;
        }
        if (onTick)
            onTick(now);
    }
    // Runs on the worker at every tick with the time reached.
    void setOnTick(std::function<void(double)> f)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_onTick = std::move(f);
    }
    long ticks()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_ticks;
    }

private:
    std::mutex m_lock;
    double m_step;
    double m_elapsed = 0;
    long m_ticks = 0;
    std::function<void(double)> m_onTick;
};

// One call of the update hook, with the first server entry it was given. Null settings are
// recorded as empty strings.
struct Update {
    Autoprovision::Service service;
    double at;  // fake seconds since the scenario began
    std::string url;
    std::string passwd;
};

class PellamSchedulerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pellam_test::prepareRunRoot();
        m_engine = Autoprovision::getInstance();
        m_engine->setClock(&m_clock);
        // Runs on whichever thread performs the update. It holds the fixture's lock while it takes
        // the clock's lock; the clock releases its own lock before it calls out, so the two are
        // not taken in the opposite order.
        m_engine->setUpdateHook([this](Autoprovision::Service s, const ServiceSettings *settings) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_updates.push_back({s, m_now->monotonicSeconds(), settings ? settings->url[0].value : "",
                                 settings ? settings->passwd[0].value : ""});
            // The engine takes this as the outcome of the update. False makes it go on to the next
            // source, which the priority test uses to see the whole sequence of attempts.
            return m_hookResult;
        });
        apply("config.System.Autoprovision.Common Priority Config\n");
    }
    void TearDown() override
    {
        // The order matters: ask every worker to stop, drop the tick callback, wait for the stop,
        // and only then remove the hook. The hook captures this fixture, so no worker may still be
        // able to call it when the fixture goes.
        for (int s = 0; s < Autoprovision::kServiceCount; ++s)
            m_engine->stopService(static_cast<Autoprovision::Service>(s));
        m_clock.setOnTick(nullptr);
        EXPECT_TRUE(allStopped());
        m_engine->setUpdateHook(nullptr);
    }

    // Applies a configuration message in tree-file form, as the daemon would send it.
    static void apply(const std::string &text)
    {
        config_object *object = create_config_object(0);
        std::vector<uint8_t> payload = config_text_to_payload(6, text);
        // A failed ASSERT returns from this helper only. The calling test carries on, so its later
        // checks may fail as a consequence.
        ASSERT_FALSE(payload.empty()) << text;
        ASSERT_EQ(0, object->load(object, payload.data(), static_cast<uint32_t>(payload.size())));
        object->postLoad(object);
        Configuration::getInstance()->applyConfig(object);
        Configuration::freeConfigObject(object);
    }

    static std::string encrypted(const char *secret)
    {
        // The text is encrypted in place, so buf must hold the plain secret with its terminator
        // and also the longer result. EXPECT is used because ASSERT cannot return from a function
        // that gives a value.
        char buf[256];
        std::strcpy(buf, secret);
        EXPECT_EQ(0, encryptConfigurationParameter(0, buf, sizeof(buf)));
        return buf;
    }

    // Stops the workers once the fake clock has reached seconds.
    void stopAt(double seconds)
    {
        // Replaces any earlier tick callback. The limit is an absolute clock reading and acts at
        // the first tick that reaches it: with 10 s steps from 0, stopAt(25) stops at 30. A test
        // that runs a second scenario on the same clock must add the current time.
        m_clock.setOnTick([this, seconds](double now) {
            if (now >= seconds)
                for (int s = 0; s < Autoprovision::kServiceCount; ++s)
                    m_engine->stopService(static_cast<Autoprovision::Service>(s));
        });
    }

    bool allStopped(int timeoutMs = 20000)
    {
        // Polls in real time, not on the fake clock. Every service must report Stopped, including
        // those the test never started.
        return waitFor(
            [&] {
                for (int s = 0; s < Autoprovision::kServiceCount; ++s)
                    if (m_engine->serviceState(static_cast<Autoprovision::Service>(s)) != Autoprovision::Stopped)
                        return false;
                return true;
            },
            timeoutMs);
    }

    std::vector<Update> updates()
    {
        // Returns a copy, so callers can walk the list while workers go on recording.
        std::lock_guard<std::mutex> lock(m_lock);
        return m_updates;
    }
    std::vector<double> times(Autoprovision::Service s)
    {
        std::vector<double> out;
        for (const Update &u : updates())
            if (u.service == s)
                out.push_back(u.at);
        return out;
    }

    // Ten seconds per tick, so the times recorded on this clock are multiples of 10. Doubles hold
    // such sums exactly, and the tests can compare them with ==.
    FakeClock m_clock{10};
    FakeClock *m_now = &m_clock;  // the clock the engine runs on
    Autoprovision *m_engine = nullptr;
    // Guards m_updates between the workers' hook and the test thread.
    std::mutex m_lock;
    std::vector<Update> m_updates;
    bool m_hookResult = true;
};

const char kConfigNode[] = "config.System.Autoprovision.Config.Common";

TEST_F(PellamSchedulerTest, PeriodCountsFromTheStartOfThePreviousUpdate)
{
    // Set before the configuration is applied, because the worker may tick as soon as it is
    // enabled. 10805 lies between two ticks: the update due at 10800 still runs, and the tick to
    // 10810 stops the worker.
    stopAt(3 * 3600 + 5);
    apply(std::string(kConfigNode) + " Mode Periodic\n" + kConfigNode + " Period 3600\n" + kConfigNode +
          " Enable true\n");
    ASSERT_TRUE(allStopped());
    EXPECT_EQ((std::vector<double>{0, 3600, 7200, 10800}), times(Autoprovision::CONFIGURATION));
}

TEST_F(PellamSchedulerTest, StartingARunningServiceUpdatesAtOnceOnlyInPeriodicMode)
{
    for (const char *mode : {"Periodic", "Timetable"}) {
        SCOPED_TRACE(mode);
        // Cleared without the lock, so no worker may be running at this point.
        m_updates.clear();
        bool restarted = false;
        // At 1000 s the main thread would apply the service's section again.
        m_clock.setOnTick([&](double now) {
            if (now >= 1000 && !restarted) {
                // The callback runs at each tick from 1000 on; the flag keeps the second start to
                // a single one. It is a local captured by reference, so the worker must have
                // stopped before this pass ends.
                restarted = true;
                m_engine->startService(Autoprovision::CONFIGURATION);
            }
            if (now >= 6000)
                m_engine->stopService(Autoprovision::CONFIGURATION);
        });
        // Sunday 23:59 is 604740 s after the clock's Monday, far beyond the stop at 6000, so an
        // update in Timetable mode could only come from the start itself.
        apply(std::string(kConfigNode) + " Mode " + mode + "\n" + kConfigNode + " Period 3600\n" + kConfigNode +
              " Day Sun\n" + kConfigNode + " Time 23:59\n" + kConfigNode + " Enable true\n");
        ASSERT_TRUE(allStopped());
        // The second start updates at 1000 and begins a new period: the next update is at 1000 +
        // 3600 = 4600, not 3600, and the one after, at 8200, lies past the stop.
        if (std::string(mode) == "Periodic")
            EXPECT_EQ((std::vector<double>{0, 1000, 4600}), times(Autoprovision::CONFIGURATION));
        else
            EXPECT_TRUE(times(Autoprovision::CONFIGURATION).empty());
        apply(std::string(kConfigNode) + " Enable false\n");
    }
}

TEST_F(PellamSchedulerTest, TimetableFiresOnceInTheMinuteOfEachListedDay)
{
    // at805 is 28800 + 300 = 29100, so Friday's entry is 4 * 86400 + 29100 = 374700.
    const double day = 24 * 3600, at805 = 8 * 3600 + 5 * 60;
    struct Case {
        const char *days;
        std::vector<double> expected;
    } const cases[] = {
        {"Mon,Fri", {at805, 4 * day + at805}},
        {"Mon, Fri", {at805}},  // " Fri" names no day
        {"Tue", {day + at805}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.days);
        m_updates.clear();
        // A fresh clock puts each case back at Monday midnight. With 20 s steps the worker sees
        // 08:05 three times, at 29100, 29120 and 29140, so a single recorded update shows that it
        // fires once per minute matched.
        FakeClock weekClock(20);
        m_engine->setClock(&weekClock);
        // Must follow the engine's clock, since the hook takes the recorded times from m_now.
        m_now = &weekClock;
        weekClock.setOnTick([&](double now) {
            if (now >= 7 * day)
                m_engine->stopService(Autoprovision::CONFIGURATION);
        });
        apply(std::string(kConfigNode) + " Mode Timetable\n" + kConfigNode + " Day " + c.days + "\n" + kConfigNode +
              " Time 8:05\n" + kConfigNode + " Enable true\n");
        // A week is 604800 / 20 = 30240 ticks, hence the longer timeout.
        ASSERT_TRUE(allStopped(60000));
        std::vector<double> got;
        // Rounds down to the minute, so any of its three ticks is accepted: 29120 - 20 = 29100.
        for (const Update &u : updates())
            got.push_back(u.at - static_cast<int>(u.at) % 60);  // the minute it fired in
        EXPECT_EQ(c.expected, got);
        apply(std::string(kConfigNode) + " Enable false\n");
        // The engine and m_now hold plain pointers to weekClock, so both go back to the fixture's
        // clock before it leaves scope.
        m_engine->setClock(&m_clock);
        m_now = &m_clock;
    }
}

TEST_F(PellamSchedulerTest, WrongScheduleStopsTheWorker)
{
    // A period of zero, a negative period, a timetable without a time and one without a day. No
    // tick callback is set here, so nothing in the test asks the worker to stop.
    const std::string cases[] = {
        std::string(kConfigNode) + " Mode Periodic\n" + kConfigNode + " Period 0\n",
        std::string(kConfigNode) + " Mode Periodic\n" + kConfigNode + " Period -5\n",
        std::string(kConfigNode) + " Mode Timetable\n" + kConfigNode + " Day Mon\n" + kConfigNode + " Time\n",
        std::string(kConfigNode) + " Mode Timetable\n" + kConfigNode + " Day\n" + kConfigNode + " Time 8:00\n",
    };
    for (const auto &text : cases) {
        SCOPED_TRACE(text);
        apply(text + kConfigNode + " Enable true\n");
        EXPECT_TRUE(allStopped());
        EXPECT_TRUE(updates().empty());
        apply(std::string(kConfigNode) + " Enable false\n");
    }
}

TEST_F(PellamSchedulerTest, FirmwareWaitsWhileConfigurationIsPending)
{
    // Set before firmware is enabled, so its worker has no moment in which it could update first.
    m_engine->setUpdatePending(Autoprovision::CONFIGURATION, true);
    apply("config.System.Autoprovision.Firmware.Common Mode Periodic\n"
          "config.System.Autoprovision.Firmware.Common Period 3600\n"
          "config.System.Autoprovision.Firmware.Common Enable true\n");
    // Fifty pauses are 500 fake seconds in which the first update was already due; an empty list
    // after them shows that the worker is holding back, not that it has yet to run.
    ASSERT_TRUE(waitFor([&] { return m_clock.ticks() >= 50; }, 10000));
    EXPECT_TRUE(updates().empty());
    EXPECT_TRUE(m_engine->isUpdatePending(Autoprovision::FIRMWARE));
    m_engine->setUpdatePending(Autoprovision::CONFIGURATION, false);
    ASSERT_TRUE(waitFor([&] { return !updates().empty(); }, 10000));
    // No stop is set, so more firmware updates may already have been recorded; only the first is
    // checked.
    EXPECT_EQ(Autoprovision::FIRMWARE, updates()[0].service);
    apply("config.System.Autoprovision.Firmware.Common Enable false\n");
}

TEST_F(PellamSchedulerTest, CheckSyncRebootsAfterAnUpdateWhenNothingIsPending)
{
    // Reading a record also empties it, so this discards whatever was left from before.
    takeRecorded("reboot");
    // Arms the reboot that follows a finished update. It holds for one reboot, as the last part of
    // the test shows.
    m_engine->requestUpdate();
    m_engine->setUpdatePending(Autoprovision::REMOTEBOOK, true);  // still pending: no reboot yet
    stopAt(25);
    apply(std::string(kConfigNode) + " Mode Periodic\n" + kConfigNode + " Period 3600\n" + kConfigNode +
          " Enable true\n");
    ASSERT_TRUE(allStopped());
    // The update runs at 0 and the worker stops at 30, well before the next period, so exactly one
    // is recorded.
    EXPECT_EQ(1u, updates().size());
    EXPECT_EQ("", takeRecorded("reboot"));

    m_engine->setUpdatePending(Autoprovision::REMOTEBOOK, false);
    m_clock.setOnTick(nullptr);
    // The clock keeps its time between the parts, so the limit is counted from now.
    stopAt(m_clock.monotonicSeconds() + 25);
    apply(std::string(kConfigNode) + " Enable true\n");
    ASSERT_TRUE(allStopped());
    // The whole record is compared, so a second reboot would fail the test too.
    EXPECT_EQ("[]\n", takeRecorded("reboot"));
    // Disarmed: the next update does not reboot again.
    stopAt(m_clock.monotonicSeconds() + 25);
    apply(std::string(kConfigNode) + " Enable true\n");
    ASSERT_TRUE(allStopped());
    EXPECT_EQ("", takeRecorded("reboot"));
    apply(std::string(kConfigNode) + " Enable false\n");
}

TEST_F(PellamSchedulerTest, PriorityChoosesConfiguredOrDhcpServersFirst)
{
    // DHCP option 66 names the TFTP server. The engine builds the URL in dhcpConfig from it.
    monitoringSql("DELETE FROM DHCPOptions; INSERT INTO DHCPOptions (optId, Value) VALUES (66, '10.0.0.5');");
    const std::string good = encrypted("s3cret"), bad = "not-a-cipher-text";
    const std::string dhcpConfig = "tftp://10.0.0.5/020000000001.cfg";
    struct Case {
        const char *label, *priority;
        Autoprovision::Service service;
        std::string passwd;
        bool result;  // of every update
        std::vector<std::pair<std::string, std::string>> calls;  // url, password seen
    } const cases[] = {
        {"Config succeeds", "Config", Autoprovision::CONFIGURATION, good, true, {{"http://cfg.example/a.cfg", "s3cret"}}},
        {"Config falls back to DHCP", "Config", Autoprovision::CONFIGURATION, good, false,
         {{"http://cfg.example/a.cfg", "s3cret"}, {dhcpConfig, "s3cret"}}},
        {"DHCP succeeds", "DHCP", Autoprovision::CONFIGURATION, good, true, {{dhcpConfig, ""}}},
        {"DHCP falls back to Config", "DHCP", Autoprovision::CONFIGURATION, good, false,
         {{dhcpConfig, ""}, {"http://cfg.example/a.cfg", "s3cret"}}},
        {"Certificate: no DHCP", "Config", Autoprovision::CERTIFICATE, good, false, {{"", "s3cret"}}},
        {"Certificate: no DHCP either way", "DHCP", Autoprovision::CERTIFICATE, good, false, {{"", "s3cret"}}},
        {"undecryptable, Config", "Config", Autoprovision::CONFIGURATION, bad, false, {{dhcpConfig, ""}}},
        {"undecryptable, DHCP", "DHCP", Autoprovision::CONFIGURATION, bad, false, {{dhcpConfig, ""}}},
        {"unknown priority", "Both", Autoprovision::CONFIGURATION, good, true, {}},
    };
    // With a failing hook each row shows the full order of attempts. The configured password goes
    // along to the DHCP server only when Config comes first, a password that cannot be decrypted
    // rules out the configured server, and certificates have no DHCP source.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        apply(std::string("config.System.Autoprovision.Common Priority ") + c.priority + "\n" +
              "config.System.Autoprovision.Config.Server1 URL http://cfg.example/a.cfg\n"
              "config.System.Autoprovision.Config.Server1 Password " + c.passwd + "\n"
              "config.System.Autoprovision.Certificate Password " + c.passwd + "\n");
        m_updates.clear();
        m_hookResult = c.result;
        // Called directly on the test thread without a worker, so the attempts are complete when
        // it returns.
        m_engine->updateByPriority(c.service);
        std::vector<std::pair<std::string, std::string>> got;
        for (const Update &u : updates())
            got.emplace_back(u.url, u.passwd);
        EXPECT_EQ(c.calls, got);
    }
}

TEST_F(PellamSchedulerTest, TextsKeep255CharactersAndServerEntriesTheirOwnValues)
{
    // The two sides of the limit: 255 characters stay whole, and the 256th is dropped.
    const std::string kept(255, 'a'), cut(256, 'b');
    apply("config.System.Autoprovision.Config.Server1 URL " + kept + "\n"
          "config.System.Autoprovision.Config.Server2 URL " + cut + "\n"
          "config.System.Autoprovision.Config.Server3 URL three\n");
    // This message names Server3 alone. The other two must keep their URLs, and the count must
    // stay 3 because an entry is changed, not added.
    apply("config.System.Autoprovision.Config.Server3 URL changed\n");
    ServiceSettings block{};
    ASSERT_TRUE(Configuration::getInstance()->copyServiceSettings(Autoprovision::CONFIGURATION, block));
    EXPECT_EQ(kept, block.url[0].value);
    EXPECT_EQ(cut.substr(0, 255), block.url[1].value);
    EXPECT_STREQ("changed", block.url[2].value);
    EXPECT_EQ(3, block.serverCount);
}

// The real clock's long pause ends at a wake-up, also one that came between the look at
// the schedule and the pause (the worker then sleeps through nothing).
TEST(PellamWorkerClock, WakeEndsALongPauseEvenOneAboutToBegin)
{
    WorkerClock &clock = WorkerClock::system();
    const uint64_t seen = clock.wakes();
    // The wake may come before or during this pause, and both must end it. The pause lasts ten
    // minutes and the wait one, so a lost wake shows as a timeout; the future's destructor then
    // still blocks until the pause is over.
    auto pause = std::async(std::launch::async, [&] { clock.pauseUnlessWoken(600000, seen); });
    clock.wake();
    EXPECT_EQ(std::future_status::ready, pause.wait_for(std::chrono::seconds(60)));

    const uint64_t before = clock.wakes();
    // Here the wake certainly comes first. The pause has to notice that the count has moved on
    // from before and return at once.
    clock.wake();
    auto late = std::async(std::launch::async, [&] { clock.pauseUnlessWoken(600000, before); });
    EXPECT_EQ(std::future_status::ready, late.wait_for(std::chrono::seconds(60)));
}

}  // namespace
