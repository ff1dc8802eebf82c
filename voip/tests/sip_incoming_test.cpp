// Incoming calls: SIPp calls the phone, the test plays the UI program and the media engine.
#include "call_fixture.h"

#include "links/send_message_to_modules.h"

using namespace call;

namespace {

struct SipIncoming : ::testing::Test {
    phone p;

    // The call id of the next IPC 95 (eCallInvite), 0 when none came.
    uint32_t offered_call(std::vector<uint8_t> *invite = nullptr)
    {
        std::vector<uint8_t> m = p.ui_wait(eCallInvite);
        if (invite)
            *invite = m;
        return m.size() >= 5 ? u32_at(m, 1) : 0;
    }

    // Waits for the run and reports its logs and the phone's on failure.
    void expect_sipp(std::future<int> &f, const phone_test::SippRun &run)
    {
        EXPECT_EQ(0, f.get()) << phone_test::sippLogs(run) << p.log();
    }
};

}  // namespace

TEST_F(SipIncoming, PlainCallAnsweredByTheKeyAndEndedByTheCaller)
{
    p.start();
    phone_test::SippRun run = p.sipp("call_answered.xml");
    std::future<int> sipp = phone::start_sipp(run);
    uint32_t id = offered_call();
    ASSERT_NE(0u, id) << p.log();
    EXPECT_EQ("ringing", p.call_column((int)id, "status"));
    EXPECT_EQ("2002", p.call_column((int)id, "number"));
    EXPECT_EQ("SIPp Caller", p.call_column((int)id, "name"));
    EXPECT_NE("", p.call_column((int)id, "sip_id"));
    // The ringing state reached the UI before the offer.
    int state = phone::index_of(p.ui, eCallState), invite = phone::index_of(p.ui, eCallInvite);
    ASSERT_GE(state, 0);
    EXPECT_LT(state, invite);
    ASSERT_TRUE(p.key(KEY_ANSWER, (int32_t)id));
    EXPECT_FALSE(p.ui_wait(eCallTalking).empty());
    EXPECT_FALSE(p.media_wait(eStartRTP).empty()) << p.log();
    expect_sipp(sipp, run);
    EXPECT_FALSE(p.ui_wait(eCallEnd).empty()) << p.log();
    EXPECT_FALSE(p.media_wait(eStopRTP).empty());
    EXPECT_EQ("", p.call_column((int)id, "id"));
    EXPECT_EQ("2002|incoming", p.last_history("number, direction"));
}

TEST_F(SipIncoming, RefusedCallGetsItsFinalAnswerAndLeavesNoRow)
{
    p.start();
    phone_test::SippRun run = p.sipp("invite_refused.xml", "sipp", "X-Fixture: 1", "9999");
    EXPECT_EQ(0, phone_test::runSipp(run, 15000)) << phone_test::sippLogs(run) << p.log();
    EXPECT_NE(std::string::npos, p.sipp_messages(run).find("SIP/2.0 404"));
    EXPECT_EQ(0, p.calls_count());
    // The pbx side's records reach the engine as the program's own.
    ASSERT_TRUE(p.send_clear(0x4242, 2));
    EXPECT_TRUE(waitFor([&] {
        std::string l = p.log();
        return l.find("00004242 not found") != std::string::npos || l.find("self_on_clear not handled") != std::string::npos;
    }, 5000)) << p.log();
}
