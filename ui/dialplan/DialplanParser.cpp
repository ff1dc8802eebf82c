// The dial-plan parser: an upper-casing pre-filter in front of one handler per state.
#include "dialplan/DialplanParser.h"

#include "log/Log.h"

#include <cctype>
#include <cstring>

// Turns a plan text into a list of routes and two timer texts by feeding it one character at a
// time to a state machine. parse() upper-cases each character, lets prefilter() swallow white
// space and plan-wide separators, and gives the rest to the handler of m_state, which stores it or
// moves the state on. The handlers share m_routes, whose front is the route being filled, and
// m_planWide, which says whether timer digits belong to the plan or to that route.
static const char *kLogSource = "dialplan/DialplanParser";

using Result = DialplanParser::ParsingProcessResult;

DialplanParser::DialplanParser()
{
    // Each state needs an entry: parse() looks handlers up with operator[], which would create an
    // empty function for a missing state, and calling that throws. The lambdas hold this, so they
    // stay bound to the object that built them.
    m_handlers[Start] = [this](char c) { return start(c); };
    m_handlers[LongTimer] = [this](char c) { return longTimer(c); };
    m_handlers[ShortTimer] = [this](char c) { return shortTimer(c); };
    m_handlers[Prefix] = [this](char c) { return prefix(c); };
    m_handlers[DirectionParams] = [this](char c) { return directionParams(c); };
    m_handlers[Host] = [this](char c) { return host(c); };
    m_handlers[AfterHost] = [this](char c) { return afterHost(c); };
    m_handlers[NewRoute] = [this](char c) { return newRoute(c); };
}

bool DialplanParser::isPatternChar(char c)
{
    // strchr also finds the terminating null of its string, so '\0' has to be ruled out first.
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'D') || (c != '\0' && std::strchr("#*+,-.:<>X[]{}", c));
}

bool DialplanParser::isHostChar(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("{}:,-.", c));
}

// With "L:10,S:4,(1XX|2X)" the common timers become "10" and "4", and the routes are "2X" then
// "1XX", with a count of 2. A false return leaves the routes cut so far in the list.
bool DialplanParser::parse(const std::string &text)
{
    m_routes.clear();
    m_routeCount = 0;
    m_commonL.clear();
    m_commonS.clear();
    m_state = Start;
    m_planWide = false;
    for (char raw : text) {
        // The cast keeps bytes above 127 from reaching toupper as negative values, which is
        // undefined.
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(raw)));
        if (prefilter(c) == Consumed)
            continue;
        if (m_handlers[m_state](c) == Error)
            return false;
    }
    // Filled in after the loop so that digits from the text don't append to a default. An empty
    // text therefore succeeds with no routes and "5" for both timers.
    if (m_commonL.empty())
        m_commonL.assign("5");
    if (m_commonS.empty())
        m_commonS.assign("5");
    return true;
}

Result DialplanParser::prefilter(char c)
{
    // A line break leaves the state alone, unlike other white space, so a timer or host may run on
    // over it.
    if (c == '\n')
        return Consumed;
    if (std::isspace(static_cast<unsigned char>(c))) {
        // White space ends a timer: a plan-wide one returns to Start to look for more timers or
        // the '(', a route's own one returns to its pattern.
        if (m_state == LongTimer || m_state == ShortTimer)
            m_state = m_planWide ? Start : Prefix;
        else if (m_state == Host)
            m_state = AfterHost;
        ULOG_DEBUG("State end = %d", m_state);
        return Consumed;
    }
    if ((m_state == LongTimer || m_state == ShortTimer) && m_planWide) {
        if (c == ',') {
            m_state = Start;
            return Consumed;
        }
        if (c == ':')
            return Consumed;
    }
    return Process;
}

// The member pointer lets both timer states share this code: the caller names L or S, and
// m_planWide picks the plan's text or the front route's.
Result DialplanParser::timerDigit(char c, BoundedText &common, BoundedText ParsedRoute::*field)
{
    BoundedText *target = &common;
    if (!m_planWide) {
        // front() on an empty list is undefined, so a route's timer digit without a route fails
        // the parse.
        if (m_routes.empty())
            return Error;
        target = &(m_routes.front().*field);
    }
    if (!target->append(c)) {
        ULOG_ERROR("timer str too long!");
        return Error;
    }
    return Consumed;
}

// Characters other than these openers are skipped without an error, so separators between
// plan-wide timers do no harm.
Result DialplanParser::start(char c)
{
    if (c == '(') {
        m_state = NewRoute;
        m_planWide = false;
    } else if (c == 'L' || c == 'T') {
        m_state = LongTimer;
        m_planWide = true;
    } else if (c == 'S') {
        m_state = ShortTimer;
        m_planWide = true;
    }
    return Consumed;
}

