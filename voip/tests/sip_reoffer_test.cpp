// Offers inside an answered incoming call: SIPp re-INVITEs and UPDATEs the phone, which
// answers them itself or hands the hold direction to the pbx side.
#include "call_fixture.h"

#include "links/send_message_to_modules.h"

using namespace call;

namespace {

struct SipReoffer : ::testing::Test {
    phone p;
    phone_test::SippRun run;
    std::future<int> done;

    // SIPp calls with scenario; the UI program answers: the call id.
    uint32_t answered_call(const std::string &scenario)
    {
        run = p.sipp(scenario);
        done = phone::start_sipp(run, 40000);
        std::vector<uint8_t> invite = p.ui_wait(eCallInvite);
        EXPECT_GE(invite.size(), 5u) << diag();
        uint32_t id = invite.size() >= 5 ? u32_at(invite, 1) : 0;
        EXPECT_TRUE(p.key(KEY_ANSWER, (int32_t)id));
        EXPECT_FALSE(p.ui_wait(eCallTalking).empty()) << diag();
        return id;
    }

    // The pbx side's sscc number: the INFO that lets SIPp go on.
    bool release_sipp(uint32_t id) { return p.send_sscc(id, "1"); }

    size_t logged(const std::string &text) { return phone_test::countOf(p.log(), text); }

    std::string diag() { return phone_test::sippLogs(run) + p.log(); }
};

TEST_F(SipReoffer, HoldDirectionsOffersWithoutSdpRefusalsAndUpdates)
{
    p.start();
    uint32_t id = answered_call("caller_reoffers.xml");
    ASSERT_NE(0u, id);
    // Re-INVITEs: sendonly, sendrecv, recvonly (answered sendonly), sendrecv, no SDP, and
    // telephone-event 95; UPDATEs: telephone-event 95, no SDP, an offer.
    ASSERT_TRUE(waitFor([&] { return logged("update received") == 3; }, 20000)) << diag();
    EXPECT_EQ(2u, logged("PUT TO HOLD"));
    EXPECT_EQ(2u, logged("GET FROM HOLD"));
    EXPECT_EQ(1u, logged("re-INVITE w/o SDP"));
    p.query("monitoring.db", "UPDATE Calls SET time_create = '2000-01-01 00:00:00' WHERE id = " + std::to_string(id) + ";");
    EXPECT_NE("", p.call_column((int)id, "time_start_talking"));

    // An UPDATE whose Remote-Party-ID marks the history as new.
    ASSERT_TRUE(release_sipp(id));
    ASSERT_TRUE(waitFor([&] { return logged("update received") == 4; }, 10000)) << diag();
    EXPECT_TRUE(waitFor([&] { return p.call_column((int)id, "time_start_talking").empty(); }, 5000));
    EXPECT_NE("2000-01-01 00:00:00", p.call_column((int)id, "time_create"));
    ASSERT_TRUE(release_sipp(id));
    EXPECT_EQ(0, done.get()) << diag();

    // The refused offers got 488 and left the call as it was; every other one 200.
    std::string messages = p.sipp_messages(run);
    EXPECT_EQ(2u, phone_test::countOf(messages, "SIP/2.0 488"));
    EXPECT_EQ(0u, phone_test::countOf(messages, "SIP/2.0 500"));
    EXPECT_TRUE(waitFor([&] { return p.call_column((int)id, "id").empty(); }, 10000));
}

TEST_F(SipReoffer, PinnedCallKeepsItsMedia)
{
    p.start();
    uint32_t id = answered_call("caller_reoffers_pinned.xml");
    ASSERT_NE(0u, id);
    uint8_t pin[12] = {msg_pin};
    memcpy(pin + 4, &id, 4);
    pin[9] = 1;
    ASSERT_TRUE(p.to_sip(std::vector<uint8_t>(pin, pin + sizeof pin)));
    // The pin reaches the engine before the INFO that lets SIPp re-offer.
    ASSERT_TRUE(release_sipp(id));
    EXPECT_EQ(0, done.get()) << diag();
    EXPECT_EQ(4u, logged("(pinned): re-INVITE from"));
    EXPECT_EQ(1u, logged("answer 200 ok with supported media string:"));
    EXPECT_EQ(2u, logged("answer 200 ok with supported media string(audio should not hold):"));
    EXPECT_EQ(1u, logged("not acceptable! on pinned call"));
    EXPECT_EQ(0u, logged("PUT TO HOLD"));
}

}  // namespace
