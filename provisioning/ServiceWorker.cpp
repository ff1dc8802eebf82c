// The worker of one provisioning service: its schedule, looked at in 100 ms steps while
// something is due soon and otherwise asleep until the schedule or a wake-up needs it.
#include <algorithm>
#include <cmath>
#include <ctime>

#include "Autoprovision.h"
#include "Timetable.h"
#include "WorkerClock.h"
#include "service/Configuration.h"
#include "service/ServiceLog.h"

namespace Pellam {

namespace {
const char kLogSource[] = "Autoprovision";
const int kTickMs = 100;
// The longest sleep; starts, stops, pending updates and new settings wake the worker.
const int kIdleMs = 60000;

bool timetableTimeNow(const std::string &time, const std::tm &local)
{
    int hour = -1, minute = -1;
    return parseTimetableTime(time, hour, minute) && hour == local.tm_hour && minute == local.tm_min;
}
}  // namespace

void Autoprovision::serviceThread(Service service)
{
    const char *name = serviceName(service);
    const int mode = m_config->getMode(service);
    if (mode == 0) {
        int period = m_config->getPeriod(service);
        if (period > 0) {
            setUpdatePending(service, true);
            SLOG_INFO("[%s] Update has been started with period %d sec.", name, period);
        } else {
            SLOG_ERROR("[%s] Period can't be %d sec.", name, period);
            stopService(service);
        }
    } else if (mode == 1) {
        std::string day = m_config->getDay(service), time = m_config->getTime(service);
        if (!day.empty() && !time.empty()) {
            SLOG_INFO("[%s] Update has been started. Timetable every %s at %s", name, day.c_str(), time.c_str());
        } else {
            SLOG_ERROR("[%s] Timetable is wrong: %s at %s", name, day.c_str(), time.c_str());
            stopService(service);
        }
    }

    double periodBase = m_clock->monotonicSeconds();
    bool firedThisMinute = false;
    for (;;) {
        const uint64_t wakes = m_clock->wakes();
        const std::tm local = m_clock->localTime();
        const double monotonic = m_clock->monotonicSeconds();
        checkSchedule(service, monotonic, local, periodBase, firedThisMinute);
        bool waits = service == FIRMWARE && isUpdatePending(CONFIGURATION);
        if (isUpdatePending(service) && !waits) {
            periodBase = monotonic;
            if (service == NTP)
                updateTime();
            else
                updateByPriority(service);
            setUpdatePending(service, false);
            rebootIfCheckSync();
            SLOG_DEBUG("[%s] Update has finished", name);
        }
        if (m_config->getMode(service) == 1 && !timetableTimeNow(m_config->getTime(service), local))
            firedThisMinute = false;
        if (serviceState(service) != Running)
            break;
        m_clock->pauseUnlessWoken(waits ? kTickMs : nextLookMs(service, m_clock->monotonicSeconds(), periodBase, local),
                                  wakes);
    }
    setState(service, Stopped);
    SLOG_INFO("[%s] Update has been stopped", name);
}

// How long the worker may sleep before its schedule can be due: the rest of the period, or
// the start of the next minute for a timetable; a 100 ms step at the least.
int Autoprovision::nextLookMs(Service service, double monotonic, double periodBase, const std::tm &local)
{
    double ms = kIdleMs;
    const int mode = m_config->getMode(service);
    if (mode == 0 && m_config->getPeriod(service) > 0)
        ms = std::ceil((periodBase + m_config->getPeriod(service) - monotonic) * 1000);
    else if (mode == 1)
        ms = (60 - local.tm_sec) * 1000.0;
    return static_cast<int>(std::clamp(ms, static_cast<double>(kTickMs), static_cast<double>(kIdleMs)));
}

void Autoprovision::checkSchedule(Service service, double monotonic, const std::tm &local, double &periodBase,
                                  bool &firedThisMinute)
{
    if (serviceState(service) != Running)
        return;
    const char *name = serviceName(service);
    const int mode = m_config->getMode(service);
    if (mode == 0) {
        int period = m_config->getPeriod(service);
        // Already pending (Firmware waiting for Configuration): nothing to mark again.
        if (period > 0 && monotonic - periodBase >= period && !isUpdatePending(service)) {
            setUpdatePending(service, true);
            SLOG_INFO("[%s] Updating by period", name);
        }
    } else if (mode == 1) {
        if (!firedThisMinute && timetableDayMatches(m_config->getDay(service), local.tm_wday) &&
            timetableTimeNow(m_config->getTime(service), local)) {
            setUpdatePending(service, true);
            SLOG_INFO("[%s] Updating by timetable", name);
            firedThisMinute = true;
        }
    }
}

}  // namespace Pellam
