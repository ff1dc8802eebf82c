// The dial-plan matcher. A repeat count belongs to one repeating position: it restarts when
// the walk reaches the next repeating position, so each position's bounds count its own keys.
#include "dialplan/DialplanMatcher.h"

#include "log/Log.h"

// Walks a number and the positions of a route side by side, left to right and without ever going
// back. matchItem() rules on one key at one position, and both walks act on its answer: take the
// key, offer it to the next position, or give up. matchRoute() stops when the number or the
// pattern ends and fills the flags that Dialplan reads; makeSub() goes on to the end of the
// pattern and builds the rewritten number.
static const char *kLogSource = "dialplan/DialplanMatcher";

namespace {

// The repeat count of the walk and the position it belongs to.
struct RepeatCount {
    int value = 0;
    int owner = -1;

    // The count to hand matchItem at position: restarted for a new repeating position.
    int &at(const Route &route, int position)
    {
        // With "X{2,3}[0-4]+" and "1123" the first position takes three keys and refuses the
        // fourth; the second then starts from 0 and counts one key, not four.
        if (Route::repeats(route.mod(position)) && owner != position) {
            owner = position;
            value = 0;
        }
        return value;
    }
    // Keys taken by position (0 for a repeating position that took none).
    int of(int position) const { return owner == position ? value : 0; }
};

bool isInsertion(const Route &route, int position)
{
    return route.mask(position) & Route::kInsertion;
}

// After a key was taken at position: whether the same position tries the next key.
bool staysAt(const Route &route, int position, int count, bool keysLeft)
{
    uint32_t mod = route.mod(position);
    // The comparison keeps the walk on a position that has just reached its maximum; the next key
    // overshoots it there and is passed on. After the last key the walk moves on, so the taker of
    // that key is at position - 1.
    return Route::repeats(mod) && static_cast<int>(Route::repeatMax(mod)) >= count && keysLeft;
}

}  // namespace

// CurMatch uses up the key, CurNotMatch offers the same key to the next position, and
// WholeNotMatch rules the route out. Only a repeating position changes count.
DialplanMatcher::MatchResult DialplanMatcher::matchItem(const Route &route, int position, char key, int &count)
{
    uint16_t mask = route.mask(position);
    uint32_t mod = route.mod(position);
    bool repeats = Route::repeats(mod);
    if (!repeats)
        ULOG_DEBUG("Check route %d <%s>: item %d, digit '%c' mask %x repeat off", route.id(),
                   route.regexStr().c_str(), position, key, mask);
    else
        ULOG_DEBUG("Check route %d <%s>: item %d, digit '%c' mask %x, repeat on ({%d, %d}) crt %d", route.id(),
                   route.regexStr().c_str(), position, key, mask, Route::repeatMin(mod), Route::repeatMax(mod),
                   count);
    int index = Route::keyIndex(key);
    if (index >= 0 && (mask & (1u << index))) {
        if (!repeats)
            return CurMatch;
        ++count;
        unsigned maximum = Route::repeatMax(mod);
        // With {1,2} a third fitting key raises count to 3 and is left for the next position.
        return maximum != Route::kUnbounded && static_cast<int>(maximum) < count ? CurNotMatch : CurMatch;
    }
    if ((mask & Route::kInsertion) || (repeats && count >= static_cast<int>(Route::repeatMin(mod))))
        return CurNotMatch;
    return WholeNotMatch;
}

