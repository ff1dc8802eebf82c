// The dial-plan language: the parser's outer syntax, the route compiler's masks and mods,
// the matcher and the number rewriting, each as a table of plans and what they give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialplan/DialplanFormater.h"
#include "dialplan/DialplanMatcher.h"
#include "dialplan/DialplanParser.h"
#include "dialplan/Route.h"
#include "testing/LogCapture.h"

using phone_test::LogCapture;

namespace {

// A parsed route as one line: prefix, "@host", " L..", " S..", " (params)", " !".
std::string describe(const ParsedRoute &r)
{
    // Each part except the prefix is left out when it is empty, so an expected "112" also asserts
    // that the route has no host, no timers of its own, no parameters and no forbidden mark.
    std::string out = r.prefix.text();
    if (!r.host.empty())
        out += "@" + r.host.text();
    if (!r.L.empty())
        out += " L" + r.L.text();
    if (!r.S.empty())
        out += " S" + r.S.text();
    if (!r.directionParams.empty())
        out += " (" + r.directionParams.text() + ")";
    if (r.forbidden)
        out += " !";
    return out;
}

// The routes in plan order (the parser keeps them newest first).
std::vector<std::string> planOrder(const DialplanParser &parser)
{
    std::vector<std::string> out;
    // Inserting at the front turns the list round: routes held as 3, 2, 1 come out as 1, 2, 3, the
    // order in which the plan text names them.
    for (const ParsedRoute &r : parser.routes())
        out.insert(out.begin(), describe(r));
    return out;
}

// Parses and compiles text; false when either stage refused it.
bool compile(const std::string &text, std::list<Route> &routes)
{
    DialplanParser parser;
    DialplanFormater formater;
    if (!parser.parse(text) || !formater.format(parser.routes(), parser.commonLongTimer(), parser.commonShortTimer()))
        return false;
    // The caller's list is assigned only here, after both stages have passed. A refused plan
    // leaves it as it was, so a caller that reuses one list has to clear it between plans.
    routes = formater.routes();
    return true;
}

// Wraps the prefix in parentheses to make a plan of one route. The checks inside are EXPECTs
// because a gtest ASSERT cannot be used in a function that returns a value.
Route compileOne(const std::string &prefix)
{
    std::list<Route> routes;
    EXPECT_TRUE(compile("(" + prefix + ")", routes)) << prefix;
    EXPECT_EQ(1u, routes.size()) << prefix;
    // front() on an empty list is undefined, so a prefix that failed to compile yields a blank
    // route and the test goes on to report its own mismatches.
    return routes.empty() ? Route(0) : routes.front();
}

// These bits go into the mod word of a prefix position. In <00:+> both zeros carry kSub and only
// the second also carries kEnd, so together they mark the keys to be replaced and where that run
// closes.
const uint32_t kSub = Route::kModSubstitute;
const uint32_t kEnd = Route::kModSubEnd;
const uint32_t kTone = Route::kModDialtone;
// Packs both bounds into one mod word, the minimum from bit 8 up and the maximum in the low byte:
// repeat(2, 4) is kModRepeat with 0x204. A maximum above 255 would spill into the minimum.
uint32_t repeat(unsigned minimum, unsigned maximum)
{
    return Route::kModRepeat | minimum << 8 | maximum;
}

class UiDialplanTest : public ::testing::Test {
protected:
    LogCapture m_log{"ui-dialplan.log"};
};

}  // namespace

