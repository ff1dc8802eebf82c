// Incoming calls: SIPp calls the phone, the test plays the UI program and the media engine.
#include "call_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "links/send_message_to_modules.h"
#include "sip/pbx_sip.h"

using namespace call;

namespace {

// Holds a phone that is not started yet: each test calls p.start() itself, because the
// configuration tree it needs has to be passed at that point.
struct SipIncoming : ::testing::Test {
    phone p;

    // The call id of the next IPC 95 (eCallInvite), 0 when none came.
    uint32_t offered_call(std::vector<uint8_t> *invite = nullptr)
    {
        // Meant for a test's first call. Tests that already have call frames on the UI link take
        // p.ui.count() as a mark and call ui_wait() from there, so they do not pick up an older
        // invite.
        std::vector<uint8_t> m = p.ui_wait(eCallInvite);
        if (invite)
            *invite = m;
        // The id is the 32-bit value after the command byte, so 5 bytes are the least that can
        // hold it. A timeout gives an empty frame and so 0, which callers check before they use
        // the id.
        return m.size() >= 5 ? u32_at(m, 1) : 0;
    }

    // Waits for the run and reports its logs and the phone's on failure.
    void expect_sipp(std::future<int> &f, const phone_test::SippRun &run)
    {
        // get() blocks until SIPp has ended and can be called once per future. Exit code 0 means
        // the scenario ran through as written, so after this the message log is complete.
        EXPECT_EQ(0, f.get()) << phone_test::sippLogs(run) << p.log();
    }

