// The route compiler: timers, direction parameters, host and port, and the pattern walk that
// fills a route's masks and mods.
#include "dialplan/DialplanFormater.h"

#include "log/Log.h"

#include <cstdlib>

// Turns parsed routes into Route records by reading each prefix character by character and writing
// what it finds into numbered positions. format() sets the timers, then runs directionParams(),
// hostAndPort() and compilePrefix(); a single failure discards the whole list. compilePrefix()
// drives step(), which passes sets and counts on to digitSet() and repeatCount(). They share at,
// the place in the text, and next, the first free position, so a modifier acts on next - 1.
// m_inSub and m_subCount hold the substitution state of the prefix being compiled.
static const char *kLogSource = "dialplan/DialplanFormater";

static const char *kBlanks = " \n\r\t\f\v";

// Text made up of blanks alone gives an empty string.
static std::string trimmed(const std::string &text)
{
    size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// A non-empty run of decimal digits, read into value; false for anything else or an
// overflow beyond limit.
static bool readDecimal(const std::string &text, unsigned long limit, unsigned long &value)
{
    // At most nine digits are accepted, so strtoul() cannot overflow even where unsigned long has
    // 32 bits.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::strtoul(text.c_str(), nullptr, 10);
    return value <= limit;
}

// Timers and repeat counts are held in 8 bits: larger values are clamped.
static unsigned clamped8(unsigned long value, const char *what)
{
    if (value <= 255)
        return static_cast<unsigned>(value);
    ULOG_WARNING("%s %lu is above 255, 255 is used", what, value);
    return 255;
}

// The characters that stand for themselves in a pattern; 'X' is not one of them, so callers test
// for it separately.
static bool isDialKey(char c)
{
    return (c >= '0' && c <= '9') || c == '*' || c == '#';
}

// Works from the newest route down: three routes get the ids 2, 1, 0, and adding each at the front
// leaves the list as 0, 1, 2. Dialplan::route() relies on id and place being the same.
bool DialplanFormater::format(const std::list<ParsedRoute> &routes, const std::string &commonL,
                              const std::string &commonS)
{
    m_routes.clear();
    if (routes.empty())
        return true;
    unsigned long value = 0;
    // A missing or unreadable plan timer becomes 5. "300" is read and clamped to 255, while
    // "100000" is beyond the limit of readDecimal() and so gives 5.
    unsigned planL = readDecimal(commonL, 99999, value) ? clamped8(value, "timer") : 5;
    unsigned planS = readDecimal(commonS, 99999, value) ? clamped8(value, "timer") : 5;

    uint32_t id = static_cast<uint32_t>(routes.size()) - 1;
    for (const ParsedRoute &parsed : routes) {
        ULOG_DEBUG("cur route id: %d", id);
        m_routes.emplace_front(id--);
        Route &route = m_routes.front();
        route.setRegexStr(parsed.prefix.text());
        route.setForbidden(parsed.forbidden);
        route.setLongTimer(static_cast<uint8_t>(planL));
        route.setShortTimer(static_cast<uint8_t>(planS));
        // A readable value of the route wins over the plan's, 0 included; unreadable text keeps
        // the plan's value and does not fail the route.
        if (!parsed.L.empty() && readDecimal(parsed.L.text(), 99999, value)) {
            ULOG_DEBUG("setLongTimer: %s", parsed.L.text().c_str());
            route.setLongTimer(static_cast<uint8_t>(clamped8(value, "timer")));
        }
        if (!parsed.S.empty() && readDecimal(parsed.S.text(), 99999, value)) {
            ULOG_DEBUG("setShortTimer: %s", parsed.S.text().c_str());
            route.setShortTimer(static_cast<uint8_t>(clamped8(value, "timer")));
        }
        bool ok = true;
        if (!parsed.directionParams.empty()) {
            ULOG_DEBUG("direction params exist: %s", parsed.directionParams.text().c_str());
            ok = directionParams(route, parsed.directionParams.text());
        }
        ok = ok && hostAndPort(route, parsed.host.text()) && compilePrefix(route, parsed.prefix.text());
        if (!ok) {
            ULOG_ERROR("Route formate failed");
            // The routes compiled so far go as well, so the caller gets a whole plan or none.
            m_routes.clear();
            return false;
        }
    }
    return true;
}

// Splits the text at ';' and picks out the pieces that start with "CODECS:" or "ACCOUNT:" in
// exactly this case; other pieces are passed over. An unreadable account fails the route.
bool DialplanFormater::directionParams(Route &route, const std::string &text)
{
    size_t from = 0;
    // After the last piece from is size() + 1, which ends the loop; a trailing ';' only yields one
    // more empty piece.
    while (from <= text.size()) {
        size_t end = text.find(';', from);
        if (end == std::string::npos)
            end = text.size();
        std::string piece = trimmed(text.substr(from, end - from));
        from = end + 1;
        if (piece.compare(0, 7, "CODECS:") == 0) {
            std::map<std::string, int> codecs;
            std::string names = piece.substr(7);
            int priority = 1;
            size_t at = 0;
            while (at <= names.size()) {
                size_t comma = names.find(',', at);
                if (comma == std::string::npos)
                    comma = names.size();
                std::string name = trimmed(names.substr(at, comma - at));
                at = comma + 1;
                // Priority follows the written order: "CODECS:PCMA,,PCMU" gives PCMA 1 and PCMU 2,
                // as an empty name uses up no number. A name written twice keeps the later one.
                if (!name.empty())
                    codecs[name] = priority++;
            }
            route.setCodecsPriority(codecs);
        } else if (piece.compare(0, 8, "ACCOUNT:") == 0) {
            std::string account = trimmed(piece.substr(8));
            ULOG_DEBUG("Account: %s", account.c_str());
            unsigned long value = 0;
            // The limit makes the value fit the 16-bit cast below.
            if (!readDecimal(account, 0xFFFF, value)) {
                ULOG_ERROR("account '%s' is not a number", account.c_str());
                return false;
            }
            route.setAccount(static_cast<uint16_t>(value));
        }
    }
    return true;
}

// "gw:5070" gives host "gw" and port 5070; text from a second colon on is ignored. An empty part
// leaves the value that the route already has.
bool DialplanFormater::hostAndPort(Route &route, const std::string &text)
{
    size_t colon = text.find(':');
    std::string host = text.substr(0, colon);
    std::string port;
    // Without a second colon the length wraps round to a huge unsigned value, and substr() cuts it
    // to the rest of the text.
    if (colon != std::string::npos)
        port = text.substr(colon + 1, text.find(':', colon + 1) - colon - 1);
    if (!host.empty()) {
        ULOG_DEBUG("host: %s", host.c_str());
        route.setHost(host);
    }
    if (!port.empty()) {
        ULOG_DEBUG("port: %s", port.c_str());
        unsigned long value = 0;
        if (!readDecimal(port, 65535, value)) {
            ULOG_ERROR("port '%s' is not a number up to 65535", port.c_str());
            return false;
        }
        route.setPort(static_cast<uint16_t>(value));
    }
    return true;
}

// Example "<12:34>X": 1 and 2 take positions 0 and 1, both marked as sub 0; ':' marks position 1
// as the end of the sub and stores "34"; X takes position 2.
bool DialplanFormater::compilePrefix(Route &route, const std::string &prefix)
{
    ULOG_DEBUG("prefix is: %s", prefix.c_str());
    int opened = 0;
    int closed = 0;
    // Checks in advance that the angle brackets pair up and do not nest. The total has to be known
    // before the second pass, because marking a position needs it.
    for (char c : prefix) {
        opened += c == '<';
        closed += c == '>';
        if (closed > opened || opened - closed > 1) {
            ULOG_ERROR("  recursive sub (<: %d >: %d", opened, closed);
            return false;
        }
    }
    if (opened != closed) {
        ULOG_ERROR("  misaligned sub (<: %d >: %d", opened, closed);
        return false;
    }
    m_subCount = opened;
    m_inSub = false;
    int next = 0;
    for (size_t at = 0; at < prefix.size(); ++at) {
        Step result = step(route, prefix, at, next);
        if (result == Failure)
            return false;
        // Success inside a sub marks the position before next. The replacement text is stored only
        // at ':', so the number of texts stored so far is the index that this one will get.
        if (result == Success && m_inSub) {
            int subs = static_cast<int>(route.prefixSubValue().size());
            ULOG_DEBUG("%d: sub left in %d", next - 1, subs);
            route.setModSubstitute(next - 1, subs, m_subCount);
        }
    }
    return true;
}

// One pattern character at prefix[at]; at is left on the last character the step used.
DialplanFormater::Step DialplanFormater::step(Route &route, const std::string &prefix, size_t &at, int &next)
{
    char c = prefix[at];
    ULOG_DEBUG("%d: %c", next, c);
    // A position-taking character past the 50th position would be dropped unseen.
    bool takesPosition = c == 'X' || c == '[' || isDialKey(c);
    if (takesPosition && next >= Route::kPositions) {
        ULOG_ERROR("  '%c' can't be write into prefix[%d] in the place %d", c, Route::kPositions + 1,
                   Route::kPositions);
        return Failure;
    }
    switch (c) {
    // Both act on the position before them: '+' asks for at least one key, '.' for none.
    case '+': route.setModRepeat(next - 1, 1, Route::kUnbounded); return Success;
    case '.': route.setModRepeat(next - 1, 0, Route::kUnbounded); return Success;
    case ',':
        // The tone belongs to the position before the comma, as in "9,XX", so a leading comma has
        // nothing to attach to.
        if (next == 0) {
            ULOG_ERROR("Dialtone can`t be the first");
            return Failure;
        }
        if (next - 1 > Route::kPositions - 1) {
            ULOG_ERROR("Dialtone can`t be last symbol");
            return Failure;
        }
        route.setModDialtone(next - 1);
        return Success;
    case 'X': route.setDigit(next++, 'X'); return Success;
    case '<':
        if (m_inSub) {
            ULOG_ERROR("misaligned %c", c);
            return Failure;
        }
        m_inSub = true;
        // "<:" replaces no keys, so the insertion gets a position of its own to carry its text.
        // Other subs use the positions of the keys they replace and return Skip, as nothing has
        // been written yet.
        if (at + 1 < prefix.size() && prefix[at + 1] == ':') {
            route.setDigit(next++, 'P');
            return Success;
        }
        return Skip;
    case ':': {
        if (!m_inSub) {
            ULOG_ERROR("  misaligned '%c'", c);
            return Failure;
        }
        // Ends the marking, so positions after the sub do not count as part of it.
        m_inSub = false;
        route.setModSubEnd(next - 1);
        size_t close = prefix.find('>', at + 1);
        if (close == std::string::npos) {
            ULOG_ERROR("  misaligned >");
            return Failure;
        }
        route.addSubValue(prefix.substr(at + 1, close - at - 1));
        // Jumps to '>' so that the replacement text is not compiled as keys to dial.
        at = close;
        ULOG_DEBUG("  symbol '%c'", prefix[at]);
        return Skip;
    }
    // The whole set shares one position: digitSet() gets the old value of next, which has already
    // moved on.
    case '[': return digitSet(route, prefix, at, next++);
    case '{': return repeatCount(route, prefix, at, next);
    // A '>' normally never gets here, since ':' jumps over it. A sub without ':' such as "<12>"
    // therefore fails at its '>'.
    default:
        if (!isDialKey(c)) {
            // "A"-"D" have no bit in the key table: refused rather than ending the pattern.
            ULOG_ERROR("  unrecognized symbol '%c' in prefix", c);
            return Failure;
        }
        ULOG_DEBUG("%d: DialChar '%c'", next, c);
        route.setDigit(next++, c);
        return Success;
    }
}

// Starts with at on '[' and leaves it on ']' when it succeeds. "[2-4*]" adds the range 2 to 4 and
// the star to the same position.
DialplanFormater::Step DialplanFormater::digitSet(Route &route, const std::string &prefix, size_t &at,
                                                  int position)
{
    char last = 0;
    while (++at < prefix.size()) {
        char c = prefix[at];
        if (isDialKey(c) || c == 'X') {
            route.setDigit(position, c);
            last = c;
        } else if (c == '-') {
            // A range has to start from a digit, so "[-5]" and "[X-5]" are refused.
            if (!(last >= '0' && last <= '9')) {
                ULOG_ERROR("  misaligned '%c'", '-');
                return Failure;
            }
            if (++at >= prefix.size())
                break;
            char to = prefix[at];
            if (to == '-') {
                ULOG_ERROR("  misaligned '%c'", '-');
                return Failure;
            }
            // A dash right before the bracket is dropped: "[2-]" means the same as "[2]".
            if (to == ']')
                return Success;
            if (!(to >= '0' && to <= '9')) {
                ULOG_ERROR("  unrecognized symbol '%c'", to);
                return Failure;
            }
            route.setDigitRange(position, last, to);
        } else if (c == ']') {
            return Success;
        } else {
            ULOG_ERROR("  unrecognized symbol '%c'", c);
            return Failure;
        }
    }
    ULOG_ERROR("  misaligned ]");
    return Failure;
}

// "{2,4}" sets both bounds, "{3,}" leaves the maximum unbounded and "{,4}" has a minimum of 0. The
// comma is required: "{3}" is refused even if a comma follows later, because the text up to it is
// then not a number.
DialplanFormater::Step DialplanFormater::repeatCount(Route &route, const std::string &prefix, size_t &at, int next)
{
    size_t open = at;
    char after = open + 1 < prefix.size() ? prefix[open + 1] : ' ';
    size_t comma = prefix.find(',', open + 1);
    if (comma == std::string::npos) {
        ULOG_ERROR("  misaligned , after '%c'", after);
        return Failure;
    }
    size_t close = prefix.find('}', comma + 1);
    if (comma + 1 < prefix.size() && prefix[comma + 1] == '}')
        close = comma + 1;
    if (close == std::string::npos) {
        ULOG_ERROR("  misaligned }");
        return Failure;
    }
    unsigned long minimum = 0;
    unsigned long maximum = Route::kUnbounded;
    std::string minText = prefix.substr(open + 1, comma - open - 1);
    std::string maxText = prefix.substr(comma + 1, close - comma - 1);
    if ((!minText.empty() && !readDecimal(minText, 99999, minimum)) ||
        (!maxText.empty() && !readDecimal(maxText, 99999, maximum))) {
        ULOG_ERROR("  repeat count {%s,%s} is not a number", minText.c_str(), maxText.c_str());
        return Failure;
    }
    route.setModRepeat(next - 1, clamped8(minimum, "repeat"), clamped8(maximum, "repeat"));
    at = close;
    return Success;
}