Result DialplanParser::longTimer(char c)
{
    if (c >= '0' && c <= '9')
        return timerDigit(c, m_commonL, &ParsedRoute::L);
    // The other timer's letter switches directly, so "L10S4" needs no separator; m_planWide is
    // kept and both go to the same owner.
    if (c == 'S') {
        m_state = ShortTimer;
    } else if (c == '|') {
        m_state = NewRoute;
    } else if (c == '(') {
        m_state = NewRoute;
        // The bracket opens the route list, so timers from here on belong to routes.
        m_planWide = false;
    }
    return Consumed;
}

Result DialplanParser::shortTimer(char c)
{
    if (c >= '0' && c <= '9')
        return timerDigit(c, m_commonS, &ParsedRoute::S);
    if (c == 'L' || c == 'T') {
        m_state = LongTimer;
    } else if (c == '|') {
        m_state = NewRoute;
    } else if (c == '(') {
        m_state = NewRoute;
        m_planWide = false;
    }
    return Consumed;
}

// The characters that act alike inside a route (prefix, host, after the host); false for
// any other character.
bool DialplanParser::routeSwitch(char c, bool endIsInfo)
{
    switch (c) {
    case '!': m_routes.front().forbidden = true; return true;
    case '(': m_state = DirectionParams; return true;
    case ')':
        if (endIsInfo)
            ULOG_INFO("End parsing");
        else
            ULOG_DEBUG("End parsing");
        return true;
    case 'L':
    case 'T': m_state = LongTimer; return true;
    case 'S': m_state = ShortTimer; return true;
    case '|': m_state = NewRoute; return true;
    default: return false;
    }
}

Result DialplanParser::prefix(char c)
{
    if (c == '@') {
        m_state = Host;
        return Consumed;
    }
    // Has to come before the pattern check, because none of the characters it handles is a pattern
    // character and each would be refused as an error.
    if (routeSwitch(c, false))
        return Consumed;
    if (!isPatternChar(c)) {
        ULOG_ERROR("Error char %c in prefix!", c);
        return Error;
    }
    if (!m_routes.front().prefix.append(c)) {
        ULOG_ERROR("prefix str too long!");
        return Error;
    }
    return Consumed;
}

Result DialplanParser::directionParams(char c)
{
    // The first ')' closes the parameters, so they can't contain one. Reading resumes in Prefix
    // even when the '(' came after a host.
    if (c == ')') {
        m_state = Prefix;
    } else if (!m_routes.front().directionParams.append(c)) {
        ULOG_ERROR("Direction params str is too long!");
        return Error;
    }
    return Consumed;
}

Result DialplanParser::host(char c)
{
    if (c == '@' || routeSwitch(c, false))
        return Consumed;
    if (!isHostChar(c)) {
        ULOG_ERROR("Error char %c in host!", c);
        return Error;
    }
    if (!m_routes.front().host.append(c)) {
        ULOG_ERROR("Host str too long!");
        return Error;
    }
    return Consumed;
}

Result DialplanParser::afterHost(char c)
{
    // The result is dropped on purpose: characters that routeSwitch() doesn't know are skipped
    // here, not refused.
    routeSwitch(c, true);
    return Consumed;
}

Result DialplanParser::newRoute(char c)
{
    if (c == ')') {
        ULOG_INFO("End parsing");
        return Consumed;
    }
    // A route is created at its first meaningful character, not at the '|', so "1||2" gives two
    // routes and no empty one between them.
    bool opens = c == '!' || c == '(' || c == 'L' || c == 'S' || c == 'T' || isPatternChar(c);
    if (!opens)
        return Consumed;
    // Adding at the front makes this the route that the other handlers reach through front().
    m_routes.emplace_front();
    ++m_routeCount;
    ParsedRoute &route = m_routes.front();
    switch (c) {
    case '!':
        route.forbidden = true;
        m_state = Prefix;
        break;
    case '(': m_state = DirectionParams; break;
    case 'L':
    case 'T': m_state = LongTimer; break;
    case 'S': m_state = ShortTimer; break;
    default:
        // The opening character is already part of the pattern and must be stored here, since
        // prefix() sees just the characters after it.
        if (!route.prefix.append(c)) {
            ULOG_ERROR("Prefix str too long!");
            return Error;
        }
        m_state = Prefix;
    }
    return Consumed;
}