// Runs the parser alone, with no compile step, so timers are still text here: S12345 is accepted
// for its length, while the compiler later caps a timer of 300 at 255.
TEST_F(UiDialplanTest, ParserCutsPlansIntoRoutes)
{
    // Each of these strings has the longest length the parser takes. The table uses it once as it
    // stands and once with one more character, which has to be refused.
    const std::string x51(51, 'X');
    const std::string host255(255, 'a');
    const std::string params1024(1024, 'p');
    struct {
        std::string text;
        // Success does not mean that there are routes: "" and "112" both parse, because text
        // before the first parenthesis adds none. A closing parenthesis does not end a route
        // either, so "(12)3" gives 123.
        bool ok;
        const char *L;
        const char *S;
        // Letters are expected in upper case and without blanks. In "!9x.@host" the s opens the
        // short timer, so the host stops at HO, and as no digits follow, describe prints no timer.
        std::vector<std::string> routes;
        // A null here means that no message is looked for; it does not assert a silent log.
        const char *logged;
    } cases[] = {
        {"L:10,S:2 (0[1-9]XXXXXXXX|8XXX. S3|<00:+>X.(CODECS:PCMA,G722;ACCOUNT:2)|!900X.|112)", true, "10", "2",
         {"0[1-9]XXXXXXXX", "8XXX. S3", "<00:+>X. (CODECS:PCMA,G722;ACCOUNT:2)", "900X. !", "112"}, nullptr},
        {"l:10,s:2 (0[1-9]xx|!9x.@host)", true, "10", "2", {"0[1-9]XX", "9X.@HO !"}, nullptr},
        {"(" + x51 + ")", true, "5", "5", {x51}, nullptr},
        {"(" + x51 + "X)", false, "", "", {}, "prefix str too long!"},
        {"(1@" + host255 + ")", true, "5", "5", {"1@" + std::string(255, 'A')}, nullptr},
        {"(1@" + host255 + "a)", false, "", "", {}, "Host str too long!"},
        {"L12345(1)", true, "12345", "5", {"1"}, nullptr},
        {"L123456(1)", false, "", "", {}, "timer str too long!"},
        {"(1S12345)", true, "5", "5", {"1 S12345"}, nullptr},
        {"(1S123456)", false, "", "", {}, "timer str too long!"},
        {"(1(" + params1024 + "))", true, "5", "5", {"1 (" + std::string(1024, 'P') + ")"}, nullptr},
        {"(1(" + params1024 + "p))", false, "", "", {}, "Direction params str is too long!"},
        {"", true, "5", "5", {}, nullptr},
        {"112", true, "5", "5", {}, nullptr},
        {"S3L7(", true, "7", "3", {}, nullptr},
        {"( 1|| 2|\t3 )", true, "5", "5", {"1", "2", "3"}, nullptr},
        {"(12)3", true, "5", "5", {"123"}, nullptr},
        // S inside a host switches to the short timer: the host keeps what came before.
        {"(1@10.0.0.5S3)", true, "5", "5", {"1@10.0.0.5 S3"}, nullptr},
        {"(1@10.0.0.5:5070 S3)", true, "5", "5", {"1@10.0.0.5:5070 S3"}, nullptr},
        // "(" in a route opens its parameters, in a timer a new route.
        {"(1L5(2)", true, "5", "5", {"1 L5", "2"}, nullptr},
        {"(1=2)", false, "", "", {}, "Error char = in prefix!"},
        {"(1@a_b)", false, "", "", {}, "Error char _ in host!"},
    };
    for (const auto &c : cases) {
        DialplanParser parser;
        EXPECT_EQ(c.ok, parser.parse(c.text)) << c.text;
        std::string log = m_log.take();
        if (c.logged) {
            EXPECT_NE(std::string::npos, log.find(c.logged)) << c.text << ": " << log;
        }
        // For a refused plan only the result and the message count; the timers and routes columns
        // of those rows are not compared.
        if (!c.ok)
            continue;
        EXPECT_EQ(c.L, parser.commonLongTimer()) << c.text;
        EXPECT_EQ(c.S, parser.commonShortTimer()) << c.text;
        EXPECT_EQ(c.routes, planOrder(parser)) << c.text;
    }
}

