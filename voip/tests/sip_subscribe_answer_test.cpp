// Answers to the engine's SUBSCRIBEs on a subscription record of a BLF entry: the record's
// mark, expiry and re-subscribe timer, and the entry's BLF row in a laid-out run root.
#include <sqlite3.h>

#include "database/database.h"
#include "links_test_util.h"
#include "sip_db_fixture.h"

using namespace sdp_test;

namespace {

// "direct,state" of a BLF row, or "(none)".
std::string blf_row(int id)
{
    // Stays for a missing row, and also when the file can't be opened or the query fails.
    std::string out = "(none)";
    sqlite3 *db = nullptr;
    if (sqlite3_open(phone_test::rootPath(DB_MONITORING_BLF).c_str(), &db) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);  // the program may be writing the file
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "SELECT direct, state FROM BLF WHERE call_id = ?", -1, &st, nullptr);
        sqlite3_bind_int(st, 1, id);
        if (sqlite3_step(st) == SQLITE_ROW)
            out = std::to_string(sqlite3_column_int(st, 0)) + "," + std::to_string(sqlite3_column_int(st, 1));
        sqlite3_finalize(st);
    }
    // Runs after a failed open too: SQLite usually hands out a handle even then, and closing a
    // null one does nothing.
    sqlite3_close(db);
    return out;
}

// Each test hands an answer straight to the engine's handler, so no SIP traffic is needed. SetUp
// provides the event loop for the timers and one BLF row; entry_record() ties a record to that
// row.
struct SubscribeAnswer : DbFixture {
    su_root_t *root = nullptr;
    nua_handle_t *nh = (nua_handle_t *)0x1; // compared only, never used
    int row = 0;

    void SetUp() override
    {
        DbFixture::SetUp();
        root = su_root_create(nullptr);
        sip_stack.root = root;
        // Differs from the Expires of 300 in the 200 answer, so the expiry test can tell the
        // server's value from the configured one.
        profiles[0].subscription_interval = 600;
        profiles[0].ReSubscribeInterval = 30;
        row = sql_insert_blf(0, "2001");
        ASSERT_GT(row, 0);
    }
    void TearDown() override
    {
        // Records go before the root is destroyed, because their re-subscribe timers run on it. A
        // test that already released its entry leaves a null call here.
        for (auto &s : blf_subscriptions) {
            if (s.call)
                self_call_destroy(s.call);
            s = {nullptr, 0, -1};
        }
        Fixture::TearDown();
        su_root_destroy(root);
        sip_stack.root = nullptr;
    }

    // The subscription record of BLF entry 3, flagged subscribed.
    sip_call *entry_record()
    {
        sip_call *call = new_call(CALL_SUBSCRIBED | CALL_NO_MEDIA, 0);
        call->nh = nh;
        blf_subscriptions[3] = {call, row, 1};
        snprintf(blf_entries[3].number, sizeof blf_entries[3].number, "2001");
        return call;
    }
};

TEST_F(SubscribeAnswer, AcceptedMarksTheRecordArmsItsTimerAndSetsTheExpiry)
{
    sip_call *call = entry_record();
    // entry_record() sets the mark, so it is cleared here to prove that the 200 sets it.
    call->flags &= ~(uint32_t)CALL_SUBSCRIBED;
    std::string text = "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 10.0.0.1;branch=z9hG4bK1\r\n"
                       "From: <sip:1001@10.0.0.2>;tag=1\r\nTo: <sip:2001@10.0.0.2>;tag=2\r\n"
                       "Call-ID: s1\r\nCSeq: 1 SUBSCRIBE\r\nExpires: 300\r\nContent-Length: 0\r\n\r\n";
    // The parsed headers belong to msg, so it is destroyed only after the handler has read them.
    msg_t *msg = msg_make(sip_default_mclass(), 0, text.data(), (isize_t)text.size());
    ASSERT_EQ(0, self_r_subscribe(call, nh, 200, sip_object(msg)));
    EXPECT_TRUE(call->flags & CALL_SUBSCRIBED);
    ASSERT_NE(nullptr, call->resubscribe_timer);
    EXPECT_TRUE(su_timer_is_set(call->resubscribe_timer));
    struct timespec ts;
    clock_gettime(CLOCK_BOOTTIME, &ts);
    // The expiry is an absolute time in boot-clock seconds: an answer at 1000 gives 1300, with 2
    // seconds allowed for the calls in between.
    EXPECT_NEAR((double)(ts.tv_sec + 300), (double)call->expires_at, 2.0);
    msg_destroy(msg);
}

TEST_F(SubscribeAnswer, AFailureClearsTheMarkAndTheBlfRow)
{
    // Non-zero values first, so "0,0" below can only come from the handler; the 123 in expires_at
    // serves the same purpose.
    sql_update_blf(row, 0, "2001", 1, 2);
    sip_call *call = entry_record();
    call->expires_at = 123;
    EXPECT_EQ(0, self_r_subscribe(call, nh, 403, nullptr));
    EXPECT_FALSE(call->flags & CALL_SUBSCRIBED);
    EXPECT_EQ("0,0", blf_row(row));
    EXPECT_EQ(0, call->expires_at);
    EXPECT_TRUE(su_timer_is_set(call->resubscribe_timer));
    EXPECT_EQ(call, blf_subscriptions[3].call) << "the record stays for the timer";
}

TEST_F(SubscribeAnswer, AnUnknownSubscriptionReleasesTheEntryAndItsRow)
{
    sip_call *call = entry_record();
    call->nh = nullptr; // no handle to destroy in this test
    // A return of 1 goes with a released record, where the 200 and 403 answers return 0 and keep
    // it. From here on call must not be dereferenced.
    EXPECT_EQ(1, self_r_subscribe(call, nullptr, 481, nullptr));
    EXPECT_EQ(nullptr, blf_subscriptions[3].call);
    EXPECT_EQ(-1, blf_subscriptions[3].version);
    EXPECT_EQ("(none)", blf_row(row));
    EXPECT_EQ(nullptr, sip_stack.call_list);
    bool reload_sent = false;
    // Other frames may have been captured as well, so one match among them is enough: module 6 is
    // the UI and 120 the BLF message.
    for (const sent_frame &f : capture_take())
        reload_sent |= f.dst == 6 && !f.payload.empty() && f.payload[0] == 120;
    EXPECT_TRUE(reload_sent) << "the UI reloads its BLF table";
}

TEST_F(SubscribeAnswer, AnAuthenticationResultWithNothingToRestartRearmsTheTimer)
{
    sip_call *call = entry_record();
    call->flags |= CALL_AUTH_TRIED;
    call->auth_state = 5;
    call->expires_at = 99;
    // With nothing restarted, no SUBSCRIBE answer will follow, so the timer has to bring the next
    // attempt.
    self_r_authenticate(call, nh, nua_r_authenticate, 202, "No operation to restart");
    EXPECT_FALSE(call->flags & CALL_AUTH_TRIED);
    EXPECT_TRUE(su_timer_is_set(call->resubscribe_timer));
    EXPECT_EQ(0, call->expires_at);
}

}  // namespace
