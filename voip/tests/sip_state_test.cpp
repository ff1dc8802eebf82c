// Call state: sequences of nua_i_state events with their offer/answer flags and SDP, as the
// stack reports them, on call records with Calls rows in a laid-out run root. What reaches
// the media engine and the UI program is read from the captured frames.
#include <sqlite3.h>

#include <algorithm>

#include <sofia-sip/nua_tag.h>
#include <sofia-sip/soa_tag.h>

#include "broker_msg.h"
#include "database/database.h"
#include "links/send_message_to_modules.h"
#include "links_test_util.h"
#include "sip_db_fixture.h"

using namespace sdp_test;

namespace {

// Media lines only: G.711 A-law as payload type 8, with DTMF events 0 to 15 as type 101. The
// incoming call tests use the same text as the peer's offer.
const char kAnswer[] = "m=audio 5004 RTP/AVP 8 101\r\na=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15\r\n";

// Flushes pending history writes first, then counts through a connection of its own. Gives -1 when
// the file cannot be opened or the query yields no row. Callers compare with a count taken
// earlier, so rows left by other tests do not matter.
int history_rows()
{
    sql_history_flush();
    sqlite3 *db = nullptr;
    int n = -1;
    if (sqlite3_open(phone_test::rootPath(DB_HISTORY).c_str(), &db) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM HistoryCalls", -1, &st, nullptr);
        if (sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    // Called after a failed open too, since SQLite can hand out a handle even then.
    sqlite3_close(db);
    return n;
}

// The flags of one nua_i_state.
struct state {
    // Tests fill this by position: state, offer sent, answer received, offer received, answer
    // sent, local SDP, remote SDP. So {nua_callstate_ready, 0, 0, 0, 1, sdp} is a ready state in
    // which our answer, sdp, went out. Reordering the fields would silently change the meaning of
    // those lists.
    int callstate;
    int os = 0, ar = 0, orc = 0, as = 0;
    const sdp_session_t *local = nullptr, *remote = nullptr;
};

// A test makes a call with call_with_row(), feeds it stack events through step(), and then looks
// at three places: the call record, the Calls row through status_of(), and the commands sent
// through frames().
struct CallState : DbFixture {
    void SetUp() override
    {
        // The base fixture comes first because the tables emptied next belong to the run root it
        // lays out.
        DbFixture::SetUp();
        monitoring_exec("DELETE FROM Calls; DELETE FROM RTP;");
    }

    // A call of account 0 with a Calls row whose id is the call id.
    sip_call *call_with_row(uint32_t flags)
    {
        // The row comes first, since its id becomes the call's own. That shared id is how
        // status_of(call->call_id) finds the row later.
        int id = sql_insert_call("1002", 0);
        EXPECT_GT(id, 0);
        sip_call *call = new_call(flags, (uint32_t)id);
        call->to = sip_to_make(call->home, "<sip:1002@10.0.0.2>");
        return call;
    }

    // 1 when the call and its handle went.
    static int step(sip_call *call, const state &s, sip_t const *sip = nullptr)
    {
        // Absent sessions are left out, as the stack does.
        tagi_t *tags = tl_list(NUTAG_CALLSTATE(s.callstate), NUTAG_OFFER_SENT(s.os), NUTAG_ANSWER_RECV(s.ar),
                               NUTAG_OFFER_RECV(s.orc), NUTAG_ANSWER_SENT(s.as),
                               TAG_IF(s.local, SOATAG_LOCAL_SDP(s.local)),
                               TAG_IF(s.remote, SOATAG_REMOTE_SDP(s.remote)), TAG_END());
        // On a result of 1 the call record is gone and the pointer must not be used again. Tests
        // that expect this save call_id beforehand.
        int gone = self_i_state(call, nullptr, sip, tags);
        tl_vfree(tags);
        return gone;
    }

    // Commands as "<module>:<command>", in the order they were sent.
    static std::vector<std::string> frames()
    {
        // Taking the captured frames also empties the capture, so each call gives what was sent
        // since the last one. Tests call it without using the result to drop the frames of their
        // preparation. The first payload byte is the command, and frames without a payload are
        // left out.
        std::vector<std::string> out;
        for (const sent_frame &f : capture_take())
            if (!f.payload.empty())
                out.push_back(std::to_string(f.dst) + ":" + std::to_string(f.payload[0]));
        return out;
    }

    static std::string status_of(uint32_t id)
    {
        // "(none)" stands for a row that could not be read, which is what the tests expect once a
        // call has ended and its row was deleted.
        call_row row;
        memset(&row, 0, sizeof row);
        return sql_fill_call_fields((int)id, &row) == 0 ? row.status : "(none)";
    }

    // Our offer as the stack completes it.
    static std::string local_offer(sip_call *call)
    {
        // The second argument is 1 where these tests make an offer and 0 where they make an
        // answer. make_sdp() leaves its text in call->audio_sdp, so it has to run before
        // completed() reads it.
        EXPECT_EQ(0, make_sdp(call, 1, 0, 0, 0, nullptr));
        return completed(call->audio_sdp, "192.168.1.10");
    }

    static size_t pos(const std::string &text, const std::string &what)
    {
        // Records a failure when the text is absent but still returns, so the position may be
        // npos. Useful for checking which of two log lines came first.
        size_t p = text.find(what);
        EXPECT_NE(std::string::npos, p) << what;
        return p;
    }
};

// Prefixes in the form frames() produces, so that kUi + "90" equals command 90 sent to the UI
// program.
const std::string kUi = std::to_string(MODULE_PHONE) + ":";
const std::string kMedia = std::to_string(MODULE_MEDIA) + ":";

// Follows one offer and answer through sdp_state: SDP_SENT once our offer is out, back to SDP_INIT
// when the peer's answer completes the exchange. The stack then reports ready for the same answer,
// and that must not repeat any command.
TEST_F(CallState, AnOutgoingCallAnsweredStartsMediaReportsTalkingOnceAndAcks)
{
    sip_call *call = call_with_row(CALL_OUTGOING | CALL_ALERTED);
    parsed_sdp local(local_offer(call));
    parsed_sdp answer(remote_sdp(kAnswer));

    EXPECT_EQ(0, step(call, {nua_callstate_calling, 1, 0, 0, 0, local.session()}));
    EXPECT_EQ((uint32_t)SDP_SENT, call->sdp_state);
    ASSERT_NE(nullptr, call->local_offer);
    EXPECT_NE(nullptr, call->streams) << "local media made from the offer";

    EXPECT_EQ(0, step(call, {nua_callstate_completing, 0, 1, 0, 0, nullptr, answer.session()}));
    EXPECT_EQ((uint32_t)SDP_INIT, call->sdp_state);
    // 0 marks the first programming of the media; a later answer on the same call sets it to 1.
    EXPECT_EQ(0u, call->media.reconfigure);
    // Compares the low byte of the flags without the media mark, so the result does not depend on
    // whether the media has been marked as started.
    EXPECT_EQ((uint32_t)(CALL_OUTGOING | CALL_CONNECTED), call->flags & 0xff & ~(uint32_t)CALL_MEDIA_STARTED);
    EXPECT_EQ("talking", status_of(call->call_id));
    // 121: the Calls row changed.
    std::vector<std::string> want = {kMedia + "127", kUi + "121", kUi + "90", kMedia + "132"};
    // The comparison covers order as well as content: the media engine is programmed before the UI
    // program hears of the change and of the talking call.
    EXPECT_EQ(want, frames());
    EXPECT_NE(std::string::npos, log().find("ACK to sip:1002@10.0.0.2"));

    // The stack's ready state after our ACK: no second report.
    EXPECT_EQ(0, step(call, {nua_callstate_ready}));
    EXPECT_TRUE(frames().empty());
}

// A proxy can pass on a 180 after the 200 it followed: the call stays answered, with no
// ringing report over the talking one and no ringback.
TEST_F(CallState, ARingingAfterTheAnswerLeavesTheCallTalking)
{
    sip_call *call = call_with_row(CALL_OUTGOING | CALL_ALERTED);
    parsed_sdp local(local_offer(call));
    parsed_sdp answer(remote_sdp(kAnswer));
    EXPECT_EQ(0, step(call, {nua_callstate_calling, 1, 0, 0, 0, local.session()}));
    EXPECT_EQ(0, step(call, {nua_callstate_completing, 0, 1, 0, 0, nullptr, answer.session()}));
    call->first_response = 1;
    // Drops the frames of the answered call, so that the check below sees what the late 180 alone
    // sends.
    frames();

    sip_message ringing("", nullptr);
    EXPECT_EQ(0, self_r_invite(180, "Ringing", nullptr, call, ringing.sip()));
    EXPECT_EQ((uint32_t)(CALL_OUTGOING | CALL_CONNECTED), call->flags & 0xff & ~(uint32_t)CALL_MEDIA_STARTED);
    EXPECT_TRUE(frames().empty());
    EXPECT_EQ("talking", status_of(call->call_id));
    EXPECT_NE(std::string::npos, log().find("180 after the answer ignored"));
}

TEST_F(CallState, ASecondAnswerReprogramsFromTheOfferCopy)
{
    sip_call *call = call_with_row(CALL_OUTGOING);
    parsed_sdp local(local_offer(call));
    parsed_sdp first(remote_sdp(kAnswer));
    parsed_sdp forked(remote_sdp("m=audio 6006 RTP/AVP 8\r\n", "10.0.0.3"));
    step(call, {nua_callstate_calling, 1, 0, 0, 0, local.session()});
    step(call, {nua_callstate_completing, 0, 1, 0, 0, nullptr, first.session()});
    frames();

    step(call, {nua_callstate_completing, 0, 1, 0, 0, nullptr, forked.session()});
    EXPECT_EQ((uint32_t)SDP_INIT, call->sdp_state);
    EXPECT_EQ(1u, call->media.reconfigure);
    EXPECT_STREQ("10.0.0.3", call->media.remote_address);
    EXPECT_EQ(6006u, call->media.remote_port);
    std::string l = log();
    EXPECT_NE(std::string::npos, l.find("second answer - reinit offer-answer operations"));
    EXPECT_NE(std::string::npos, l.find("SDP answer received <second! (reconfig)>"));
    // Command 127 alone goes out again. The Calls row and the UI program already say talking, so
    // neither 121 nor 90 follows.
    std::vector<std::string> want = {kMedia + "127"};
    EXPECT_EQ(want, frames()) << "talking is not reported again";
}

// The re-programming switch of an answer by the kind of the INVITE it answers.
TEST_F(CallState, TheAnswerSwitchFollowsTheInviteKind)
{
    // Each row looks for one piece of log text, which is why the voice to voice case appears twice
    // with the same input: once for the codec switch, once for the reconfigure note. Reconfigure
    // is 1 while voice media carries on, and 0 for a first INVITE and for the change to T.38.
    const struct {
        const char *name;
        uint32_t kind, codec, mode_codec;
        uint32_t reconfigure;
        const char *suffix;
    } cases[] = {
        {"initial INVITE", INVITE_INITIAL, 0, 0, 0, "SDP answer received\n"},
        {"hold", INVITE_HOLD, ITC_CODEC_G711A, 0, 1, "SDP answer received <put on hold! (reconfig)>"},
        {"voice to voice", INVITE_MODE, ITC_CODEC_G711A, ITC_CODEC_G711U, 1,
         "switch G.711A -> G.711U"},
        {"voice to voice suffix", INVITE_MODE, ITC_CODEC_G711A, ITC_CODEC_G711U, 1,
         "<change mode voice->voice! (reconfig)>"},
        {"voice to T.38", INVITE_MODE, ITC_CODEC_G711A, ITC_CODEC_T38, 0, "switch G.711A -> T.38"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the log so that a line from an earlier case cannot satisfy this one.
        truncate(log_path().c_str(), 0);
        sip_call *call = call_with_row(CALL_OUTGOING | CALL_CONNECTED);
        // The kind and codecs are set before the offer goes out, as the answer is judged by the
        // INVITE it belongs to.
        call->invite_kind = c.kind;
        call->codec = c.codec;
        call->mode_codec = c.mode_codec;
        parsed_sdp local(local_offer(call));
        parsed_sdp answer(remote_sdp(kAnswer));
        step(call, {nua_callstate_calling, 1, 0, 0, 0, local.session()});
        step(call, {nua_callstate_completing, 0, 1, 0, 0, nullptr, answer.session()});
        EXPECT_EQ(c.reconfigure, call->media.reconfigure);
        EXPECT_NE(std::string::npos, log().find(c.suffix));
        // The next case makes a call of its own, so this one and its frames are cleared away
        // first.
        self_call_destroy(call);
        frames();
    }
}

// The mirror of the outgoing case: the peer's offer sets SDP_RECV and is kept in remote_offer, and
// our answer brings the state back to SDP_INIT. The media record then says that we were not the
// offerer.
TEST_F(CallState, AnIncomingOfferIsTestedAndItsAnswerStartsMedia)
{
    sip_call *call = call_with_row(CALL_CONNECTED);
    // Set before the offer arrives and checked after the answer: the kind must be back at 0, so
    // that one auto-answer is acted on once.
    call->autoanswer_kind = 2;
    call->autoanswer_mute = 1;
    parsed_sdp offer(remote_sdp(kAnswer));
    step(call, {nua_callstate_received, 0, 0, 1, 0, nullptr, offer.session()});
    EXPECT_EQ((uint32_t)SDP_RECV, call->sdp_state);
    EXPECT_NE(nullptr, call->remote_offer);
    EXPECT_NE(std::string::npos, log().find("SDP offer received"));

    // Has to follow the received state, because our answer is made against the offer which that
    // step kept.
    ASSERT_EQ(0, make_sdp(call, 0, 0, 0, 0, nullptr));
    parsed_sdp answer(completed(call->audio_sdp, "192.168.1.10"));
    step(call, {nua_callstate_ready, 0, 0, 0, 1, answer.session()});
    EXPECT_EQ((uint32_t)SDP_INIT, call->sdp_state);
    EXPECT_EQ(0u, call->media.offerer);
    EXPECT_EQ(0u, call->media.reconfigure);
    EXPECT_NE(nullptr, call->local_offer) << "the answer becomes the local copy";
    EXPECT_NE(std::string::npos, log().find("SDP answer sent for the first invite"));
    EXPECT_EQ(0u, call->autoanswer_kind);
    // The received state offered the call to the UI (IPC 95) before it was answered.
    std::vector<std::string> want = {kUi + "95", kMedia + "127", kUi + "139"};
    EXPECT_EQ(want, frames());
}

TEST_F(CallState, ReInviteAnswersReprogramAndClearTheirMarks)
{
    // Three reasons for answering an offer within a running call. Each one programs the media
    // again, with reconfigure at 1, and is told apart by the wording of its log line.
    const struct {
        uint32_t flags;
        const char *what;
    } cases[] = {
        {CALL_HOLD_REINVITE, "hold re-invite (reconfig)"},
        {CALL_MODE_REINVITE_ANSWERED, "mode re-invite (reconfig)"},
        {CALL_UPDATE, "mode update (reconfig)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sip_call *call = call_with_row(CALL_CONNECTED);
        parsed_sdp offer(remote_sdp(kAnswer));
        step(call, {nua_callstate_ready, 0, 0, 1, 0, nullptr, offer.session()});
        // Marked between the offer and the answer, because a ready state clears CALL_UPDATE, and a
        // mark set earlier could be used up by the offer's step.
        call->flags |= c.flags;
        ASSERT_EQ(0, make_sdp(call, 0, 0, 0, 0, nullptr));
        parsed_sdp answer(completed(call->audio_sdp, "192.168.1.10"));
        step(call, {nua_callstate_ready, 0, 0, 0, 1, answer.session()});
        EXPECT_EQ(1u, call->media.reconfigure);
        EXPECT_NE(std::string::npos, log().find(std::string("SDP answer sent for the ") + c.what));
        // CALL_UPDATE is not part of this mask; AnUpdateExchangeIsConsumedOnce checks how that
        // mark is cleared.
        EXPECT_EQ(0u, call->flags & (CALL_HOLD_REINVITE | CALL_MODE_REINVITE_ANSWERED));
        self_call_destroy(call);
        frames();
    }
}

// Our CANCEL can cross the peer's 200 on the way. SIP then requires an ACK for the 200 and a BYE
// to end the call that came about.
TEST_F(CallState, ACallCancelledAndThenAnsweredIsAckedBeforeItsBye)
{
    sip_call *call = call_with_row(CALL_OUTGOING | CALL_ALERTED | CALL_CANCEL_SENT);
    step(call, {nua_callstate_completing});
    // An exact comparison: the cancel mark has given way to the terminating one, and the call has
    // not become connected.
    EXPECT_EQ((uint32_t)(CALL_OUTGOING | CALL_ALERTED | CALL_TERMINATING), call->flags);
    std::string l = log();
    // The log positions give the order. The BYE has to come second, since the ACK completes the
    // INVITE it ends.
    EXPECT_LT(pos(l, "ACK to"), pos(l, "BYE of the cancelled call"));
    EXPECT_EQ(std::string::npos, l.find("call answered"));
    EXPECT_TRUE(frames().empty()) << "never talking";
    EXPECT_NE("talking", status_of(call->call_id));
}

TEST_F(CallState, AnUpdateExchangeIsConsumedOnce)
{
    sip_call *call = call_with_row(CALL_OUTGOING | CALL_CONNECTED | CALL_UPDATE);
    step(call, {nua_callstate_completing});
    EXPECT_EQ(0u, call->flags & CALL_UPDATE);
    EXPECT_NE(std::string::npos, log().find("process after update"));
    EXPECT_EQ(std::string::npos, log().find("ACK to")) << "the UPDATE's 200 needs no ACK";
    // Set a second time because the first step used it up. This shows that the ready state
    // consumes the mark just as the completing state does.
    call->flags |= CALL_UPDATE;
    step(call, {nua_callstate_ready});
    EXPECT_EQ(0u, call->flags & CALL_UPDATE);
    EXPECT_TRUE(frames().empty());
}

TEST_F(CallState, TheReadyStateOfAHoldReInviteWritesTheCallsRow)
{
    // Hold states 1 and 2 leave the row "holded", 0 and 3 leave it "talking". For example, hold 3
    // fails both comparisons below, so "talking" is expected.
    for (uint32_t hold : {1u, 2u, 0u, 3u}) {
        SCOPED_TRACE(hold);
        sip_call *call = call_with_row(CALL_OUTGOING | CALL_CONNECTED);
        call->invite_kind = INVITE_HOLD;
        call->hold_state = hold;
        step(call, {nua_callstate_ready});
        EXPECT_EQ(hold == 1 || hold == 2 ? "holded" : "talking", status_of(call->call_id));
        self_call_destroy(call);
    }
}

TEST_F(CallState, AServiceCallGetsAnEndTimerInsteadOfReports)
{
    // The end timer is created on the stack's event loop, which this fixture otherwise leaves out,
    // so the test brings its own root.
    sip_stack.root = su_root_create(nullptr);
    sip_call *call = call_with_row(CALL_OUTGOING | CALL_ALERTED);
    call->service_call = 1;
    parsed_sdp answer(remote_sdp(kAnswer));
    step(call, {nua_callstate_completing, 0, 1, 0, 0, nullptr, answer.session()});
    EXPECT_NE(nullptr, call->service_call_timer);
    EXPECT_EQ((uint32_t)SDP_INIT, call->sdp_state) << "no offer/answer tracking";
    EXPECT_TRUE(frames().empty());
    EXPECT_NE(std::string::npos, log().find("created end service call timer"));
    // The call goes before the root, because its timer belongs to that root. The pointer is then
    // cleared so that later tests do not meet a destroyed root.
    self_call_destroy(call);
    su_root_destroy(sip_stack.root);
    sip_stack.root = nullptr;
}

TEST_F(CallState, TerminatedEndsTheCallOnceForTheUi)
{
    // Ended by the peer: one history row, one IPC 92.
    int before = history_rows();
    sip_call *call = call_with_row(CALL_OUTGOING | CALL_CONNECTED);
    // Saved now, because the terminated state frees the call and its id is still needed for the
    // checks.
    uint32_t id = call->call_id;
    sip_message bye("", nullptr);
    EXPECT_EQ(1, step(call, {nua_callstate_terminated}, bye.sip()));
    EXPECT_EQ(nullptr, sip_call_find(id));
    EXPECT_EQ("(none)", status_of(id));
    EXPECT_EQ(before + 1, history_rows());
    // 128 goes to the media engine and 92 to the UI program, in that order.
    std::vector<std::string> want = {kMedia + "128", kUi + "92"};
    EXPECT_EQ(want, frames());

    // Our CANCEL answered, then the terminated state: still one of each.
    call = call_with_row(CALL_OUTGOING | CALL_ALERTED | CALL_CANCEL_SENT);
    // The answer to our CANCEL already writes the history row, while the call itself lives on,
    // hence the 0. The terminated state that follows removes the call and must leave the count at
    // before + 2.
    EXPECT_EQ(0, self_r_cancel(call, nullptr));
    EXPECT_EQ(before + 2, history_rows());
    EXPECT_EQ(1, step(call, {nua_callstate_terminated}));
    EXPECT_EQ(before + 2, history_rows());
    std::vector<std::string> frames_seen = frames();
    // Counts across both steps, since frames() was not called between them. A 92 from each step
    // would give 2.
    EXPECT_EQ(1, std::count(frames_seen.begin(), frames_seen.end(), kUi + "92"));
}

// The mark holds for one terminated state. It is cleared as it is used, so the next such state
// ends the call in the usual way.
TEST_F(CallState, ADontTerminateCallLivesOn)
{
    sip_call *call = call_with_row(CALL_OUTGOING | CALL_CONNECTED);
    call->dont_terminate = 1;
    EXPECT_EQ(0, step(call, {nua_callstate_terminated}));
    EXPECT_EQ(call, sip_call_find(call->call_id));
    EXPECT_EQ(0u, call->dont_terminate);
    EXPECT_NE("(none)", status_of(call->call_id));
    EXPECT_TRUE(frames().empty());
}

// A challenge to our BYE that will not be answered ends the call here: the stack reports
// nothing more for it.
TEST_F(CallState, AnUnansweredChallengeToOurByeEndsTheCallOnce)
{
    const struct {
        const char *name;
        uint32_t flags;
    } cases[] = {
        {"second challenge", CALL_TERMINATING | CALL_AUTH_TRIED},
        {"challenge from a host that is no server of the account", CALL_TERMINATING},
    };
    sip_message challenge("", nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sip_call *call = call_with_row(c.flags);
        // A host that is no server of the account, so in the second case the challenge is refused
        // although no authentication was tried before.
        snprintf(call->next_hop, sizeof call->next_hop, "10.9.9.9");
        uint32_t id = call->call_id;
        // 1 means that the call went within this step, with the same two commands a terminated
        // state sends. Without this the record and its Calls row would stay behind.
        EXPECT_EQ(1, self_r_bye(call, nullptr, 401, "Unauthorized", challenge.sip()));
        EXPECT_EQ(nullptr, sip_call_find(id));
        EXPECT_EQ("(none)", status_of(id));
        std::vector<std::string> want = {kMedia + "128", kUi + "92"};
        EXPECT_EQ(want, frames());
    }
    // A plain 200 is the contrast: the call has to stay until its terminated state, or that later
    // event would arrive for a freed record.
    sip_call *call = call_with_row(CALL_TERMINATING);
    EXPECT_EQ(0, self_r_bye(call, nullptr, 200, "OK", challenge.sip()));
    EXPECT_EQ(call, sip_call_find(call->call_id)) << "the stack's terminated state ends it";
}

// The dispatcher hands the stack's events to these steps; a call they end is not touched
// again by its tail.
TEST_F(CallState, TheDispatcherEndsACallOnItsTerminatedState)
{
    sip_call *call = call_with_row(CALL_OUTGOING | CALL_CONNECTED);
    uint32_t id = call->call_id;
    tagi_t *tags = tl_list(NUTAG_CALLSTATE(nua_callstate_terminated), TAG_END());
    // The call travels as the handle's magic pointer, which is how the dispatcher finds it. The
    // callback returns nothing, so the end of the call is checked through the id saved above.
    self_callback(nua_i_state, 200, "OK", nullptr, nullptr, nullptr, (nua_hmagic_t *)call, nullptr, tags);
    tl_vfree(tags);
    EXPECT_EQ(nullptr, sip_call_find(id));
    std::vector<std::string> want = {kMedia + "128", kUi + "92"};
    EXPECT_EQ(want, frames());
}

TEST_F(CallState, ReferAnswersReportAFailedTransfer)
{
    // 202 and 100 are no failure, 403 is a plain refusal. 407 counts as failed because next_hop,
    // set below, is no server of the account, so the challenge goes unanswered.
    const struct {
        int status;
        const char *line;
        bool failed;
    } cases[] = {
        {202, "202 Accepted", false},
        {100, "Proxy 100 wait 202 Accepted", false},
        {403, "REFER: 403", true},
        {407, "trying to authenticate REFER", true}, // no server of the account asks
    };
    sip_message challenge("", nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        // The check for "transfer failed" also expects its absence, so text left by an earlier
        // case would give a wrong result.
        truncate(log_path().c_str(), 0);
        sip_call *call = call_with_row(CALL_CONNECTED);
        snprintf(call->next_hop, sizeof call->next_hop, "10.9.9.9");
        self_r_refer(call, nullptr, c.status, "x", challenge.sip());
        std::string l = log();
        EXPECT_NE(std::string::npos, l.find(c.line));
        EXPECT_EQ(c.failed, l.find("transfer failed") != std::string::npos);
        self_call_destroy(call);
    }
}

TEST_F(CallState, AForwardedCallWritesItsForwardReason)
{
    // The flag says that a forward reason is present and forward_kind holds it. The value 3 has to
    // arrive unchanged in the history row's forward_reason.
    sip_call *call = call_with_row(CALL_CONNECTED | CALL_FORWARD_REASON);
    call->forward_kind = 3;
    step(call, {nua_callstate_terminated});
    // History rows can still be waiting to be written; without the flush, the separate connection
    // below might not see this call's row.
    sql_history_flush();
    sqlite3 *db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(phone_test::rootPath(DB_HISTORY).c_str(), &db));
    sqlite3_stmt *st = nullptr;
    // The newest row is this call's, whatever earlier tests have left in the table.
    sqlite3_prepare_v2(db, "SELECT forward_reason FROM HistoryCalls ORDER BY id DESC LIMIT 1", -1, &st, nullptr);
    ASSERT_EQ(SQLITE_ROW, sqlite3_step(st));
    EXPECT_EQ(3, sqlite3_column_int(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// A global, because the callback that counts in it captures nothing.
int g_busy_pauses;

// The Call-ID of an incoming INVITE is copied before the Calls row exists and written once it
// does. The early copy touches no file: while another program holds monitoring.db, the
// stack's thread does not wait for it.
TEST_F(CallState, TheCallIdReachesTheCallsRowOnceTheRowExists)
{
    // Call id 0: the record exists but has no Calls row yet, as when an INVITE has just come in.
    sip_call *call = new_call(0, 0);
    sip_call_id_t *header = sip_call_id_make(call->home, "ringing-1@10.0.0.2");
    ASSERT_NE(nullptr, header);

    sqlite3 *holder = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(phone_test::rootPath(DB_MONITORING).c_str(), &holder));
    // The exclusive transaction keeps other connections from writing the file, so a write
    // attempted now would find the database busy.
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr));
    g_busy_pauses = 0;
    // Counts the waits on a busy database. A count of 0 afterwards shows that the early copy did
    // not wait for the lock.
    sql_set_busy_pause([](int) { g_busy_pauses++; });
    store_call_id_header(call, header);
    sql_set_busy_pause(nullptr);
    // The lock has to go before the insert below, which writes to the same file.
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(0, g_busy_pauses);
    ASSERT_NE(nullptr, call->sip_call_id);

    int id = sql_insert_call("1002", 0);
    ASSERT_GT(id, 0);
    call->call_id = (uint32_t)id;
    // The same call with the same header as before; what differs is that call_id now names a row,
    // so this time the text is written to sip_id.
    store_call_id_header(call, header);
    sqlite3 *db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(phone_test::rootPath(DB_MONITORING).c_str(), &db));
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "SELECT sip_id FROM Calls WHERE id = ?1", -1, &st, nullptr);
    sqlite3_bind_int(st, 1, id);
    ASSERT_EQ(SQLITE_ROW, sqlite3_step(st));
    EXPECT_STREQ("ringing-1@10.0.0.2", (const char *)sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
}

}  // namespace
