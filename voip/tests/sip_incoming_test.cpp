// Incoming calls: SIPp calls the phone, the test plays the UI program and the media engine.
#include "call_fixture.h"

using namespace call;

namespace {

struct SipIncoming : ::testing::Test {
    phone p;
};

}  // namespace

TEST_F(SipIncoming, RefusedCallGetsItsFinalAnswerAndLeavesNoRow)
{
    p.start();
    phone_test::SippRun run = p.sipp("invite_refused.xml");
    EXPECT_EQ(0, phone_test::runSipp(run, 15000)) << phone_test::sippLogs(run) << p.log();
    EXPECT_EQ(0, p.calls_count());
    // The pbx side's records reach the engine as the program's own.
    ASSERT_TRUE(p.send_clear(0x4242, 2));
    EXPECT_TRUE(waitFor([&] {
        std::string l = p.log();
        return l.find("00004242 not found") != std::string::npos || l.find("self_on_clear not handled") != std::string::npos;
    }, 5000)) << p.log();
}