// For "XX", "1" matches without being fully dialled, "12" sets fulldialed, cant_dial_more and
// fullmatch, and "123" fails because a key is left over.
bool DialplanMatcher::matchRoute(const Route &route, const std::string &number)
{
    fulldialed = cant_dial_more = fullmatch = play_dialtone = false;
    if (number.empty()) {
        ULOG_ERROR("no number got match");
        return false;
    }
    fullmatch = true;
    bool skip = true;
    RepeatCount count;
    int position = 0;
    size_t key = 0;
    bool dialtone = false;
    for (;;) {
        if (route.mask(position) == 0) {
            if (key < number.size())
                return false;
            fulldialed = true;
            ULOG_DEBUG("Check 'cant dial more' out of the cycle: item %d, crt %d %s", position, count.value,
                       route.regexStr().c_str());
            // The number is not empty and its last key moved the walk on, so position is at least
            // 1 here.
            uint32_t previous = route.mod(position - 1);
            int taken = count.of(position - 1);
            // "X{1,2}" can still grow after one key and is closed after two; a last position that
            // does not repeat is closed at once.
            if (!Route::repeats(previous) ||
                (Route::repeatMax(previous) != Route::kUnbounded && static_cast<int>(Route::repeatMax(previous)) == taken)) {
                cant_dial_more = true;
                fullmatch = true;
            } else {
                cant_dial_more = false;
                fullmatch = taken >= static_cast<int>(Route::repeatMin(previous));
            }
            play_dialtone = dialtone;
            return true;
        }
        if (key >= number.size()) {
            // The number ended before the pattern. It still counts as fully dialled when the
            // remaining positions may stay empty.
            fulldialed = restIsOptional(route, position);
            uint32_t previous = route.mod(position - 1);
            fullmatch = Route::repeats(previous) && count.of(position - 1) >= static_cast<int>(Route::repeatMin(previous));
            cant_dial_more = false;
            play_dialtone = dialtone;
            return true;
        }
        int &taken = count.at(route, position);
        MatchResult result = matchItem(route, position, number[key], taken);
        // Overwritten at each step, so the position tested last decides: with "9,XX" the tone is
        // wanted after "9" and no longer after "91".
        dialtone = route.mod(position) & Route::kModDialtone;
        switch (result) {
        case WholeNotMatch: return false;
        case CurMatch:
            ++key;
            skip = false;
            if (!staysAt(route, position, taken, key < number.size()))
                ++position;
            break;
        case CurNotMatch:
            if (!isInsertion(route, position)) {
                // Between two taken keys only one repeating position may be left this way, and
                // none before the first key; insertions do not count.
                if (skip)
                    return false;
                skip = true;
            }
            ++position;
            break;
        default: ULOG_ERROR("Match item returns %s", matchResultText(result)); return false;
        }
    }
}

// "X{0,2}" may stay empty, while "X+" needs a key. An empty rest counts as optional.
bool DialplanMatcher::restIsOptional(const Route &route, int position)
{
    for (; position < Route::kPositions && route.mask(position) != 0; ++position) {
        uint32_t mod = route.mod(position);
        bool optional = isInsertion(route, position) || (Route::repeats(mod) && Route::repeatMin(mod) == 0);
        if (!optional)
            return false;
    }
    return true;
}

// With "<12:34>X" the number "129" becomes "349": 1 and 2 are dropped, "34" is added at the end of
// the sub, and 9 is copied.
bool DialplanMatcher::makeSub(const Route &route, std::string &number)
{
    std::string output;
    bool skip = true;
    RepeatCount count;
    int position = 0;
    size_t key = 0;
    // The end of the number is a key that no position takes.
    const char kNoKey = '\0';
    while (route.mask(position) != 0) {
        // Positions after the last key are still visited, so a trailing insertion adds its text
        // and an unmet minimum is caught.
        char c = key < number.size() ? number[key] : kNoKey;
        int &taken = count.at(route, position);
        MatchResult result = matchItem(route, position, c, taken);
        uint32_t mod = route.mod(position);
        switch (result) {
        case WholeNotMatch: ULOG_ERROR("match fail"); return false;
        case CurMatch:
            if (!(mod & Route::kModSubstitute)) {
                ULOG_DEBUG("Insert %c(%d) into %d", c, c, static_cast<int>(output.size()));
                output.push_back(c);
            } else if (mod & Route::kModSubEnd) {
                const std::string &text = route.subValue(Route::subIndex(mod));
                ULOG_DEBUG("sub [%d] <%s> will be inserted", Route::subIndex(mod), text.c_str());
                output += text;
            }
            ++key;
            skip = false;
            if (!staysAt(route, position, taken, key < number.size()))
                ++position;
            break;
        case CurNotMatch:
            if (isInsertion(route, position)) {
                if (mod & Route::kModSubEnd) {
                    const std::string &text = route.subValue(Route::subIndex(mod));
                    ULOG_DEBUG("sub [%d] <%s> will be inserted", Route::subIndex(mod), text.c_str());
                    if (output.size() + text.size() > number.size()) {
                        ULOG_ERROR("sub [%d] <%s> is too big (%d > %d)", Route::subIndex(mod), text.c_str(),
                                   static_cast<int>(output.size() + text.size()), static_cast<int>(number.size()));
                        return false;
                    }
                    output += text;
                }
            } else {
                if (skip) {
                    ULOG_ERROR("Match fail");
                    return false;
                }
                skip = true;
            }
            ++position;
            break;
        default: ULOG_ERROR("Match item returns %s", matchResultText(result)); return false;
        }
    }
    // Assigned only after the whole walk has succeeded, so a false result leaves the number as it
    // was.
    number = output;
    return true;
}

const char *DialplanMatcher::matchResultText(int result)
{
    switch (result) {
    case Error: return "error";
    case WholeNotMatch: return "whole not match";
    case CurNotMatch: return "cur not match";
    case CurMatch: return "cur match";
    default: return "__undef";
    }
}
