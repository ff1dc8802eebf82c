// The current date and time as the history lists see it; tests set a fixed "now".
#pragma once

#include <QDateTime>

class Clock {
public:
    // The local date and time, or the one a test has set.
    static QDateTime currentDateTime();
    // Tests only: a null date-time goes back to the system clock.
    static void setTestTime(const QDateTime &now);
};
