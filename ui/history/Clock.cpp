// Clock with a test setting.
#include "history/Clock.h"

#include <mutex>

namespace {
std::mutex s_lock;  // guards s_testTime
QDateTime s_testTime;
}  // namespace

QDateTime Clock::currentDateTime()
{
    std::lock_guard<std::mutex> lock(s_lock);
    return s_testTime.isValid() ? s_testTime : QDateTime::currentDateTime();
}

void Clock::setTestTime(const QDateTime &now)
{
    std::lock_guard<std::mutex> lock(s_lock);
    s_testTime = now;
}
