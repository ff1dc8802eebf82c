// Call transfer with REFER. As transferor: the transfer key sends REFER on the call to SIPp;
// the outcome ends the call or offers it again. As transferee: a REFER from the SIPp caller
// makes the phone call the Refer-To target (a second SIPp on port 5060 of a loopback address
// of the test process's own) and report
// the progress with sipfrag NOTIFYs.
#include "call_fixture.h"
#include "sipp_answers.h"

#include "links/process_key_phone.h"
#include "links/send_message_to_modules.h"

using namespace call;

namespace {

const uint8_t IPC_TALKING = 90, IPC_END = 92;
const int KPE_TRANSFER = 4;
// The Refer-To host: the target listens on the default port, which test suites running at once
// in other trees would share on a fixed address.
const std::string TARGET_ADDRESS = phone_test::processLoopbackAddress();

struct SipTransfer : ::testing::Test {
    phone p;
    int proxy = phone_test::freeUdpTcpPort();

    // As shipped: in-dialog events off, which must not stop the progress NOTIFYs of our REFER.
    std::string tree() { return proxied_tree(p.port, proxy); }

    std::string diag(const phone_test::SippRun &run) { return phone_test::sippLogs(run) + p.log(); }

    // A talking call to SIPp playing scenario: its call id; the SIPp exit code comes with done.
    int talking_call(const phone_test::SippRun &run, std::future<int> &done)
    {
        const size_t from = p.ui.commands().size();
        done = phone::start_sipp(run, 30000);
        // SIPp must be listening before the INVITE goes, or the stack answers 503 itself.
        EXPECT_TRUE(waitFor([&] { return phone_test::udpPortBound(proxy); }, 5000));
        int id = p.dial("2002");
        EXPECT_GT(id, 0);
        EXPECT_FALSE(p.ui_wait(IPC_TALKING, 10000, from).empty()) << diag(run);
        return id;
    }

    // The transfer key for call_id: blind to number (second -1) or attended to call second.
    bool transfer_key(int call_id, int second, const std::string &number)
    {
        return p.ui.send(MODULE_VOIP,
                         payload(80).i32(KPE_TRANSFER).i32(call_id).i32(second).text(number, 256).pad_to(530).bytes);
    }

    // IPC 102 recorded at index from or later: {call id, status}; {0, 0} when none came.
    std::pair<uint32_t, int32_t> notify_response(size_t from = 0, int timeout_ms = 10000)
    {
        std::vector<uint8_t> m = p.ui_wait(eNotifyResponse, timeout_ms, from);
        if (m.size() < 9)
            return {0, 0};
        return {u32_at(m, 1), i32_at(m, 5)};
    }
};

// Two calls of ph, each to a SIPp run of its own playing its scenario on a free port: the first,
// to 2002 (with keys), talking; the second, to 3003, in second_state (talking, or ringing for a
// run that does not answer).
struct call_pair {
    phone_test::SippRun first, second;
    std::future<int> first_done, second_done;
    int k = 0, a = 0;
};

void two_calls(phone &ph, call_pair &c, const std::string &first, const std::string &second, uint8_t second_state,
               const std::vector<std::pair<std::string, std::string>> &keys = {})
{
    const int port1 = phone_test::freeUdpTcpPort(), port2 = phone_test::freeUdpTcpPort();
    c.first = ph.callee(first, port1);
    phone::set_keys(c.first, keys);
    c.second = ph.callee(second, port2);
    c.second.name = "second";
    c.first_done = phone::start_sipp(c.first, 30000);
    c.second_done = phone::start_sipp(c.second, 30000);
    ASSERT_TRUE(waitFor([&] { return phone_test::udpPortBound(port1) && phone_test::udpPortBound(port2); }, 5000));
    c.k = ph.dial("2002@127.0.0.1:" + std::to_string(port1));
    ASSERT_FALSE(ph.ui_wait(IPC_TALKING).empty()) << ph.log();
    size_t from = ph.ui.commands().size();
    c.a = ph.dial("3003@127.0.0.1:" + std::to_string(port2));
    ASSERT_FALSE(ph.ui_wait(second_state, 10000, from).empty()) << ph.log();
}

}  // namespace