TEST_F(UiDialplanTest, CompilerFillsMasksAndMods)
{
    using Positions = std::vector<std::pair<uint16_t, uint32_t>>;
    // Each position is a mask and a mod. Bit n of the mask stands for digit n, 0x400 for * and
    // 0x800 for #, so [1-5] is 0x2 + 0x4 + 0x8 + 0x10 + 0x20 = 0x3E and X is 0x3FF. The place made
    // by <:9> has 0x8000, which is no key.
    struct {
        std::string prefix;
        bool ok;
        // Some spellings are accepted with a narrower meaning: [5-1] keeps only the 5, [1-] only
        // the 1, and X{0,0} compiles to the same position as a plain X.
        Positions positions;
        // One entry for each substitution, even an empty one: <0:> gives "", which removes the 0,
        // while a prefix without angle brackets gives no entry at all.
        std::vector<std::string> subs;
        // A message can come with success too: X{300,} compiles with both bounds at 255 and
        // reports the cap. The length limit also differs from the parser's: 51 characters parse,
        // but only places 0 to 49 can be filled.
        const char *logged;
    } cases[] = {
        {"<00:+>X.", true, {{0x1, kSub}, {0x1, kSub | kEnd}, {0x3FF, repeat(0, 255)}}, {"+"}, nullptr},
        {"<:9>XXX", true, {{0x8000, kSub | kEnd}, {0x3FF, 0}, {0x3FF, 0}, {0x3FF, 0}}, {"9"}, nullptr},
        {"<0:>12", true, {{0x1, kSub | kEnd}, {0x2, 0}, {0x4, 0}}, {""}, nullptr},
        {"*#", true, {{0x400, 0}, {0x800, 0}}, {}, nullptr},
        {"[1-5]", true, {{0x3E, 0}}, {}, nullptr},
        {"[5-1]", true, {{0x20, 0}}, {}, nullptr},
        {"[1-]", true, {{0x2, 0}}, {}, nullptr},
        {"[-1]", false, {}, {}, "  misaligned '-'"},
        {"[1--3]", false, {}, {}, "  misaligned '-'"},
        {"[1", false, {}, {}, "  misaligned ]"},
        {"X{2,4}", true, {{0x3FF, repeat(2, 4)}}, {}, nullptr},
        {"X{2,}", true, {{0x3FF, repeat(2, 255)}}, {}, nullptr},
        {"X{,}", true, {{0x3FF, repeat(0, 255)}}, {}, nullptr},
        {"X{0,0}", true, {{0x3FF, 0}}, {}, nullptr},
        {"X{3}", false, {}, {}, "  misaligned , after '3'"},
        {"X{2,4", false, {}, {}, "  misaligned }"},
        {"X{A,}", false, {}, {}, "repeat count {A,} is not a number"},
        {"X{300,}", true, {{0x3FF, repeat(255, 255)}}, {}, "repeat 300 is above 255"},
        {"1+", true, {{0x2, repeat(1, 255)}}, {}, nullptr},
        {"9,XXX", true, {{0x200, kTone}, {0x3FF, 0}, {0x3FF, 0}, {0x3FF, 0}}, {}, nullptr},
        {"1,", true, {{0x2, kTone}}, {}, nullptr},
        {",1", false, {}, {}, "Dialtone can`t be the first"},
        {std::string(50, '1'), true, Positions(50, {0x2, 0}), {}, nullptr},
        {std::string(51, '1'), false, {}, {}, "  '1' can't be write into prefix[51] in the place 50"},
        {std::string(50, '1') + "X", false, {}, {}, "  'X' can't be write into prefix[51] in the place 50"},
        {"<1<2:3>>", false, {}, {}, "  recursive sub (<: 2 >: 0"},
        {"<12:3", false, {}, {}, "  misaligned sub (<: 1 >: 0"},
        {"1>2<", false, {}, {}, "  recursive sub (<: 0 >: 1"},
        {"1:2", false, {}, {}, "  misaligned ':'"},
        {"1A2", false, {}, {}, "  unrecognized symbol 'A' in prefix"},
    };
    for (const auto &c : cases) {
        std::list<Route> routes;
        EXPECT_EQ(c.ok, compile("(" + c.prefix + ")", routes)) << c.prefix;
        std::string log = m_log.take();
        if (c.logged) {
            EXPECT_NE(std::string::npos, log.find(c.logged)) << c.prefix << ": " << log;
        }
        if (!c.ok) {
            // Besides its specific reason, each refusal has to log this general line.
            EXPECT_NE(std::string::npos, log.find("Route formate failed")) << c.prefix;
            continue;
        }
        ASSERT_EQ(1u, routes.size()) << c.prefix;
        const Route &route = routes.front();
        Positions got;
        // The walk stops at the first zero mask, so a route has to give one after its last
        // position, even when all 50 are filled.
        for (int p = 0; route.mask(p) != 0; ++p)
            got.emplace_back(route.mask(p), route.mod(p));
        EXPECT_EQ(c.positions, got) << c.prefix;
        EXPECT_EQ(c.subs, route.prefixSubValue()) << c.prefix;
        // The route keeps its prefix as written, with braces, brackets and substitutions, not an
        // expanded form.
        EXPECT_EQ(c.prefix, route.regexStr());
    }
}

