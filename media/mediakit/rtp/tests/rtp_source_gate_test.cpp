// Which source a stream plays: probation of a new SSRC and takeover only from a quiet source.
#include <gtest/gtest.h>

#include <vector>

#include "rtp_source_gate.h"

using namespace mediakit;
using Verdict = RtpSourceGate::Verdict;

namespace {

// One packet put to the gate and the verdict it must get. The steps of a case share one gate, so
// each expectation depends on the packets before it.
struct Step {
    uint32_t ssrc;
    uint16_t sequence;
    // Milliseconds from the start of the case, not from the previous step; the values within a
    // case never decrease.
    int atMs;
    Verdict expected;
};

struct Case {
    const char *name;
    std::vector<Step> steps;
};

constexpr uint32_t kA = 0xA;
constexpr uint32_t kB = 0xB;
constexpr uint32_t kC = 0xC;

}  // namespace

// Each case replays a packet history with a 40 ms quiet bound. A packet of A at 0 leaves B refused
// at 39 even with 50 and 51 in sequence, and lets 52 take over at 40: refused packets do not
// extend A's hold. Against a quiet source two consecutive numbers suffice, so 50, 52, 53 succeeds
// only at 53.
TEST(RtpSourceGate, TakesANewSourceOnlyAfterProbationAndOnlyFromAQuietOne)
{
    const Case cases[] = {
        {"first source at once", {{kA, 7, 0, Verdict::TakeOver}, {kA, 8, 20, Verdict::Current}}},
        {"single strangers under new SSRCs while A lives",
         {{kA, 1, 0, Verdict::TakeOver}, {kB, 50, 10, Verdict::Refused}, {kA, 2, 20, Verdict::Current},
          {kC, 51, 30, Verdict::Refused}, {kA, 3, 40, Verdict::Current}, {kB, 52, 50, Verdict::Refused}}},
        {"a stranger in sequence while A lives",
         {{kA, 1, 0, Verdict::TakeOver}, {kB, 50, 5, Verdict::Refused}, {kB, 51, 10, Verdict::Refused},
          {kA, 2, 20, Verdict::Current}, {kB, 52, 25, Verdict::Refused}, {kA, 3, 40, Verdict::Current}}},
        {"a new source once A has been quiet for the bound",
         {{kA, 1, 0, Verdict::TakeOver}, {kB, 50, 20, Verdict::Refused}, {kB, 51, 39, Verdict::Refused},
          {kB, 52, 40, Verdict::TakeOver}, {kB, 53, 60, Verdict::Current}}},
        {"probation restarts on a gap in the sequence",
         {{kA, 1, 0, Verdict::TakeOver}, {kB, 50, 100, Verdict::Refused}, {kB, 52, 120, Verdict::Refused},
          {kB, 53, 140, Verdict::TakeOver}}},
        {"two strangers interleaved keep each other in probation",
         {{kA, 1, 0, Verdict::TakeOver}, {kB, 50, 100, Verdict::Refused}, {kC, 51, 101, Verdict::Refused},
          {kB, 51, 102, Verdict::Refused}, {kC, 52, 103, Verdict::Refused}}},
        {"the sequence wraps in probation",
         {{kA, 1, 0, Verdict::TakeOver}, {kB, 65535, 100, Verdict::Refused}, {kB, 0, 120, Verdict::TakeOver}}},
        {"the old source coming back is a stranger to the new one",
         {{kA, 1, 0, Verdict::TakeOver}, {kB, 50, 100, Verdict::Refused}, {kB, 51, 120, Verdict::TakeOver},
          {kA, 2, 130, Verdict::Refused}, {kA, 3, 135, Verdict::Refused}, {kB, 52, 140, Verdict::Current}}},
    };
    // An hour past the clock's epoch, so a step at 0 ms never equals a default-constructed time
    // point.
    const auto origin = RtpSourceGate::Clock::time_point() + std::chrono::hours(1);
    for (const Case &c : cases) {
        // A fresh gate per case, so no source or probation carries over.
        RtpSourceGate gate;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step &s = c.steps[i];
            Verdict v = gate.check(s.ssrc, s.sequence, origin + std::chrono::milliseconds(s.atMs),
                                   std::chrono::milliseconds(40));
            // Does not stop at a mismatch, so later steps are still checked.
            EXPECT_EQ(static_cast<int>(v), static_cast<int>(s.expected)) << c.name << ", step " << i;
        }
    }
}