TEST_F(SipTransfer, BlindTransferAcceptedEndsTheCall)
{
    p.start(tree());
    phone_test::SippRun run = p.callee("callee_transfer.xml", proxy);
    phone::set_keys(run, {{"final", "200 OK"}});
    std::future<int> far_end;
    int id = talking_call(run, far_end);
    ASSERT_TRUE(transfer_key(id, -1, "3003@127.0.0.1:5999"));
    EXPECT_EQ(std::make_pair((uint32_t)id, 200), notify_response()) << diag(run);
    EXPECT_EQ(0, far_end.get()) << diag(run);
    std::vector<uint8_t> end = p.ui_wait(IPC_END);
    ASSERT_FALSE(end.empty()) << diag(run);
    EXPECT_EQ((uint32_t)id, u32_at(end, 1));

    std::string m = p.sipp_messages(run);
    size_t refer = m.find("REFER sip:");
    ASSERT_NE(std::string::npos, refer) << m;
    std::string request = m.substr(refer, m.find("\r\n\r\n", refer) - refer);
    EXPECT_NE(std::string::npos, request.find("Refer-To: <sip:3003@127.0.0.1:5999>")) << request;
    EXPECT_NE(std::string::npos, request.find("Referred-By: <sip:1001@")) << request;
    EXPECT_EQ(std::string::npos, request.find("Accept:")) << request;
    // The REFER's subscription is the stack's: it answers the progress NOTIFYs, the engine not again.
    EXPECT_EQ((std::vector<std::string>{"1 NOTIFY 200", "2 NOTIFY 200"}), sipp_answers::final_answers(m, "NOTIFY"))
        << m;
    EXPECT_FALSE(sipp_answers::answered_twice(p.log())) << p.log();
    EXPECT_EQ("", p.call_column(id, "status"));
    EXPECT_EQ(0, p.calls_count());
    EXPECT_NE("", p.last_history("id"));
}

// A number with a host and no port: the REFER names the port of the transport of the account
// the UI has chosen (5061 for TLS), not of the call's own account.
TEST_F(SipTransfer, BlindTransferToAHostTakesTheChosenAccountsTransportPort)
{
    p.start(tree_set(tree(), account_node(3) + "SIP.Common Transport", "tls"));
    phone_test::SippRun run = p.callee("callee_transfer.xml", proxy);
    phone::set_keys(run, {{"final", "200 OK"}});
    std::future<int> far_end;
    int id = talking_call(run, far_end);
    ASSERT_TRUE(p.ui.send(MODULE_VOIP, payload(80).i32(kpeAccount).i32(2).pad_to(530).bytes));
    ASSERT_TRUE(transfer_key(id, -1, "3003@127.0.0.1"));
    EXPECT_EQ(std::make_pair((uint32_t)id, 200), notify_response()) << diag(run);
    EXPECT_EQ(0, far_end.get()) << diag(run);
    std::string m = p.sipp_messages(run);
    size_t refer = m.find("REFER sip:");
    ASSERT_NE(std::string::npos, refer) << m;
    std::string request = m.substr(refer, m.find("\r\n\r\n", refer) - refer);
    EXPECT_NE(std::string::npos, request.find("Refer-To: <sip:3003@127.0.0.1:5061>")) << request;
}

