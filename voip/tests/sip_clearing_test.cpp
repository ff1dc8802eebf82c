// Call clearing on the wire: the phone calls SIPp and the call ends by the pbx side's
// msg_clear, the media engine's RTCP report or the peer's BYE (the end-call key's CANCEL is
// in the outgoing call tests).
#include "call_fixture.h"

using namespace call;

namespace {

struct SipClearing : ::testing::Test {
    phone p;

    // Starts SIPp on scenario as the callee and has the phone call it with the make-call key.
    // The call id, or -1.
    int call_sipp(const std::string &scenario, phone_test::SippRun *run, std::future<int> *done,
                  const std::string &name)
    {
        *run = p.sipp(scenario, name);
        run->localPort = phone_test::freeUdpTcpPort();
        // Listening before the INVITE goes: a closed port makes the stack answer 503 itself.
        *done = phone::start_listening_sipp(*run);
        int id = p.insert_outgoing_call("2002@127.0.0.1:" + std::to_string(run->localPort));
        if (id < 0 || !p.key(KEY_MAKE_CALL, id))
            return -1;
        return id;
    }

    // Waits for IPC cmd about call_id to the UI.
    bool ui_got(uint8_t cmd, int call_id, int timeout_ms = 10000)
    {
        return p.ui.waitFor([&](const phone_test::BusFrame &f) {
            return f.payload.size() >= 5 && f.payload[0] == cmd && i32_at(f.payload, 1) == call_id;
        }, timeout_ms) >= 0;
    }

    // A media engine frame cmd (eStartRTP 127, eStopRTP 128) about call_id (the id as decimal
    // text, NUL-padded).
    static bool about(const phone_test::BusFrame &f, uint8_t cmd, int call_id)
    {
        if (f.payload.size() < 2 || f.payload[0] != cmd)
            return false;
        const std::string text(f.payload.begin() + 1, f.payload.end());
        return text.substr(0, text.find('\0')) == std::to_string(call_id);
    }
    // Waits for eStopRTP of call_id to the media engine.
    bool media_stopped(int call_id)
    {
        return p.media.waitFor([&](const phone_test::BusFrame &f) { return about(f, 128, call_id); }, 10000) >= 0;
    }
    // The eStopRTP frames of call_id the media engine got so far.
    size_t stops(int call_id)
    {
        size_t n = 0;
        for (const auto &f : p.media.frames())
            n += about(f, 128, call_id);
        return n;
    }

    // The first request of method received by SIPp, as its message log shows it.
    std::string request(const phone_test::SippRun &run, const std::string &method)
    {
        std::string log = p.sipp_messages(run);
        size_t at = log.find("\n" + method + " sip:");
        if (at == std::string::npos)
            return "";
        return log.substr(at + 1, log.find("\n\n", at + 1) - at);
    }
};

}  // namespace

// Each clear reason reaches the peer as its Q.850 cause and the history row as itself; the
// media engine gets the call's stop once. A BYE that the peer answers 481 (it forgot the call)
// ends the call all the same.
TEST_F(SipClearing, ByeCarriesTheCauseOfTheClearReason)
{
    p.start(tree_set(call_tree(p.port), "config.VoIP.Accounts.Account1.RTP.Common RTPStatistics", "true"));
    const struct {
        int clear_reason;
        bool from_media; // the media engine's RTCP report instead of msg_clear
        const char *reason;
        const char *scenario;
    } cases[] = {
        {21, true, "Reason: Q.850;cause=3;text=\"No route to destination\"", "clear_answer.xml"},
        {2, false, "Reason: Q.850;cause=16;text=\"Normal call clearing\"", "clear_answer.xml"},
        {3, false, "Reason: Q.850;cause=17;text=\"User busy\"", "clear_answer.xml"},
        {20, false, "Reason: Q.850;cause=113;text=\"Do not disturb\"", "clear_answer.xml"},
        {2, false, "Reason: Q.850;cause=16;text=\"Normal call clearing\"", "clear_answer_forgotten.xml"},
    };
    int previous = -1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.clear_reason);
        phone_test::SippRun run;
        std::future<int> done;
        SCOPED_TRACE(c.scenario);
        int id = call_sipp(c.scenario, &run, &done, "clear" + std::to_string(c.clear_reason) + "-" + c.scenario);
        ASSERT_GT(id, 0);
        // The previous call's end was done on the stack's thread before this call was placed,
        // so its media frames came before this call's start: one stop (a second is refused by
        // the media engine).
        ASSERT_GE(p.media.waitFor([&](const phone_test::BusFrame &f) { return about(f, 127, id); }, 10000), 0);
        if (previous > 0)
            EXPECT_EQ(1u, stops(previous)) << "call " << previous;
        previous = id;
        ASSERT_TRUE(ui_got(90, id)) << p.log();
        if (c.from_media)
            ASSERT_TRUE(p.media.send(MODULE_VOIP, payload(134).i32(id).bytes));
        else
            ASSERT_TRUE(p.send_clear((uint32_t)id, c.clear_reason));
        ASSERT_EQ(0, done.get()) << phone_test::sippLogs(run) << p.log();
        std::string bye = request(run, "BYE");
        EXPECT_NE(std::string::npos, bye.find(c.reason)) << bye;
        EXPECT_NE(std::string::npos, bye.find("P-RTP-Stat: PS=0, OS=0, PR=0, OR=0, PL=0, JI=0")) << bye;
        EXPECT_TRUE(media_stopped(id));
        EXPECT_TRUE(ui_got(92, id)) << p.log();
        EXPECT_EQ(std::to_string(c.clear_reason), p.last_history("reason"));
        EXPECT_EQ("", p.call_column(id, "id"));
    }
}

