// Weekly timetable matching.
#include "Timetable.h"

#include <cctype>
#include <cstdlib>

namespace Pellam {

namespace {
// Decides from text alone, without state, whether a weekday and a time fit a timetable. The names
// are indexed by tm_wday, so Sunday must stay first.
const char *const kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

bool readNumber(const std::string &text, int &value)
{
    const char *p = text.c_str();
    while (*p == ' ' || *p == '\t')
        ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return false;
    // atoi stops at the first non-digit: "30x" gives 30.
    value = std::atoi(p);
    return true;
}
}  // namespace

bool timetableDayMatches(const std::string &days, int weekday)
{
    if (weekday < 0 || weekday > 6)
        return false;
    size_t start = 0;
    for (;;) {
        size_t comma = days.find(',', start);
        // Compares the whole piece, blanks included: in "Mon, Tue" the second piece is " Tue" and
        // does not match.
        if (days.compare(start, comma == std::string::npos ? std::string::npos : comma - start,
                         kDayNames[weekday]) == 0)
            return true;
        if (comma == std::string::npos)
            return false;
        start = comma + 1;
    }
}

bool parseTimetableTime(const std::string &text, int &hour, int &minute)
{
    size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        return false;
    // hour may already be changed when the minute fails, so use both only on true.
    return readNumber(text.substr(0, colon), hour) && readNumber(text.substr(colon + 1), minute);
}

}  // namespace Pellam