// A refused blind transfer is reported and the call goes on as it was: not offered again as
// a ringing call; the end key then sends BYE. So does one whose subscription lapses with no
// final report (the stack ends it without a NOTIFY).
TEST_F(SipTransfer, BlindTransferRefusedKeepsTheCall)
{
    struct Case {
        const char *scenario;
        int reported;
    };
    p.start(tree());
    for (const Case &c : {Case{"callee_transfer_refused.xml", 603}, Case{"callee_transfer_silent.xml", 408}}) {
        SCOPED_TRACE(c.scenario);
        phone_test::SippRun run = p.callee(c.scenario, proxy);
        run.name = std::string("sipp-") + std::to_string(c.reported);
        std::future<int> far_end;
        size_t before = p.ui.commands().size();
        int id = talking_call(run, far_end);
        ASSERT_TRUE(transfer_key(id, -1, "3003"));
        // The silent one's subscription lasts 2 s, then a margin for a last NOTIFY.
        EXPECT_EQ(std::make_pair((uint32_t)id, c.reported), notify_response(before, 30000)) << diag(run);
        EXPECT_EQ("talking", p.call_column(id, "status"));
        ASSERT_TRUE(p.key(KEY_END_CALL, id));
        EXPECT_EQ(0, far_end.get()) << diag(run);
        EXPECT_FALSE(p.ui_wait(IPC_END, 10000, before).empty()) << diag(run);
        EXPECT_EQ(-1, phone::index_of(p.ui, eCallInvite)) << "no call offered again";
        EXPECT_EQ(1u, phone_test::countOf(p.sipp_messages(run), "BYE sip:"));
    }
}