// The peer's BYE is answered by the engine with the statistics header; the call's end
// reaches the media engine, the UI and the history.
TEST_F(SipClearing, PeersByeIsAnsweredWithStatisticsAndEndsTheCall)
{
    p.start(tree_set(call_tree(p.port), "config.VoIP.Accounts.Account1.RTP.Common RTPStatistics", "true"));
    phone_test::SippRun run;
    std::future<int> done;
    int id = call_sipp("callee_answer.xml", &run, &done, "peer_bye");
    ASSERT_GT(id, 0);
    ASSERT_EQ(0, done.get()) << phone_test::sippLogs(run) << p.log();
    std::string log = p.sipp_messages(run);
    size_t ok = log.find("SIP/2.0 200 OK", log.find("\nBYE sip:"));
    ASSERT_NE(std::string::npos, ok) << log;
    std::string answer = log.substr(ok, log.find("\n\n", ok) - ok);
    EXPECT_NE(std::string::npos, answer.find("P-RTP-Stat: PS=0, OS=0, PR=0, OR=0, PL=0, JI=0")) << answer;
    EXPECT_NE(std::string::npos, answer.find("Allow-Events: check-sync, message-summary, talk, hold, dialog, refer"))
        << answer;
    EXPECT_TRUE(media_stopped(id));
    EXPECT_TRUE(ui_got(92, id)) << p.log();
    EXPECT_EQ("", p.call_column(id, "id"));
}

// --- calls from SIPp ---

namespace {

// A message with an ISUP release body: its type, its length and the message type byte (SIPp's
// log ends a body at its first zero byte, which follows the type; the causes come from the
// same mapping as the Reason header and the release builder's own tests).
bool carries_release(const std::string &message)
{
    return message.find("Content-Type: application/ISUP;version=itu-t92+") != std::string::npos &&
           message.find("Content-Length: 6") != std::string::npos && message.find("\n\x0c\x02") != std::string::npos;
}

struct SipClearingIncoming : SipClearing {
    // Starts SIPp calling the phone with scenario and waits for the call's IPC 95: its call id.
    int incoming(const std::string &scenario, phone_test::SippRun *run, std::future<int> *done,
                 const std::string &name)
    {
        size_t from = p.ui.count();
        *run = p.sipp(scenario, name);
        *done = phone::start_sipp(*run);
        std::vector<uint8_t> invite = p.ui_wait(95, 10000, from);
        return invite.size() >= 5 ? i32_at(invite, 1) : -1;
    }

    // The first message in SIPp's log that starts with first (a status line or a method).
    std::string message(const phone_test::SippRun &run, const std::string &first)
    {
        std::string log = p.sipp_messages(run);
        size_t at = log.find("\n" + first);
        return at == std::string::npos ? "" : log.substr(at + 1, log.find("\n\n\n", at + 1) - at);
    }
};

}  // namespace