TEST_F(UiDialplanTest, CompilerReadsTimersHostsAndParameters)
{
    std::list<Route> routes;
    ASSERT_TRUE(compile("L:10,S:2(1|2S3L4 (codecs: a , b,,a ;account: 3)|3@10.0.0.1:5070|4@:5071|5@pbx!|6)", routes));
    std::vector<Route> r(routes.begin(), routes.end());
    ASSERT_EQ(6u, r.size());
    for (uint32_t i = 0; i < r.size(); ++i) {
        // Ids count from 0 in plan order, although the formater is handed the parser's
        // newest-first list.
        EXPECT_EQ(i, r[i].id());
        EXPECT_EQ(std::to_string(i + 1), r[i].regexStr());
    }
    // Route 1 names no timers and takes the plan's 10 and 2; route 2 below has its own L4 and S3,
    // which win over them.
    EXPECT_EQ(10, r[0].longTimer());
    EXPECT_EQ(2, r[0].shortTimer());
    EXPECT_FALSE(r[0].change());
    EXPECT_EQ(1, r[0].account());
    EXPECT_EQ(4, r[1].longTimer());
    EXPECT_EQ(3, r[1].shortTimer());
    // The codec listed first gets the higher number. The repeated a does not lower A's 3, and the
    // empty entry between the commas adds no key.
    EXPECT_EQ((std::map<std::string, int>{{"A", 3}, {"B", 2}}), r[1].codecsPriority());
    EXPECT_TRUE(r[1].change());
    EXPECT_EQ(3, r[1].account());
    EXPECT_EQ("10.0.0.1", r[2].host());
    EXPECT_EQ(5070, r[2].port());
    // A port may stand without a host, as in "4@:5071"; a host without a port, as in route 5,
    // reports port 0.
    EXPECT_EQ("", r[3].host());
    EXPECT_EQ(5071, r[3].port());
    EXPECT_EQ("PBX", r[4].host());
    EXPECT_EQ(0, r[4].port());
    EXPECT_TRUE(r[4].forbidden());
    EXPECT_FALSE(r[5].forbidden());

    struct {
        const char *text;
        bool ok;
        int L;
        const char *logged;
    } cases[] = {
        {"L300(1)", true, 255, "timer 300 is above 255"},
        {"(1L0)", true, 0, nullptr},
        {"(1@10.0.0.1:99999)", false, 0, "port '99999' is not a number up to 65535"},
        {"(1@10.0.0.1:50-70)", false, 0, "port '50-70' is not a number up to 65535"},
        {"(1(ACCOUNT:x))", false, 0, "account 'X' is not a number"},
    };
    for (const auto &c : cases) {
        // compile leaves the list alone on refusal, so without this the empty check below would
        // find the routes of an earlier plan.
        routes.clear();
        EXPECT_EQ(c.ok, compile(c.text, routes)) << c.text;
        std::string log = m_log.take();
        if (c.logged) {
            EXPECT_NE(std::string::npos, log.find(c.logged)) << c.text << ": " << log;
        }
        if (c.ok)
            EXPECT_EQ(c.L, routes.front().longTimer()) << c.text;
        else
            EXPECT_TRUE(routes.empty());
    }
}