TEST_F(SipTransfer, IncomingReferCallsTheTargetAndReportsProgress)
{
    struct Case {
        const char *name;
        std::string refer_to;
        std::string replaces; // expected Replaces header line of the target's INVITE, "" none
    };
    const std::string header = "?Replaces=abc%40h%3Bto-tag%3D1%3Bfrom-tag%3D2";
    const std::vector<Case> cases = {
        {"no port", "<sip:3003@" + TARGET_ADDRESS + ">", ""},
        {"replaces", "<sip:3003@" + TARGET_ADDRESS + header + ">", "Replaces: abc@h;to-tag=1;from-tag=2"},
        {"injected header", "<sip:3003@" + TARGET_ADDRESS + header + "%0D%0AX-Injected%3A%201>", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        phone ph;
        ph.start(tree_set(call_tree(ph.port), account_node(1) + "SIP.Additional UseReplaces", "true"));
        phone_test::SippRun target = ph.callee("refer_target.xml", 5060);
        target.name = "target";
        target.localAddress = TARGET_ADDRESS;
        std::future<int> target_done = phone::start_sipp(target, 30000);
        // The target listens before the REFER comes, or the stack answers its INVITE 503 itself.
        ASSERT_TRUE(waitFor([&] { return phone_test::udpPortBoundOn(TARGET_ADDRESS, 5060); }, 10000));
        phone_test::SippRun caller = ph.sipp("caller_refers.xml", "caller");
        phone::set_keys(caller, {{"refer_to", c.refer_to}});
        std::future<int> caller_done = phone::start_sipp(caller, 30000);
        std::vector<uint8_t> offer = ph.ui_wait(eCallInvite);
        ASSERT_GE(offer.size(), 5u) << ph.log();
        uint32_t k = u32_at(offer, 1);
        ASSERT_TRUE(ph.key(KEY_ANSWER, (int32_t)k));

        EXPECT_EQ(0, caller_done.get()) << phone_test::sippLogs(caller) << ph.log();
        EXPECT_EQ(0, target_done.get()) << phone_test::sippLogs(target) << ph.log();
        // The new call's row was announced (as an outgoing call, "trying").
        bool new_call_seen = false;
        for (const std::vector<uint8_t> &s : ph.ui.payloads(eCallState))
            if (s.size() >= 5 && u32_at(s, 1) != k)
                new_call_seen = true;
        EXPECT_TRUE(new_call_seen);
        std::string m = ph.sipp_messages(target);
        size_t invite = m.find("INVITE sip:3003@" + TARGET_ADDRESS + ":5060");
        ASSERT_NE(std::string::npos, invite) << m;
        std::string request = m.substr(invite, m.find("\r\n\r\n", invite) - invite);
        EXPECT_EQ(std::string::npos, request.find("X-Injected")) << request;
        if (c.replaces.empty())
            EXPECT_EQ(std::string::npos, request.find("Replaces:")) << request;
        else
            EXPECT_NE(std::string::npos, request.find(c.replaces)) << request;
        ph.stop();
    }
}

// A refused transfer costs no call: both stay as they were and the user ends them; so does
// one whose subscription ends without a final answer (its reason's status is reported). A
// successful one ends both; the consultation call, which this SIPp target does not drop as
// the transferee's Replaces asks, is ended by the phone a few seconds later.
TEST_F(SipTransfer, AttendedTransferKeepsBothCallsOnFailureAndEndsThemOnSuccess)
{
    struct Case {
        const char *final;
        int reported;  // IPC 102's status
    };
    // The final NOTIFY says "terminated;reason=noresource".
    for (const Case &c : {Case{"486 Busy Here", 486}, Case{"100 Trying", 480}, Case{"200 OK", 200}}) {
        const bool succeeds = c.reported == 200;
        SCOPED_TRACE(c.final);
        phone ph;
        ph.start(call_tree(ph.port));
        call_pair c2;
        ASSERT_NO_FATAL_FAILURE(two_calls(ph, c2, "callee_transfer.xml", "callee_consulted.xml", IPC_TALKING,
                                          {{"final", c.final}}));
        const int k = c2.k, a = c2.a;
        phone_test::SippRun &transferred = c2.first, &consulted = c2.second;

        size_t before = ph.ui.commands().size();
        ASSERT_TRUE(ph.ui.send(
            MODULE_VOIP, payload(80).i32(KPE_TRANSFER).i32(k).i32(a).text("", 256).pad_to(530).bytes));
        std::vector<uint8_t> report = ph.ui_wait(eNotifyResponse, 10000, before);
        ASSERT_GE(report.size(), 9u) << ph.log();
        EXPECT_EQ((uint32_t)a, u32_at(report, 1));
        EXPECT_EQ(c.reported, i32_at(report, 5));
        if (succeeds) {
            std::vector<uint8_t> end = ph.ui_wait(IPC_END, 10000, before);
            ASSERT_FALSE(end.empty()) << ph.log();
            EXPECT_EQ((uint32_t)a, u32_at(end, 1));
            EXPECT_EQ("", ph.call_column(a, "status"));
            EXPECT_EQ(0, c2.first_done.get()) << phone_test::sippLogs(transferred) << ph.log();
            // No dialog stays up that the phone no longer lists.
            EXPECT_EQ(0, c2.second_done.get()) << phone_test::sippLogs(consulted) << ph.log();
            EXPECT_NE(std::string::npos, ph.log().find("consultation call still up after the transfer, ended"));
        } else {
            // The transferee's last NOTIFY is answered before the call is ended below.
            ASSERT_TRUE(waitFor([&] { return phone_test::countOf(ph.sipp_messages(transferred), "SIP/2.0 200") >= 2; },
                                10000));
            EXPECT_EQ("talking", ph.call_column(a, "status"));
            EXPECT_NE("", ph.call_column(k, "status"));
            EXPECT_NE("ringing", ph.call_column(k, "status"));
            size_t ends = ph.ui.commands().size();
            ASSERT_TRUE(ph.key(KEY_END_CALL, a));
            ASSERT_TRUE(ph.key(KEY_END_CALL, k));
            EXPECT_EQ(0, c2.second_done.get()) << phone_test::sippLogs(consulted) << ph.log();
            EXPECT_EQ(0, c2.first_done.get()) << phone_test::sippLogs(transferred) << ph.log();
            ASSERT_FALSE(ph.ui_wait(IPC_END, 10000, ends).empty()) << ph.log();
            EXPECT_EQ(-1, phone::index_of(ph.ui, eCallInvite)) << "no call offered again";
        }
        const std::string refer_to = sipp_answers::header(ph.sipp_messages(transferred), "Refer-To");
        ASSERT_NE("", refer_to) << ph.sipp_messages(transferred);
        EXPECT_NE(std::string::npos, refer_to.find("<sip:consulted@127.0.0.1:" + std::to_string(c2.second.localPort) + "?Replaces="))
            << refer_to;
        // Escapes may come in either case.
        std::string lower = refer_to;
        for (char &ch : lower)
            ch = (char)tolower((unsigned char)ch);
        EXPECT_NE(std::string::npos, lower.find("%3bto-tag%3d")) << refer_to;
        EXPECT_NE(std::string::npos, lower.find("%3bfrom-tag%3d")) << refer_to;
        ph.stop();
    }
}

// The transferee hangs up after accepting the REFER, with no final report: the transfer is given
// up a moment later (the other call ending is how a target that takes Replaces ends the replaced
// dialog, just before the success comes) and the consultation call is the user's again.
TEST_F(SipTransfer, AFarEndThatEndsACallOfTheTransferGivesTheOtherCallBack)
{
    p.start(call_tree(p.port));
    call_pair c;
    ASSERT_NO_FATAL_FAILURE(two_calls(p, c, "callee_transfer_hangs_up.xml", "callee_consulted.xml", IPC_TALKING));
    const int k = c.k, a = c.a;

    size_t before = p.ui.commands().size();
    ASSERT_TRUE(transfer_key(k, a, ""));
    EXPECT_EQ(0, c.first_done.get()) << diag(c.first);
    std::vector<uint8_t> end = p.ui_wait(IPC_END, 10000, before);
    ASSERT_FALSE(end.empty()) << p.log();
    EXPECT_EQ((uint32_t)k, u32_at(end, 1));
    EXPECT_EQ(std::make_pair((uint32_t)a, 487), notify_response(before)) << p.log();
    EXPECT_EQ("talking", p.call_column(a, "status"));
    EXPECT_EQ(1, p.calls_count());
    size_t ends = p.ui.commands().size();
    ASSERT_TRUE(p.key(KEY_END_CALL, a));
    EXPECT_EQ(0, c.second_done.get()) << phone_test::sippLogs(c.second) << p.log();
    EXPECT_FALSE(p.ui_wait(IPC_END, 10000, ends).empty()) << p.log();
    EXPECT_EQ(1u, p.ui.payloads(eNotifyResponse).size()) << "the UI hears the outcome once";
}

// A target that takes the Replaces ends the replaced dialog just before the transferee reports
// the success: that end is no failure, and both calls end.
TEST_F(SipTransfer, AConsultationCallEndedAsTheTransferSucceedsIsNoFailure)
{
    p.start(call_tree(p.port));
    call_pair c;
    ASSERT_NO_FATAL_FAILURE(
        two_calls(p, c, "callee_transfer.xml", "callee_until_info.xml", IPC_TALKING, {{"final", "200 OK"}}));
    ASSERT_TRUE(transfer_key(c.k, c.a, ""));
    ASSERT_TRUE(waitFor([&] { return p.log().find("Refer-To: <sip:") != std::string::npos; }, 10000)) << p.log();
    // The consulted end hangs up on this INFO; the transferee reports 1.5 s after the REFER.
    ASSERT_TRUE(p.send_sscc((uint32_t)c.a, "1"));
    EXPECT_EQ(0, c.second_done.get()) << phone_test::sippLogs(c.second) << p.log();
    EXPECT_EQ(0, c.first_done.get()) << diag(c.first);
    EXPECT_TRUE(waitFor([&] { return p.calls_count() == 0; }, 10000)) << p.log();
    for (const std::vector<uint8_t> &report : p.ui.payloads(eNotifyResponse))
        EXPECT_EQ(200, i32_at(report, 5)) << p.log();
    EXPECT_EQ(std::string::npos, p.log().find("transfer given up")) << p.log();
}

// The transfer made while the consultation call still rings: that call is cancelled and the
// REFER names its number, without a Replaces of the early dialog.
TEST_F(SipTransfer, TransferToAConsultationCallStillRingingCancelsIt)
{
    p.start(call_tree(p.port));
    call_pair c;
    ASSERT_NO_FATAL_FAILURE(
        two_calls(p, c, "callee_transfer.xml", "callee_cancelled.xml", eCallRinging, {{"final", "200 OK"}}));
    const int k = c.k, a = c.a;
    phone_test::SippRun &transferred = c.first;

    size_t before = p.ui.commands().size();
    ASSERT_TRUE(transfer_key(k, a, ""));
    EXPECT_EQ(0, c.second_done.get()) << phone_test::sippLogs(c.second) << p.log();
    EXPECT_EQ(std::make_pair((uint32_t)k, 200), notify_response(before)) << diag(transferred);
    EXPECT_EQ(0, c.first_done.get()) << diag(transferred);
    EXPECT_TRUE(waitFor([&] { return p.calls_count() == 0; }, 10000)) << p.log();
    const std::string refer_to = sipp_answers::header(p.sipp_messages(transferred), "Refer-To");
    ASSERT_NE("", refer_to) << p.sipp_messages(transferred);
    EXPECT_NE(std::string::npos, refer_to.find("<sip:3003@127.0.0.1:" + std::to_string(c.second.localPort) + ">")) << refer_to;
    EXPECT_EQ(std::string::npos, refer_to.find("Replaces")) << refer_to;
}

// A REFER that cannot be built or sent is reported (404) and the call goes on as it was.
TEST_F(SipTransfer, ReferThatCannotBeBuiltKeepsTheCall)
{
    struct Case {
        const char *why;
        bool proxied;
        const char *number;
    };
    for (const Case &c : {Case{"a '>' in the user part makes no Refer-To", true, "30>03@127.0.0.1:5999"},
                          Case{"a number alone names no host without a proxy", false, "3003"}}) {
        SCOPED_TRACE(c.why);
        phone ph;
        const int port = phone_test::freeUdpTcpPort();
        ph.start(c.proxied ? proxied_tree(ph.port, port) : call_tree(ph.port));
        phone_test::SippRun run = ph.callee("callee_consulted.xml", port);
        std::future<int> far_end = phone::start_sipp(run, 30000);
        ASSERT_TRUE(waitFor([&] { return phone_test::udpPortBound(port); }, 5000));
        const int id = ph.dial("2002@127.0.0.1:" + std::to_string(port));
        ASSERT_FALSE(ph.ui_wait(IPC_TALKING).empty()) << ph.log();
        ASSERT_TRUE(ph.ui.send(
            MODULE_VOIP, payload(80).i32(KPE_TRANSFER).i32(id).i32(-1).text(c.number, 256).pad_to(530).bytes));
        std::vector<uint8_t> report = ph.ui_wait(eNotifyResponse);
        ASSERT_GE(report.size(), 9u) << ph.log();
        EXPECT_EQ((uint32_t)id, u32_at(report, 1));
        EXPECT_EQ(404, i32_at(report, 5));
        EXPECT_EQ("talking", ph.call_column(id, "status"));
        ASSERT_TRUE(ph.key(KEY_END_CALL, id));
        EXPECT_EQ(0, far_end.get()) << phone_test::sippLogs(run) << ph.log();
        EXPECT_EQ(std::string::npos, ph.sipp_messages(run).find("REFER sip:"));
        ph.stop();
    }
}

TEST_F(SipTransfer, ReferOnAPinnedCallIsForbidden)
{
    p.start();
    phone_test::SippRun caller = p.sipp("caller_refer_forbidden.xml", "caller");
    phone::set_keys(caller, {{"refer_to", "<sip:3003@" + TARGET_ADDRESS + ">"}});
    std::future<int> done = phone::start_sipp(caller, 30000);
    std::vector<uint8_t> offer = p.ui_wait(eCallInvite);
    ASSERT_GE(offer.size(), 5u) << p.log();
    uint32_t k = u32_at(offer, 1);
    uint8_t pin[12] = {msg_pin};
    memcpy(pin + 4, &k, 4);
    pin[9] = 1;
    ASSERT_TRUE(p.to_sip(std::vector<uint8_t>(pin, pin + sizeof pin)));
    char pinned[32];
    snprintf(pinned, sizeof pinned, "call 0x%08X pinned", k);
    ASSERT_TRUE(waitFor([&] { return p.log().find(pinned) != std::string::npos; }, 10000));
    ASSERT_TRUE(p.key(KEY_ANSWER, (int32_t)k));
    EXPECT_EQ(0, done.get()) << phone_test::sippLogs(caller) << p.log();
    EXPECT_NE(std::string::npos, p.log().find("is pinned - refer forbidden"));
}
