// Call clearing on the engine library: what msg_clear does to a call record in each of its
// states, the Reason texts and the refusal statuses. The wire side runs against SIPp in the
// call tests.
#include <sqlite3.h>

#include "broker_msg.h"
#include "database/database.h"
#include "links_test_util.h"
#include "sip_db_fixture.h"

using namespace sdp_test;

namespace {

struct CallClear : DbFixture {
    void SetUp() override
    {
        DbFixture::SetUp();
        monitoring_exec("DELETE FROM Calls; DELETE FROM RTP;");
    }

    sip_call *call_with_row(uint32_t flags)
    {
        int id = sql_insert_call("1002", 0);
        EXPECT_GT(id, 0);
        sip_call *call = new_call(flags, (uint32_t)id);
        call->to = sip_to_make(call->home, "<sip:1002@10.0.0.2>");
        return call;
    }

    static void clear(uint32_t call_id, int cause, int extra = 0)
    {
        itc_clear_msg m;
        memset(&m, 0, sizeof m);
        m.type = msg_clear;
        m.call_id = call_id;
        m.cause = cause;
        m.extra = extra;
        self_on_clear(&m);
    }

    // Commands sent to the media engine and the UI, in order.
    static std::vector<int> commands()
    {
        std::vector<int> out;
        for (const sent_frame &f : capture_take())
            if (!f.payload.empty())
                out.push_back(f.payload[0]);
        return out;
    }

    static std::string status_of(uint32_t id)
    {
        call_row row;
        memset(&row, 0, sizeof row);
        return sql_fill_call_fields((int)id, &row) == 0 ? row.status : "(none)";
    }

    static bool logged(const std::string &text) { return log().find(text) != std::string::npos; }
};

TEST_F(CallClear, ReasonHeadersCarryTheMappedCauseAndItsText)
{
    const struct {
        int clear_reason;
        const char *reason;
    } cases[] = {
        {2, "Q.850;cause=16;text=\"Normal call clearing\""},
        {3, "Q.850;cause=17;text=\"User busy\""},
        {20, "Q.850;cause=113;text=\"Do not disturb\""},
        {21, "Q.850;cause=3;text=\"No route to destination\""},
        {18, "Q.850;cause=112;text=\"Call completed elsewhere\""},
        {0, "Q.850;cause=16;text=\"Normal call clearing\""},
        {22, "Q.850;cause=16;text=\"Normal call clearing\""},
    };
    for (const auto &c : cases) {
        char *r = make_reason_header(sip_stack.home, c.clear_reason);
        EXPECT_STREQ(c.reason, r) << "clear reason " << c.clear_reason;
        su_free(sip_stack.home, r);
    }
}

TEST_F(CallClear, EveryRefuseReasonGivesAFinalStatus)
{
    const struct {
        int refuse_reason, status;
        bool logged;
    } cases[] = {{480, 480, false}, {486, 486, false}, {404, 404, false}, {0, 486, true}, {603, 486, true}};
    for (const auto &c : cases) {
        truncate(log_path().c_str(), 0);
        EXPECT_EQ(c.status, refuse_status(c.refuse_reason, "busy")) << c.refuse_reason;
        EXPECT_EQ(c.logged, logged("Unknown reason for busy (" + std::to_string(c.refuse_reason) + ")"));
    }
}

TEST_F(CallClear, AConnectedCallStopsItsMediaBeforeTheByeAndWaitsForTheEnd)
{
    sip_call *call = call_with_row(CALL_OUTGOING | CALL_CONNECTED);
    commands();

    clear(call->call_id, 2);
    EXPECT_EQ(std::vector<int>{eStopRTP}, commands());
    EXPECT_EQ((uint32_t)(CALL_OUTGOING | CALL_TERMINATING), call->flags);
    EXPECT_EQ(2u, call->clear_reason);
    char line[64];
    snprintf(line, sizeof line, "call %08x,flags(00000009): endpoint 0 cleared", call->call_id);
    EXPECT_TRUE(logged(line));

    // A second clear changes nothing until the stack reports the end.
    clear(call->call_id, 21);
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(2u, call->clear_reason);
    EXPECT_TRUE(logged("wait for termination"));
}

TEST_F(CallClear, AnUnansweredOutgoingCallIsCancelledUnlessATransferReplacesIt)
{
    sip_call *call = call_with_row(CALL_OUTGOING | CALL_ALERTED);
    profiles[0].UseReplaces = 1;
    clear(call->call_id, 2, 1);
    EXPECT_TRUE(logged("replaces is on, it is CallTransfer - do not send CANCEL"));
    EXPECT_EQ(0u, call->flags & CALL_CANCEL_SENT);
    EXPECT_EQ("ringing", status_of(call->call_id));

    clear(call->call_id, 2, 0);
    EXPECT_TRUE(logged("CANCEL to sip:1002@10.0.0.2"));
    EXPECT_EQ((uint32_t)CALL_CANCEL_SENT, call->flags & CALL_CANCEL_SENT);
    EXPECT_EQ("canceled", status_of(call->call_id));
}

TEST_F(CallClear, AnUnansweredIncomingCallIsRefusedEvenWithAnUnknownRefuseReason)
{
    sip_call *call = call_with_row(0);
    profiles[0].RefuseReason = 0;
    clear(call->call_id, 2);
    EXPECT_TRUE(logged("Unknown reason for busy (0)"));
    EXPECT_EQ((uint32_t)CALL_TERMINATING, call->flags);
}

TEST_F(CallClear, AClearForAnUnknownCallStillRemovesItsRow)
{
    int id = sql_insert_call("1003", 0);
    ASSERT_GT(id, 0);
    commands();
    clear((uint32_t)id, 2);
    EXPECT_EQ("(none)", status_of((uint32_t)id));
    EXPECT_EQ(std::vector<int>{eStopRTP}, commands());

    sip_call *reg = new_call(CALL_NO_MEDIA | CALL_REGISTERED, 0x77);
    clear(reg->call_id, 2);
    EXPECT_TRUE(logged("call 00000077: it is registration!"));
    EXPECT_EQ(0u, reg->flags & CALL_TERMINATING);
}


// The end of a transferred call: rows and IPC 92 at once (none for a service call); a 200
// also hangs the call up.
TEST_F(CallClear, ATransferredCallEndsInTheDatabaseAndByeFollowsOnlyA200)
{
    const struct {
        int status;
        uint32_t service_call;
        std::vector<int> commands;
        uint32_t flags;
    } cases[] = {
        {200, 0, {eStopRTP, 92}, CALL_OUTGOING | CALL_TERMINATING},
        {486, 0, {eStopRTP, 92}, CALL_OUTGOING | CALL_CONNECTED},
        {200, 1, {eStopRTP}, CALL_OUTGOING | CALL_TERMINATING},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.service_call ? " service call" : ""));
        sip_call *call = call_with_row(CALL_OUTGOING | CALL_CONNECTED);
        call->service_call = c.service_call;
        commands();
        end_transferred_call(call, c.status);
        EXPECT_EQ(c.commands, commands());
        EXPECT_EQ("(none)", status_of(call->call_id));
        EXPECT_EQ(c.flags, call->flags);
        self_call_destroy(call);
    }
}

}  // namespace