// Each row gives the number dialed so far, and matches is true while it can still grow into the
// pattern: 1 matches 112, but 1123 does not.
TEST_F(UiDialplanTest, MatcherFollowsTheNumberKeyByKey)
{
    struct {
        const char *prefix;
        const char *number;
        bool matches;
        // The flags differ at an open end. With 8XXX. the number 812 may end, as the last X can
        // take zero keys, yet fullmatch comes only with 8123. cantDialMore needs a spent pattern,
        // such as the third key of X{2,3}. In 9,XXX the dialtone is on after 9 and off again at
        // 91.
        bool fulldialed, fullmatch, cantDialMore, dialtone;
    } cases[] = {
        {"112", "1", true, false, false, false, false},
        {"112", "112", true, true, true, true, false},
        {"112", "1123", false, false, false, false, false},
        {"8XXX.", "812", true, true, false, false, false},
        {"8XXX.", "8123", true, true, true, false, false},
        {"9,XXX", "9", true, false, false, false, true},
        {"9,XXX", "91", true, false, false, false, false},
        {"X{2,3}", "123", true, true, true, true, false},
        {"X{2,3}", "1234", false, false, false, false, false},
        // The pattern used up below the minimum: may end, not yet satisfied.
        {"X{2,3}", "1", true, true, false, false, false},
        {"1X.", "2", false, false, false, false, false},
        {"1.2", "2", false, false, false, false, false},
        // Below its minimum a repeating position refuses a key it does not take.
        {"1{2,}2", "12", false, false, false, false, false},
        {"1{2,}2", "112", true, true, true, true, false},
        // Each repeating position counts its own keys.
        {"X{1,2}#X{1,2}", "12#34", true, true, true, true, false},
        {"X{1,2}#X{1,2}", "12#3", true, true, true, false, false},
        // An insertion place takes no key and is passed over.
        {"<:9>XXX", "123", true, true, true, true, false},
        {"1X", "1A", false, false, false, false, false},
    };
    for (const auto &c : cases) {
        Route route = compileOne(c.prefix);
        DialplanMatcher m;
        EXPECT_EQ(c.matches, m.matchRoute(route, c.number)) << c.prefix << " " << c.number;
        // After a mismatch the flags are not compared, so the false columns of those rows claim
        // nothing about them.
        if (!c.matches)
            continue;
        EXPECT_EQ(c.fulldialed, m.fulldialed) << c.prefix << " " << c.number;
        EXPECT_EQ(c.fullmatch, m.fullmatch) << c.prefix << " " << c.number;
        EXPECT_EQ(c.cantDialMore, m.cant_dial_more) << c.prefix << " " << c.number;
        EXPECT_EQ(c.dialtone, m.play_dialtone) << c.prefix << " " << c.number;
    }
    DialplanMatcher m;
    // An empty number is refused with a message, not treated as the start of a match.
    EXPECT_FALSE(m.matchRoute(compileOne("1"), ""));
    EXPECT_NE(std::string::npos, m_log.take().find("no number got match"));
    EXPECT_STREQ("cur match", DialplanMatcher::matchResultText(DialplanMatcher::CurMatch));
    // A value outside the named results still gives a printable text.
    EXPECT_STREQ("__undef", DialplanMatcher::matchResultText(7));
}

TEST_F(UiDialplanTest, MakeSubRewritesTheNumber)
{
    struct {
        const char *prefix;
        const char *number;
        // A number that may end is enough for a rewrite, so 812 passes for 8XXX.; 11 is only the
        // beginning of 112 and fails.
        bool ok;
        const char *result;
        const char *logged;
    } cases[] = {
        {"<00:+>X.", "00777", true, "+777", "sub [0] <+> will be inserted"},
        {"<:9>XXX", "123", true, "9123", "sub [0] <9> will be inserted"},
        {"<0:>X.", "0123", true, "123", nullptr},
        {"8XXX.", "8123", true, "8123", nullptr},
        {"8XXX.", "812", true, "812", nullptr},
        {"XXX<:99>", "123", false, "123", "sub [0] <99> is too big (5 > 3)"},
        {"112", "11", false, "11", "match fail"},
    };
    for (const auto &c : cases) {
        // makeSub writes its result into the string it is given, so each case needs a copy of its
        // own.
        std::string number = c.number;
        EXPECT_EQ(c.ok, DialplanMatcher::makeSub(compileOne(c.prefix), number)) << c.prefix;
        // Checked for refused cases too: when makeSub returns false, the number has to be left as
        // it was dialed.
        EXPECT_EQ(c.result, number) << c.prefix;
        std::string log = m_log.take();
        if (c.logged) {
            EXPECT_NE(std::string::npos, log.find(c.logged)) << c.prefix << ": " << log;
        }
    }
}