// A caller's CANCEL saying the call was answered elsewhere: the history row says so.
TEST_F(SipClearingIncoming, CancelCompletedElsewhereIsKeptInTheHistory)
{
    p.start();
    phone_test::SippRun run;
    std::future<int> done;
    int id = incoming("caller_cancels_elsewhere.xml", &run, &done, "elsewhere");
    ASSERT_GT(id, 0) << p.log() << p.sipp_messages(run);
    ASSERT_EQ(0, done.get()) << phone_test::sippLogs(run) << p.log();
    EXPECT_TRUE(ui_got(92, id)) << p.log();
    EXPECT_EQ("18", p.last_history("reason"));
    EXPECT_EQ("", p.call_column(id, "id"));
}

// msg_clear for a ringing call refuses it: clear reason 5 with 480, any other with the
// profile's RefuseReason, and an unset one with 486 rather than leaving the caller ringing.
TEST_F(SipClearingIncoming, ClearingARingingCallRefusesIt)
{
    const struct {
        const char *refuse_reason;
        int clear_reason;
        const char *status;
    } cases[] = {{"404", 2, "SIP/2.0 404 "}, {"404", 5, "SIP/2.0 480 "}, {"0", 2, "SIP/2.0 486 "}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.refuse_reason) + " " + std::to_string(c.clear_reason));
        p.stop();
        p.start(tree_set(call_tree(p.port), "config.VoIP.Accounts.Account1.SIP.Additional RefuseReason",
                         c.refuse_reason));
        phone_test::SippRun run;
        std::future<int> done;
        int id = incoming("invite_refused.xml", &run, &done, "refused" + std::to_string(c.clear_reason));
        ASSERT_GT(id, 0) << p.log() << p.sipp_messages(run);
        ASSERT_TRUE(p.send_clear((uint32_t)id, c.clear_reason));
        ASSERT_EQ(0, done.get()) << phone_test::sippLogs(run) << p.log();
        EXPECT_NE("", message(run, c.status)) << p.sipp_messages(run);
        EXPECT_TRUE(ui_got(92, id)) << p.log();
        EXPECT_EQ(std::to_string(c.clear_reason), p.last_history("reason"));
    }
}

// SIP-T calls carry a release body: on the phone's BYE, on its 200 to the caller's BYE, and on
// the refusal of a ringing call.
TEST_F(SipClearingIncoming, SipTCallsCarryReleaseBodies)
{
    p.start();
    phone_test::SippRun run;
    std::future<int> done;

    int id = incoming("sipt_call_bye.xml", &run, &done, "sipt_bye");
    ASSERT_GT(id, 0) << p.log() << p.sipp_messages(run);
    ASSERT_TRUE(p.key(KEY_ANSWER, id));
    ASSERT_TRUE(ui_got(90, id)) << p.log();
    ASSERT_TRUE(p.send_clear((uint32_t)id, 3));
    ASSERT_EQ(0, done.get()) << phone_test::sippLogs(run) << p.log();
    std::string bye = message(run, "BYE sip:");
    EXPECT_TRUE(carries_release(bye)) << bye;
    EXPECT_NE(std::string::npos, bye.find("Reason: Q.850;cause=17;text=\"User busy\"")) << bye;

    id = incoming("sipt_caller_bye.xml", &run, &done, "sipt_caller_bye");
    ASSERT_GT(id, 0) << p.log() << p.sipp_messages(run);
    ASSERT_TRUE(p.key(KEY_ANSWER, id));
    ASSERT_EQ(0, done.get()) << phone_test::sippLogs(run) << p.log();
    std::string log = p.sipp_messages(run);
    size_t ok = log.find("SIP/2.0 200 OK", log.find("\nBYE sip:"));
    ASSERT_NE(std::string::npos, ok) << log;
    std::string answer = log.substr(ok, log.find("\n\n\n", ok) - ok);
    EXPECT_TRUE(carries_release(answer)) << answer;

    const struct {
        int clear_reason;
        const char *status;
    } refusals[] = {{5, "SIP/2.0 480 "}, {2, "SIP/2.0 486 "}};
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.clear_reason);
        id = incoming("sipt_refused.xml", &run, &done, "sipt_refused" + std::to_string(r.clear_reason));
        ASSERT_GT(id, 0) << p.log() << p.sipp_messages(run);
        ASSERT_TRUE(p.send_clear((uint32_t)id, r.clear_reason));
        ASSERT_EQ(0, done.get()) << phone_test::sippLogs(run) << p.log();
        std::string refusal = message(run, r.status);
        EXPECT_TRUE(carries_release(refusal)) << refusal;
    }
}
