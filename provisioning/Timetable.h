// Matching of a weekly timetable: comma-separated weekdays and a time of day.
#pragma once

#include <string>

namespace Pellam {

// True when a comma-separated piece of days equals the weekday's name exactly ("Sun" is 0).
bool timetableDayMatches(const std::string &days, int weekday);

// Reads "HH:MM" (split at the last colon, each part a decimal number with leading blanks and
// trailing non-digits ignored); false when either part is no number.
bool parseTimetableTime(const std::string &text, int &hour, int &minute);

}  // namespace Pellam