    // One refused INVITE (invite_refused.xml, or another scenario): the status line it got.
    std::string refusal(phone_test::SippRun run)
    {
        EXPECT_EQ(0, phone_test::runSipp(run, 15000)) << phone_test::sippLogs(run) << p.log();
        std::string m = p.sipp_messages(run);
        // The last 4xx line counts, after any provisional answers. The 8 characters of "SIP/2.0 "
        // are skipped: "SIP/2.0 404 Not Found" gives "404". An answer of another class gives an
        // empty string, which fails the caller's comparison.
        size_t at = m.rfind("SIP/2.0 4");
        return at == std::string::npos ? "" : m.substr(at + 8, 3);
    }
};

// The Replaces header that names the dialog SIPp's caller holds with us, read from its messages
// once our answer `status` ("SIP/2.0 180", "SIP/2.0 200") is among them; empty if a part is missing.
std::string replaces_of(const std::string &m, const std::string &status, int port)
{
    // Returns the text between name and the first stop character, searching from the first place
    // where from occurs. If from is not in the log, the search starts at npos, finds nothing and
    // gives an empty string, so a status that has not come yet is reported as a missing part.
    auto field = [&](const std::string &from, const std::string &name, const std::string &stop) {
        size_t at = m.find(name, from.empty() ? 0 : m.find(from));
        if (at == std::string::npos)
            return std::string();
        at += name.size();
        return m.substr(at, m.find_first_of(stop, at) - at);
    };
    std::string call_id = field("", "Call-ID: ", "\r\n");
    // Relies on the caller's INVITE coming first in the log: the first tag in it is then the
    // caller's From tag, as the To of a first INVITE has none yet.
    std::string from_tag = field("", ";tag=", "\r\n;>");
    // Looked up behind the status line because the phone adds its tag in the answer. The To URI
    // has to match in full, port included.
    std::string to_tag = field(status, "To: <sip:1001@127.0.0.1:" + std::to_string(port) + ">;tag=", "\r\n;");
    if (call_id.empty() || from_tag.empty() || to_tag.empty())
        return std::string();
    // Replaces is written from the side of the phone that receives it: to-tag is the phone's own
    // tag and from-tag is the caller's. Swapped, the header would name no dialog of the phone.
    return "Replaces: " + call_id + ";to-tag=" + to_tag + ";from-tag=" + from_tag;
}

// Sends one datagram to the phone's SIP port and returns the first answer that is final, empty
// when none came within 10 s. For requests SIPp cannot write (NUL bytes in the body).
std::string exchange_datagram(int port, const std::string &request)
{
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons((uint16_t)port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    // connect() on a datagram socket sends nothing; it fixes the peer, so send() needs no address
    // and recv() takes datagrams from the phone's port alone.
    if (s >= 0 && connect(s, (sockaddr *)&to, sizeof to) == 0 && send(s, request.data(), request.size(), 0) > 0) {
        // The limit holds for one recv(), so a 100 that arrives starts a fresh wait of 10 seconds
        // for the next answer.
        timeval tv = {10, 0};
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[4096];
        ssize_t n;
        // Compares the 12 characters of "SIP/2.0 100 " and skips just that answer; any other
        // status, an 18x as well, ends the loop. A timeout or error makes recv() return -1 and
        // leaves the answer empty.
        while (answer.empty() && (n = recv(s, buf, sizeof buf, 0)) > 0)
            if (std::string(buf, n).compare(0, 12, "SIP/2.0 100 ") != 0)
                answer.assign(buf, n);
    }
    if (s >= 0)
        close(s);
    return answer;
}

// The tree with account 1's supplementary service settings (node below SupplementaryServices).
std::string with_services(const std::string &tree, const std::vector<std::pair<std::string, std::string>> &values)
{
    // Works on a copy and appends each key directly to account 1's node, so a key has to bring its
    // own "SupplementaryServices." prefix.
    std::string t = tree;
    for (const auto &v : values)
        t = tree_set(t, account_node(1) + v.first, v.second);
    return t;
}

}  // namespace

TEST_F(SipIncoming, PlainCallAnsweredByTheKeyAndEndedByTheCaller)
{
    p.start();
    phone_test::SippRun run = p.sipp("call_answered.xml");
    std::future<int> sipp = phone::start_sipp(run);
    uint32_t id = offered_call();
    ASSERT_NE(0u, id) << p.log();
    // The row is read before the answer key is sent, while the call is certain to be ringing
    // still.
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
    // The caller's BYE is part of the scenario, so once SIPp has ended the call is over and the
    // end frame, the stopped stream and the removed row can be expected.
    expect_sipp(sipp, run);
    EXPECT_FALSE(p.ui_wait(eCallEnd).empty()) << p.log();
    EXPECT_FALSE(p.media_wait(eStopRTP).empty());
    // A column of a row that is gone reads as an empty string, so asking for the id tests whether
    // the row exists.
    EXPECT_EQ("", p.call_column((int)id, "id"));
    EXPECT_EQ("2002|incoming", p.last_history("number, direction"));
    // The stream the media engine was told to start: SIPp's address and port, PCMU first.
    std::string m = p.sipp_messages(run);
    size_t audio = m.find("m=audio ");
    ASSERT_NE(std::string::npos, audio);
    // The port is the text between "m=audio " (8 characters) and the next space: "m=audio 6000
    // RTP/AVP 0" gives "6000". It is read from SIPp's log because SIPp's media port is not fixed
    // in this test.
    std::string port = m.substr(audio + 8, m.find(' ', audio + 8) - audio - 8);
    // Asked after the call has ended: the RTP row is still there although the Calls row is gone.
    // Payload type 0 is PCMU.
    EXPECT_EQ("127.0.0.1|" + port + "|0",
              p.query("monitoring.db", "SELECT remote_ip, remote_port, rtp_pt FROM RTP WHERE id = " + std::to_string(id) + ";"));
}

TEST_F(SipIncoming, DoNotDisturbRefusesByTheRefuseReasonAndTellsTheUi)
{
    // The last case leaves the setting out and shows the default, 486.
    const struct {
        const char *reason; // "" leaves RefuseReason unset
        const char *status;
    } cases[] = {{"480", "480"}, {"404", "404"}, {"486", "486"}, {"", "486"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reason);
        std::string tree = with_services(call_tree(p.port), {{"SupplementaryServices.DND Enable", "true"}});
        if (c.reason[0])
            tree = tree_set(tree, account_node(1) + "SIP.Additional RefuseReason", c.reason);
        p.start(tree);
        // The leading "0" lets an empty history pass through stoi as 0, and does not change a real
        // id: "012" is read as decimal 12.
        int history = std::stoi("0" + p.last_history("id"));
        EXPECT_EQ(c.status, refusal(p.sipp("invite_refused.xml", std::string("dnd") + c.reason)));
        EXPECT_FALSE(p.ui_wait(eCallDND).empty()) << p.log();
        EXPECT_EQ(-1, phone::index_of(p.ui, eCallState)) << "a call refused for DND never rings";
        EXPECT_EQ(0, p.calls_count()) << p.query("monitoring.db", "SELECT * FROM Calls;") << p.log();
        // The id has grown, so the refused call got a history row of its own, although it left no
        // row in Calls. The reason stored there is 20 whichever SIP status was sent.
        EXPECT_LT(history, std::stoi("0" + p.last_history("id")));
        EXPECT_EQ("20", p.last_history("reason"));
        // The tree is handed over at start, so the phone is stopped here and started again with
        // the next case's setting.
        p.stop();
    }
}

TEST_F(SipIncoming, RefusalsBeforeTheCallExists)
{
    // Both settings hold for the whole table: Use100Rel off causes the 420, and RefuseReason 480
    // supplies the status for the intercom case.
    std::string tree = tree_set(call_tree(p.port), account_node(1) + "SIP.Additional Use100Rel", "off");
    tree = tree_set(tree, account_node(1) + "SIP.Additional RefuseReason", "480");
    p.start(tree);
    // keys replace fields of the scenario's message, such as its formats and attribute lines. An
    // empty on_the_wire is found in any text, so those cases check the status alone.
    const struct {
        const char *name;
        const char *scenario, *user, *header;
        std::vector<std::pair<std::string, std::string>> keys;
        const char *status;
        const char *on_the_wire; // in the refusal's message log
    } cases[] = {
        {"Require 100rel, Use100Rel off", "invite_refused.xml", "1001", "Require: 100rel", {}, "420",
         "Unsupported: 100rel"},
        {"unknown user", "invite_refused.xml", "9999", "X-Fixture: 1", {}, "404", ""},
        {"only unknown codecs", "invite_refused.xml", "1001", "X-Fixture: 1",
         {{"formats", "98"}, {"a1", "a=rtpmap:98 X-UNKNOWN/8000"}, {"a2", "a=x-a:1"}, {"a3", "a=x-b:1"}}, "488", ""},
        {"telephone-event on payload 95", "invite_refused.xml", "1001", "X-Fixture: 1",
         {{"formats", "0 95"}, {"a2", "a=rtpmap:95 telephone-event/8000"}, {"a3", "a=x-b:1"}}, "488", ""},
        {"intercom asked while it is off", "invite_refused.xml", "1001", "Alert-Info: <http://x>;info=alert-autoanswer", {},
         "480", ""},
        {"SIP-T to an unknown user", "invite_isup.xml", "9999", "X-Fixture: 1", {}, "404",
         "Content-Type: application/ISUP;version=itu-t92+"},
        {"no Contact: the caller cannot be reached", "invite_no_contact.xml", "1001", "X-Fixture: 1", {}, "400",
         "SIP/2.0 400 Missing Contact"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        phone_test::SippRun run = p.sipp(c.scenario, std::string("refused-") + c.status, c.header, c.user);
        phone::set_keys(run, c.keys);
        EXPECT_EQ(c.status, refusal(run));
        EXPECT_NE(std::string::npos, p.sipp_messages(run).find(c.on_the_wire)) << p.sipp_messages(run);
    }
    // None of them reached the UI or left a row.
    EXPECT_EQ(0, p.calls_count());
    // This log line would mean that something tried to change the row of a call that was refused
    // before it had one.
    EXPECT_EQ(std::string::npos, p.log().find("Attempt to update call id")) << p.log();
    // Checked once after the loop: the phone runs on through all the cases, so a single stray
    // frame from one of them is still found here.
    for (uint8_t cmd : {eCallState, eCallInvite, eCallEnd})
        EXPECT_EQ(-1, phone::index_of(p.ui, cmd)) << (int)cmd;
}

TEST_F(SipIncoming, AnIsupReleaseOfCauseThreeAnswersSipTToAnUnknownUser)
{
    p.start();
    phone_test::SippRun run = p.sipp("invite_isup.xml", "isup", "X-Fixture: 1", "9999");
    EXPECT_EQ("404", refusal(run));
    std::string m = p.sipp_messages(run);
    // The last 404 in the log is the one whose header and body are read below; at is also where
    // the search for the blank line starts, so the INVITE's own ISUP body is not mistaken for the
    // answer's.
    size_t at = m.rfind("SIP/2.0 404");
    ASSERT_NE(std::string::npos, at);
    size_t body = m.find("\r\n\r\n", at);
    ASSERT_NE(std::string::npos, body);
    std::string head = m.substr(at, body - at);
    EXPECT_NE(std::string::npos, head.find("Content-Type: application/ISUP;version=itu-t92+")) << head;
    // REL (0x0c), pointer, then 00 02 80 83 (cause 3): the message log ends the body at its
    // first zero byte, so the length stands for the rest.
    EXPECT_NE(std::string::npos, head.find("Content-Length: 6")) << head;
    // body points at the blank line, so 4 characters are skipped to reach the content. 0c 02 00 02
    // 80 83 makes the announced 6 bytes, but just the first two can be compared because the log
    // stops at the zero.
    EXPECT_EQ(0u, m.compare(body + 4, 2, "\x0c\x02")) << head;
    EXPECT_NE(std::string::npos, p.log().find("SIP_T NE3_NO_ROUT_DESTINATION"));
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
    // The id names no call, so either log line shows that the record arrived and was looked at.
    // This also shows that the engine still handles records after the refusal.
    EXPECT_TRUE(waitFor([&] {
        std::string l = p.log();
        return l.find("00004242 not found") != std::string::npos || l.find("self_on_clear not handled") != std::string::npos;
    }, 5000)) << p.log();
}

// Which header texts ask for answering: words outside the URI in angle brackets, or the
// answer-after parameter; a ring-tone URL that happens to hold "auto" asks for nothing.
TEST(SipAutoAnswer, HeaderTextsThatAskForAnswering)
{
    // Words count as whole words, so "automatic" does not match, and the parameter has to start
    // with its own name, so "callanswer-after=2" does not either. Inside the angle brackets
    // nothing counts. A delay that is not a number still asks for answering, with delay 0.
    const struct {
        const char *text;
        uint32_t kind;
        int32_t delay;
    } cases[] = {
        {"<http://server/ring.wav>;info=alert-autoanswer", 1, 0},
        {"Auto Answer", 1, 0},
        {"Auto", 1, 0},
        {"Intercom", 1, 0},
        {"Ring Answer", 1, 0},
        {"ringanswer", 1, 0},
        {"<sip:server>;answer-after=2", 1, 2},
        {"<sip:server>;ANSWER-AFTER=5", 1, 5},
        {"<sip:server>;answer-after=x", 1, 0},
        {"<http://server/auto-ring.wav>", 0, 0},
        {"<http://server/intercom.wav>;info=normal", 0, 0},
        {"<sip:x;answer-after=3>", 0, 0},
        {"automatic", 0, 0},
        {"callanswer-after=2", 0, 0},
        {"", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        sip_call call;
        // Each case needs a cleared call, because a call that is already marked keeps its earlier
        // kind and delay and would hide the result of the next text.
        memset(&call, 0, sizeof call);
        // The mute flag comes from account 0's intercom settings, not from the header, and is
        // expected on the call just when the text matched.
        accounts[0].intercom.mute = 1;
        EXPECT_EQ(c.kind != 0, detect_autoanswer(c.text, &call) == 1);
        EXPECT_EQ(c.kind, call.autoanswer_kind);
        EXPECT_EQ(c.delay, call.autoanswer_delay);
        EXPECT_EQ(c.kind ? 1u : 0u, call.autoanswer_mute);
    }
    // A marked call keeps its mark and delay.
    sip_call call;
    memset(&call, 0, sizeof call);
    call.autoanswer_kind = 2;
    call.autoanswer_delay = 7;
    // The result is still 1, as the call is one to be answered, but the delay stays 7 instead of
    // becoming 1, so a later header cannot override an earlier decision.
    EXPECT_EQ(1, detect_autoanswer("<sip:x>;answer-after=1", &call));
    EXPECT_EQ(7, call.autoanswer_delay);
}

TEST_F(SipIncoming, IntercomCallsAreAnsweredWithoutTheKey)
{
    std::string tree = with_services(call_tree(p.port), {{"SupplementaryServices.Intercom Enable", "true"},
                                                         {"SupplementaryServices.Intercom Mute", "true"}});
    p.start(tree);
    const struct {
        const char *header;
        int32_t delay;
    } cases[] = {
        {"Alert-Info: <http://server/ring.wav>;info=alert-autoanswer", 0},
        {"Call-Info: <sip:server>;answer-after=2", 2},
        {"Answer-Mode: Auto", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.header);
        // The phone is not restarted between cases, so the mark keeps the frames of the calls
        // before out of the waits below.
        size_t from = p.ui.count();
        phone_test::SippRun run = p.sipp("call_answered.xml", "intercom", c.header);
        std::future<int> sipp = phone::start_sipp(run);
        std::vector<uint8_t> invite = p.ui_wait(eCallInvite, 10000, from);
        // 12 bytes cover the fields read here: the kind in byte 6, the delay as a 32-bit value in
        // bytes 7 to 10 and the mute flag in byte 11.
        ASSERT_GE(invite.size(), 12u) << p.log();
        EXPECT_EQ(1, invite[6]) << "intercom kind";
        EXPECT_EQ(c.delay, i32_at(invite, 7));
        EXPECT_EQ(1, invite[11]) << "mute";
        // No key: the phone answers, then tells the UI with the mute flag.
        std::vector<uint8_t> auto_answer = p.ui_wait(eCallAutoAnswer, 15000, from);
        ASSERT_FALSE(auto_answer.empty()) << p.log();
        // SIPp gets its answer with no key sent, so its exit code 0 shows that the phone really
        // answered on the SIP side and did not merely tell the UI so.
        expect_sipp(sipp, run);
        EXPECT_FALSE(p.ui_wait(eCallEnd, 10000, from).empty());
    }
    EXPECT_FALSE(p.media_wait(ePlayTone).empty()) << "the intercom tone";
}

TEST_F(SipIncoming, ARingToneUrlHoldingAutoRingsNormally)
{
    // Intercom is switched on here, so the normal ringing comes from the header text and not from
    // the service being off.
    std::string tree = with_services(call_tree(p.port), {{"SupplementaryServices.Intercom Enable", "true"}});
    p.start(tree);
    phone_test::SippRun run = p.sipp("call_answered.xml", "ringtone", "Alert-Info: <http://server/auto-ring.wav>");
    std::future<int> sipp = phone::start_sipp(run);
    std::vector<uint8_t> invite = p.ui_wait(eCallInvite);
    ASSERT_GE(invite.size(), 12u) << p.log();
    EXPECT_EQ(0, invite[6]) << "not an intercom call";
    ASSERT_TRUE(p.key(KEY_ANSWER, (int32_t)u32_at(invite, 1)));
    expect_sipp(sipp, run);
    // Looked up after the call has ended, so an automatic answer sent at any time during the call
    // would be found.
    EXPECT_EQ(-1, phone::index_of(p.ui, eCallAutoAnswer));
}

TEST_F(SipIncoming, CallerCancelsWhileItRings)
{
    p.start();
    phone_test::SippRun run = p.sipp("call_cancelled.xml", "cancelled");
    std::future<int> sipp = phone::start_sipp(run);
    uint32_t id = offered_call();
    ASSERT_NE(0u, id) << p.log();
    // The scenario sends the CANCEL itself; waiting for its end first means that the whole cancel
    // exchange is done before the end frame and the row are checked.
    expect_sipp(sipp, run);
    std::vector<uint8_t> end = p.ui_wait(eCallEnd);
    ASSERT_GE(end.size(), 5u) << p.log();
    EXPECT_EQ(id, u32_at(end, 1));
    EXPECT_EQ("", p.call_column((int)id, "id"));
    // A missed call: incoming, never talked.
    EXPECT_EQ("2002|incoming|", p.last_history("number, direction, time_start"));
}

TEST_F(SipIncoming, CallWaitingOffRefusesASecondCall)
{
    p.start(with_services(call_tree(p.port), {{"SupplementaryServices.CallWaiting Enable", "false"}}));
    // This scenario keeps the call up until the phone ends it, so the line is certain to be busy
    // when the second INVITE arrives.
    phone_test::SippRun first = p.sipp("call_held_open.xml", "first");
    std::future<int> talking = phone::start_sipp(first);
    uint32_t id = offered_call();
    ASSERT_NE(0u, id) << p.log();
    ASSERT_TRUE(p.key(KEY_ANSWER, (int32_t)id));
    ASSERT_FALSE(p.ui_wait(eCallTalking).empty());
    EXPECT_EQ("486", refusal(p.sipp("invite_refused.xml", "second")));
    std::vector<uint8_t> forwarded = p.ui_wait(eCallForwarded);
    ASSERT_GE(forwarded.size(), 2u) << p.log();
    // Accounts are counted from 0 in the frame, so account 1 is sent as 0.
    EXPECT_EQ(0, forwarded[1]) << "account 1";
    EXPECT_EQ("1", std::to_string(p.calls_count()));
    // The end-call key ends the talking call with its BYE.
    ASSERT_TRUE(p.key(KEY_END_CALL, (int32_t)id));
    expect_sipp(talking, first);
    // Cause 16 is normal call clearing, the reason the phone has to give in the BYE when the user
    // hangs up.
    EXPECT_NE(std::string::npos, p.sipp_messages(first).find("Reason: Q.850;cause=16")) << p.sipp_messages(first);
}

TEST_F(SipIncoming, TheTenthCallRingsAndTheEleventhIsBusy)
{
    p.start();
    std::vector<phone_test::SippRun> runs;
    std::vector<std::future<int>> calls;
    std::vector<uint32_t> ids;
    for (int i = 0; i < 10; i++) {
        runs.push_back(p.sipp("call_held_open.xml", "call" + std::to_string(i)));
        // The calls are set up one after the other, each with its own mark, so ids[i] belongs to
        // runs[i] and calls[i]. Started together, the invites could arrive in another order and
        // the pairs would be wrong.
        size_t from = p.ui.count();
        calls.push_back(phone::start_sipp(runs.back(), 30000));
        std::vector<uint8_t> invite = p.ui_wait(eCallInvite, 10000, from);
        ASSERT_GE(invite.size(), 5u) << i << p.log();
        ids.push_back(u32_at(invite, 1));
    }
    // Ten calls are the limit even though none has been answered: ringing calls take up places
    // too, and the next INVITE gets 486.
    EXPECT_EQ("486", refusal(p.sipp("invite_refused.xml", "eleventh")));
    EXPECT_NE(std::string::npos, p.log().find("incoming call without appropriate replaces"));
    // The ringing calls are refused by the end-call key.
    for (size_t i = 0; i < ids.size(); i++) {
        ASSERT_TRUE(p.key(KEY_END_CALL, (int32_t)ids[i]));
        expect_sipp(calls[i], runs[i]);
    }
    // Waits instead of checking once, because SIPp can be finished a moment before the phone has
    // removed the last row.
    EXPECT_TRUE(waitFor([&] { return p.calls_count() == 0; }, 10000));
}

TEST_F(SipIncoming, EarlyAnswersByTheRingbackSetting)
{
    // 183 with the SDP answer when the ringback asks for early media.
    std::string tree = tree_set(call_tree(p.port), account_node(1) + "SIP.Additional SubscribersRingback",
                                "183ProgressWithSDP");
    p.start(tree);
    phone_test::SippRun run = p.sipp("call_held_open.xml", "early");
    std::future<int> call = phone::start_sipp(run);
    uint32_t id = offered_call();
    ASSERT_NE(0u, id) << p.log();
    // The call is not answered; ending it while it rings lets SIPp finish, so the log read below
    // is complete.
    ASSERT_TRUE(p.key(KEY_END_CALL, (int32_t)id));
    expect_sipp(call, run);
    std::string m = p.sipp_messages(run);
    size_t at = m.find("SIP/2.0 183");
    ASSERT_NE(std::string::npos, at) << m;
    // Searched from the 183 onwards, as the caller's own offer earlier in the log also has an
    // m=audio line.
    EXPECT_NE(std::string::npos, m.find("m=audio", at)) << m.substr(at, 800);
    p.stop();

    // Without an offer the 18x carries no body, even to a caller that supports 100rel: the
    // offer comes with the 200.
    p.start();
    // The variables are used again for the second phone run; get() has already taken the first
    // future's result, so it can be assigned anew. This run uses the default tree, without the
    // ringback setting.
    run = p.sipp("invite_no_offer.xml", "no-offer");
    call = phone::start_sipp(run);
    id = offered_call();
    ASSERT_NE(0u, id) << p.log();
    ASSERT_TRUE(p.key(KEY_END_CALL, (int32_t)id));
    expect_sipp(call, run);
    m = p.sipp_messages(run);
    // "SIP/2.0 18" matches both 180 and 183, as the rule about the empty body holds for either.
    at = m.find("SIP/2.0 18");
    ASSERT_NE(std::string::npos, at) << m;
    size_t end = m.find("\r\n\r\n", at);
    // Cut at the blank line, so the Content-Length found is that of the 18x and not of a later
    // message in the log.
    std::string head = m.substr(at, end - at);
    EXPECT_NE(std::string::npos, head.find("Content-Length: 0")) << head;
}

TEST_F(SipIncoming, IntercomOfLowPriorityDoesNotInterruptATalkingCall)
{
    p.start(with_services(call_tree(p.port), {{"SupplementaryServices.Intercom Enable", "true"},
                                              {"SupplementaryServices.Intercom Priority", "false"}}));
    phone_test::SippRun first = p.sipp("call_held_open.xml", "talking");
    std::future<int> talking = phone::start_sipp(first);
    uint32_t a = offered_call();
    ASSERT_NE(0u, a) << p.log();
    ASSERT_TRUE(p.key(KEY_ANSWER, (int32_t)a));
    ASSERT_FALSE(p.ui_wait(eCallTalking).empty());

    // Marks the point after the first call's frames; without it the wait below would be met by the
    // first call's invite.
    size_t from = p.ui.count();
    phone_test::SippRun second = p.sipp("call_held_open.xml", "intercom", "Alert-Info: <http://x>;info=alert-autoanswer");
    std::future<int> intercom = phone::start_sipp(second);
    std::vector<uint8_t> invite = p.ui_wait(eCallInvite, 10000, from);
    ASSERT_GE(invite.size(), 12u) << p.log();
    uint32_t b = u32_at(invite, 1);
    // The call is still offered with the intercom kind; the low priority holds back the automatic
    // answer, not the recognition of the header.
    EXPECT_EQ(1, invite[6]);
    // This log line shows that the phone has made its decision. Checked earlier, the missing
    // auto-answer frame would prove nothing, as the answer could still be on its way.
    ASSERT_TRUE(waitFor([&] { return p.log().find("Reason: low priority") != std::string::npos; }, 10000)) << p.log();
    EXPECT_EQ("ringing", p.call_column((int)b, "status"));
    EXPECT_EQ("talking", p.call_column((int)a, "status"));
    EXPECT_EQ(-1, phone::index_of(p.ui, eCallAutoAnswer));

    ASSERT_TRUE(p.key(KEY_END_CALL, (int32_t)b));
    expect_sipp(intercom, second);
    ASSERT_TRUE(p.key(KEY_END_CALL, (int32_t)a));
    expect_sipp(talking, first);
}

TEST_F(SipIncoming, AnInviteWithReplacesNamesTheCallItReplaces)
{
    p.start();
    phone_test::SippRun first = p.sipp("call_held_open.xml", "replaced");
    std::future<int> talking = phone::start_sipp(first);
    uint32_t a = offered_call();
    ASSERT_NE(0u, a) << p.log();
    ASSERT_TRUE(p.key(KEY_ANSWER, (int32_t)a));
    ASSERT_FALSE(p.ui_wait(eCallTalking).empty());
    // The dialog of the talking call, from the caller's side.
    std::string m;
    // The lambda fills m on each try, so when the wait succeeds m holds the log that contains the
    // 200, and the header is built from that same text.
    ASSERT_TRUE(waitFor([&] { m = p.sipp_messages(first); return m.find("SIP/2.0 200") != std::string::npos; }, 5000));
    const std::string replaces = replaces_of(m, "SIP/2.0 200", p.port);
    ASSERT_FALSE(replaces.empty()) << m;

    size_t from = p.ui.count();
    phone_test::SippRun second = p.sipp("call_held_open.xml", "replacing",
                                        replaces);
    std::future<int> replacing = phone::start_sipp(second);
    std::vector<uint8_t> invite = p.ui_wait(eCallInvite, 10000, from);
    ASSERT_GE(invite.size(), 5u) << p.log();
    uint32_t b = u32_at(invite, 1);
    char line[64];
    // The log writes call ids as eight hex digits with leading zeros, so the id from the invite
    // frame has to be formatted the same way to be found.
    snprintf(line, sizeof line, "Replacing call %08x", a);
    EXPECT_NE(std::string::npos, p.log().find(line)) << p.log();
    // The user is in the replaced call already: the new one is answered without a key and
    // the replaced one ends with our BYE.
    std::vector<uint8_t> answered = p.ui_wait(eCallTalking, 10000, from);
    ASSERT_GE(answered.size(), 5u) << p.log();
    // No answer key was sent for b, so its talking frame has to come from the takeover. The mark
    // keeps the first call's talking frame from being taken for it.
    EXPECT_EQ(b, u32_at(answered, 1));
    std::vector<uint8_t> ended = p.ui_wait(eCallEnd, 10000, from);
    ASSERT_GE(ended.size(), 5u) << p.log();
    EXPECT_EQ(a, u32_at(ended, 1));
    // Waits for the first caller to receive its BYE before the rows are read, so the replaced call
    // is finished on both sides.
    expect_sipp(talking, first);
    EXPECT_EQ("", p.call_column((int)a, "status"));
    EXPECT_EQ("talking", p.call_column((int)b, "status"));

    ASSERT_TRUE(p.key(KEY_END_CALL, (int32_t)b));
    expect_sipp(replacing, second);
}

// Replaces naming a call that still rings here takes nothing over: the new call rings as any
// other, and both stay until ended.
TEST_F(SipIncoming, AnInviteReplacingARingingCallRingsAsANewCall)
{
    p.start();
    phone_test::SippRun first = p.sipp("call_held_open.xml", "ringing");
    std::future<int> ringing = phone::start_sipp(first);
    uint32_t a = offered_call();
    ASSERT_NE(0u, a) << p.log();
    std::string m;
    // The 180 already carries the phone's tag, so the header can name the dialog before it is
    // answered.
    ASSERT_TRUE(waitFor([&] { m = p.sipp_messages(first); return m.find("SIP/2.0 180") != std::string::npos; }, 5000));
    const std::string replaces = replaces_of(m, "SIP/2.0 180", p.port);
    ASSERT_FALSE(replaces.empty()) << m;

    size_t from = p.ui.count();
    phone_test::SippRun second = p.sipp("call_held_open.xml", "replacing",
                                        replaces);
    std::future<int> replacing = phone::start_sipp(second);
    std::vector<uint8_t> invite = p.ui_wait(eCallInvite, 10000, from);
    ASSERT_GE(invite.size(), 5u) << p.log();
    uint32_t b = u32_at(invite, 1);
    EXPECT_EQ("ringing", p.call_column((int)a, "status"));
    EXPECT_EQ("ringing", p.call_column((int)b, "status"));
    // Searches all frames since the start: neither call was answered, so there is no talking frame
    // of either one.
    EXPECT_EQ(-1, phone::index_of(p.ui, eCallTalking));

    // The two calls are ended one by one, which also shows that they are separate calls: ending b
    // leaves a ringing until its own key.
    ASSERT_TRUE(p.key(KEY_END_CALL, (int32_t)b));
    expect_sipp(replacing, second);
    ASSERT_TRUE(p.key(KEY_END_CALL, (int32_t)a));
    expect_sipp(ringing, first);
}

// Bodies the stack's own parsers would loop on without end or abort on (an SDP media line whose
// format is not a token or that ends in a tab after the protocol; a NUL byte in a multipart part
// header) are refused with 400 before they get there, and the phone still takes the next call.
TEST_F(SipIncoming, UnreadableBodiesAreRefusedAndTheNextCallRings)
{
    // The session part is valid and shared by the bodies below, so a refusal can come just from
    // what is added behind it.
    const std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n";
    const struct {
        const char *name, *media;
    } offers[] = {
        {"image format not a token", "m=image 4000 udptl t38 @"},
        {"tab after the protocol", "m=audio 4000 RTP/AVP 0\r\nm=image 4002 udptl \t"},
    };
    p.start();
    for (const auto &o : offers) {
        SCOPED_TRACE(o.name);
        // o is a reference into the array, so the pointer difference is the index of the case: the
        // runs are named bad-sdp-0 and bad-sdp-1 and keep separate logs.
        phone_test::SippRun run = p.sipp("invite_bad_body.xml", "bad-sdp-" + std::to_string(&o - offers));
        phone::set_keys(run, {{"type", "application/sdp"}, {"body", sdp + o.media + "\r\n"}});
        ASSERT_EQ(0, phone_test::runSipp(run, 15000)) << phone_test::sippLogs(run) << p.log();
        EXPECT_NE(std::string::npos, p.sipp_messages(run).find("SIP/2.0 400 Bad Session Description"))
            << p.sipp_messages(run);
    }
    // The NUL is added as a string of length 1, because a NUL inside a literal would end the text
    // when it is turned into a std::string. body.size() counts it, so the Content-Length below is
    // right.
    const std::string body = "--b1\r\nContent-Type: application/sdp\r\n\r\n" + sdp +
                             "m=audio 4000 RTP/AVP 0\r\n\r\n--b1\r\nContent-Type: app\r\x03" + std::string(1, '\0') +
                             "\r\n--b1--\r\n";
    // The Via names port 9, where nobody listens; rport asks the phone to answer to the port the
    // datagram came from, which is the socket of exchange_datagram().
    const std::string invite = "INVITE sip:1001@127.0.0.1:" + std::to_string(p.port) +
                               " SIP/2.0\r\n"
                               "Via: SIP/2.0/UDP 127.0.0.1:9;rport;branch=z9hG4bK-nul-part\r\n"
                               "From: <sip:2002@127.0.0.1>;tag=nul\r\nTo: <sip:1001@127.0.0.1>\r\n"
                               "Call-ID: nul-part@127.0.0.1\r\nCSeq: 1 INVITE\r\nContact: <sip:2002@127.0.0.1:9>\r\n"
                               "Max-Forwards: 70\r\nContent-Type: multipart/mixed;boundary=b1\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body;
    // The first 30 characters are exactly the expected status line. The string is empty when no
    // answer came, so a phone that hangs in its parser fails here after the timeout.
    EXPECT_EQ("SIP/2.0 400 Bad multipart body", exchange_datagram(p.port, invite).substr(0, 30)) << p.log();
    EXPECT_EQ(0, p.calls_count());
    // A plain call after the refusals shows that the phone is still running and can ring, answer
    // and end as before.
    phone_test::SippRun run = p.sipp("call_answered.xml");
    std::future<int> sipp = phone::start_sipp(run);
    uint32_t id = offered_call();
    ASSERT_NE(0u, id) << p.log();
    ASSERT_TRUE(p.key(KEY_ANSWER, (int32_t)id));
    EXPECT_FALSE(p.ui_wait(eCallTalking).empty());
    expect_sipp(sipp, run);
}
