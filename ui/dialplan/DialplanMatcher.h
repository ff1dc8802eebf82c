// Runs one compiled route against the number dialled so far, and rewrites a finished number
// by the route's substitutions. A value object: every call starts from a cleared state.
#pragma once

#include "dialplan/Route.h"

#include <string>

class DialplanMatcher {
public:
    enum MatchResult { Error = 0, WholeNotMatch = 1, CurNotMatch = 2, CurMatch = 3 };

    // count is the keys taken so far by the repeating position being matched.
    static MatchResult matchItem(const Route &route, int position, char key, int &count);
    // False when number cannot be on the route; otherwise true with the four fields set.
    bool matchRoute(const Route &route, const std::string &number);
    static bool restIsOptional(const Route &route, int position);
    // Rewrites number; false (number unchanged) when the rewrite fails.
    static bool makeSub(const Route &route, std::string &number);
    static const char *matchResultText(int result);

    bool fulldialed = false;
    bool cant_dial_more = false;
    bool fullmatch = false;
    bool play_dialtone = false;
};
