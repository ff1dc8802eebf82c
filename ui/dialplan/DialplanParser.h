// The dial plan's outer syntax: cuts a plan text into routes (raw pattern, host, timers,
// direction parameters, forbidden mark) and the two plan-wide timers. Characters and lengths
// only; the patterns are compiled by DialplanFormater. One parser per plan text.
#pragma once

#include "dialplan/BoundedText.h"

#include <functional>
#include <list>
#include <map>
#include <string>

struct ParsedRoute {
    BoundedText prefix{51};
    BoundedText host{255};
    BoundedText L{5};
    BoundedText S{5};
    BoundedText directionParams{1024};
    bool forbidden = false;
};

class DialplanParser {
public:
    enum ParsingProcessResult { End = 0, Process = 1, Consumed = 2, Error = 3 };
    enum State { Start = 0, LongTimer, ShortTimer, Prefix, DirectionParams, Host, AfterHost, NewRoute };

    DialplanParser();
    virtual ~DialplanParser() = default;

    // True when the whole text was accepted; the failure's reason goes to the log.
    bool parse(const std::string &text);
    // The plan-wide timer texts ("5" each when the plan names none).
    std::string commonLongTimer() const { return m_commonL.text(); }
    std::string commonShortTimer() const { return m_commonS.text(); }
    // Newest first: the route written last in the plan comes first.
    std::list<ParsedRoute> routes() const { return m_routes; }
    int routeCount() const { return m_routeCount; }

    static bool isPatternChar(char c);
    static bool isHostChar(char c);

private:
    ParsingProcessResult prefilter(char c);
    ParsingProcessResult timerDigit(char c, BoundedText &common, BoundedText ParsedRoute::*field);
    ParsingProcessResult start(char c);
    ParsingProcessResult longTimer(char c);
    ParsingProcessResult shortTimer(char c);
    bool routeSwitch(char c, bool endIsInfo);
    ParsingProcessResult prefix(char c);
    ParsingProcessResult directionParams(char c);
    ParsingProcessResult host(char c);
    ParsingProcessResult afterHost(char c);
    ParsingProcessResult newRoute(char c);

    std::map<int, std::function<ParsingProcessResult(char)>> m_handlers;
    BoundedText m_commonL{5};
    BoundedText m_commonS{5};
    std::list<ParsedRoute> m_routes;
    int m_routeCount = 0;
    int m_state = Start;
    bool m_planWide = false;
};
