// Compiles the parsed routes of a dial plan into Route records, in plan order (ids 0, 1 ...).
#pragma once

#include "dialplan/DialplanParser.h"
#include "dialplan/Route.h"

#include <list>
#include <string>

class DialplanFormater {
public:
    // routes newest first, as the parser hands them over. True when every route compiled;
    // on failure the list is empty and the reason is in the log.
    bool format(const std::list<ParsedRoute> &routes, const std::string &commonL, const std::string &commonS);
    std::list<Route> routes() const { return m_routes; }

private:
    enum Step { Success, Skip, Failure };

    bool compilePrefix(Route &route, const std::string &prefix);
    Step step(Route &route, const std::string &prefix, size_t &at, int &next);
    Step digitSet(Route &route, const std::string &prefix, size_t &at, int position);
    Step repeatCount(Route &route, const std::string &prefix, size_t &at, int next);
    bool directionParams(Route &route, const std::string &text);
    bool hostAndPort(Route &route, const std::string &text);

    bool m_inSub = false;
    int m_subCount = 0;
    std::list<Route> m_routes;
};
