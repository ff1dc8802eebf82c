// Outgoing calls: the test plays the UI program that makes the call and the media engine;
// SIPp is the callee behind the account's proxy address, or the proxies themselves.
#include "call_fixture.h"
#include "sip_account_tree.h"

#include <algorithm>

#include "testing/Kamailio.h"

using namespace call;

namespace {

enum ipc {
    IPC_RINGING = 89, IPC_TALKING = 90, IPC_END = 92, IPC_INTERNAL_ERROR = 93, IPC_SEND_INVITE = 96,
    IPC_TRYING = 97, IPC_CALL_STATE = 121, IPC_START_RTP = 127, IPC_STOP_RTP = 128, IPC_COMMAND_RESPONSE = 158
};

// Account 1 (user 1001) calls through the proxies on the given loopback ports, unregistered.
std::string proxy_tree(int port, const std::vector<int> &proxies,
                       const std::vector<std::pair<std::string, std::string>> &additional = {})
{
    std::string tree = call_tree(port);
    const std::string acc = account_node(1) + "SIP.";
    tree = tree_set(tree, acc + "Common AuthUsername", "1001");
    tree = tree_set(tree, acc + "Proxy.Common ProxyServerMode", "parking");
    for (size_t i = 0; i < proxies.size(); i++)
        tree = tree_set(tree, acc + "Proxy.ProxyList.Proxy" + std::to_string(i + 1) + " ProxyServer",
                        "127.0.0.1:" + std::to_string(proxies[i]));
    for (const auto &kv : additional)
        tree = tree_set(tree, acc + "Additional " + kv.first, kv.second);
    return tree;
}

// A free port that none of taken is (the kernel may hand out the port it gave just before).
int port_besides(std::initializer_list<int> taken)
{
    for (;;) {
        int port = phone_test::freeUdpTcpPort();
        if (std::find(taken.begin(), taken.end(), port) == taken.end())
            return port;
    }
}

struct SipOutgoing : ::testing::Test {
    phone p;
    int proxy = port_besides({p.port});

    // SIPp waiting on port as callee or proxy.
    phone_test::SippRun peer(const std::string &scenario, int on_port, const std::string &name = "callee")
    {
        phone_test::SippRun run = p.sipp(scenario, name);
        run.localPort = on_port;
        run.extra = {};
        return run;
    }

    // Starts run and waits until it listens, so that the INVITE never meets a closed port.
    static std::future<int> start_peer(const phone_test::SippRun &run)
    {
        std::future<int> f = phone::start_sipp(run);
        EXPECT_TRUE(waitFor([&] { return phone_test::udpPortBound(run.localPort); }, 10000, 20))
            << run.name << " does not listen";
        return f;
    }

    // The UI program inserts the row of a call to number on account 1 and presses make-call.
    int dial(const std::string &number)
    {
        int id = p.insert_outgoing_call(number);
        EXPECT_GT(id, 0);
        EXPECT_TRUE(p.key(KEY_MAKE_CALL, id));
        return id;
    }

    // Waits for IPC 92 of call id: its history row id, or -1.
    int32_t call_end(int id, int timeout_ms = 15000)
    {
        int i = p.ui.waitFor([id](const phone_test::BusFrame &f) {
            return f.payload.size() >= 9 && f.payload[0] == IPC_END && (int)u32_at(f.payload, 1) == id;
        }, timeout_ms);
        return i < 0 ? -1 : i32_at(p.ui.frames()[(size_t)i].payload, 5);
    }

    // The refusing callee's scenario for one final answer, written into the run root.
    std::string refusal(int status, const std::string &phrase)
    {
        std::string text = phone_test::readFile(SCENARIOS + "callee_refuses.xml");
        text.replace(text.find("STATUS"), 6, std::to_string(status));
        text.replace(text.find("PHRASE"), 6, phrase);
        std::string path = p.bus.root + "/var/log/callee_refuses_" + std::to_string(status) + ".xml";
        phone_test::writeFile(path, text);
        return path;
    }

    std::string diag(const phone_test::SippRun &run) { return phone_test::sippLogs(run) + p.log(); }
};

// The UI program's frames of one kind for call id.
size_t frames_for(const phone_test::BusRecorder &r, uint8_t cmd, int id)
{
    size_t n = 0;
    for (const auto &f : r.payloads(cmd))
        n += f.size() >= 5 && (int)u32_at(f, 1) == id;
    return n;
}

}  // namespace

TEST_F(SipOutgoing, RingingWithoutSdpThenAnswerStartsTheStreamAndTheCalleeHangsUp)
{
    p.start(proxy_tree(p.port, {proxy}, {{"InsertIPInCallID", "true"}}));
    phone_test::SippRun run = peer("callee_answer.xml", proxy);
    std::future<int> callee = start_peer(run);
    int id = dial("2002");
    // The stream starts with the answer's codec (PCMU).
    std::vector<uint8_t> start = p.media_wait(IPC_START_RTP);
    ASSERT_FALSE(start.empty()) << diag(run);
    EXPECT_EQ(std::to_string(id), std::string((const char *)start.data() + 1));
    EXPECT_EQ("2|0", p.query("monitoring.db", "SELECT codec_type, rtp_pt FROM RTP WHERE id = " + std::to_string(id) + ";"));
    EXPECT_EQ(0, callee.get()) << diag(run);
    ASSERT_GE(call_end(id), 0) << diag(run);

    // 96 right after the INVITE, 97 for the 100, 89 with "no early media", 90 on the answer.
    std::vector<uint8_t> seen;
    for (uint8_t c : p.ui.commands())
        if (c == IPC_SEND_INVITE || c == IPC_TRYING || c == IPC_RINGING || c == IPC_TALKING || c == IPC_END)
            seen.push_back(c);
    EXPECT_EQ((std::vector<uint8_t>{IPC_SEND_INVITE, IPC_TRYING, IPC_RINGING, IPC_TALKING, IPC_END}), seen);
    std::vector<uint8_t> ringing = p.ui.payloads(IPC_RINGING).at(0);
    EXPECT_EQ(id, (int)u32_at(ringing, 1));
    EXPECT_EQ(1, ringing.at(5));
    EXPECT_EQ(1u, frames_for(p.ui, IPC_SEND_INVITE, id));

    EXPECT_FALSE(p.media_wait(IPC_STOP_RTP, 1000).empty());
    std::string messages = p.sipp_messages(run);
    EXPECT_EQ(1u, phone_test::countOf(messages, "ACK sip:"));
    EXPECT_NE(std::string::npos, messages.find("Allow-Events: check-sync, message-summary, talk, hold, dialog, refer"));
    // The signalling address is the Call-ID's host.
    EXPECT_NE(std::string::npos, messages.find("@127.0.0.1\r\n")) << messages;
    EXPECT_EQ("", p.call_column(id, "id"));
    EXPECT_EQ("2002|2", p.last_history("number, type"));
}

TEST_F(SipOutgoing, EarlyMediaStartsTheStreamBeforeTheAnswer)
{
    for (bool progress : {true, false}) {
        SCOPED_TRACE(progress ? "183Progress on" : "183Progress off");
        phone q;
        int on = port_besides({q.port});
        q.start(proxy_tree(q.port, {on}, {{"183Progress", progress ? "true" : "false"}}));
        phone_test::SippRun run = q.sipp("callee_early_media.xml", "early");
        run.localPort = on;
        run.extra = {};
        std::future<int> callee = start_peer(run);
        int id = q.insert_outgoing_call("2002");
        ASSERT_TRUE(q.key(KEY_MAKE_CALL, id));
        // The 200 comes 1.5 s after the 183: the stream runs before the call is answered.
        ASSERT_FALSE(q.media_wait(IPC_START_RTP).empty()) << phone_test::sippLogs(run) << q.log();
        EXPECT_EQ(-1, phone::index_of(q.ui, IPC_TALKING));
        EXPECT_FALSE(q.ui_wait(IPC_TALKING).empty());
        EXPECT_EQ(0, callee.get()) << phone_test::sippLogs(run) << q.log();
        std::vector<std::vector<uint8_t>> ringing = q.ui.payloads(IPC_RINGING);
        ASSERT_EQ(progress ? 1u : 0u, ringing.size());
        if (progress) {
            EXPECT_EQ(0, ringing[0].at(5)) << "the 183 carried SDP";
        }
        q.stop();
    }
}

TEST_F(SipOutgoing, RefusedAndRedirectedCallsEndWithTheirClearReason)
{
    p.start(proxy_tree(p.port, {proxy}));
    const struct {
        const char *scenario;
        int status;
        const char *phrase;
        const char *reason; // history reason and extended reason
    } cases[] = {
        {"callee_refuses.xml", 486, "Busy Here", "4|486: Busy Here"},
        {"callee_refuses.xml", 404, "Not Found", "11|404: Not Found"},
        {"callee_refuses.xml", 484, "Address Incomplete", "15|484: Address Incomplete"},
        {"callee_refuses.xml", 503, "Service Unavailable", "6|503: Service Unavailable"},
        {"callee_refuses.xml", 488, "Not Acceptable Here", "6|488: Not Acceptable Here"},
        // Redirects are not followed: the scenario fails on a second INVITE.
        {"callee_redirects.xml", 302, "Moved Temporarily", "8|302: Moved Temporarily"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        phone_test::SippRun run = peer(c.scenario, proxy, "refuses" + std::to_string(c.status));
        if (c.status != 302)
            run.scenario = refusal(c.status, c.phrase);
        std::future<int> callee = start_peer(run);
        int id = dial("2002");
        int32_t history = call_end(id);
        ASSERT_GE(history, 0) << diag(run);
        EXPECT_EQ(std::to_string(history) + "|" + c.reason, p.last_history("id, reason, extended_reason"));
        EXPECT_EQ("", p.call_column(id, "id"));
        EXPECT_EQ(0, callee.get()) << diag(run);
        EXPECT_EQ(0u, frames_for(p.ui, IPC_TALKING, id));
    }
}

TEST_F(SipOutgoing, ChallengesAreAnsweredOnceAndA420DropsTheRequire)
{
    p.start(proxy_tree(p.port, {proxy}, {{"Use100Rel", "required"}}));
    // 401, then the authenticated INVITE is answered; the call goes on until the callee ends it.
    phone_test::SippRun once = peer("callee_challenges.xml", proxy, "challenge");
    std::future<int> callee = start_peer(once);
    int id = dial("2002");
    EXPECT_FALSE(p.ui_wait(IPC_TALKING).empty()) << diag(once);
    EXPECT_EQ(0, callee.get()) << diag(once);
    EXPECT_GE(call_end(id), 0) << diag(once);
    EXPECT_EQ(1u, phone_test::countOf(p.log(), "trying to authenticate INVITE"));

    // A second challenge ends the call.
    phone_test::SippRun twice = peer("callee_challenges_twice.xml", proxy, "challenge2");
    callee = start_peer(twice);
    id = dial("2002");
    EXPECT_GE(call_end(id), 0) << diag(twice);
    EXPECT_EQ("6|407: Proxy Authentication Required", p.last_history("reason, extended_reason"));
    EXPECT_EQ(0, callee.get()) << diag(twice);
    EXPECT_NE(std::string::npos, p.log().find("authentication not accepted"));

    // 100rel required by the profile and refused by the callee: sent again without it.
    phone_test::SippRun rel = peer("callee_refuses_100rel.xml", proxy, "rel");
    callee = start_peer(rel);
    const size_t beforeRel = p.ui.count();
    id = dial("2002");
    EXPECT_FALSE(p.ui_wait(IPC_TALKING, 10000, beforeRel).empty()) << diag(rel);
    EXPECT_EQ(0, callee.get()) << diag(rel);
    EXPECT_GE(call_end(id), 0) << diag(rel);
    EXPECT_EQ(1u, frames_for(p.ui, IPC_TALKING, id));
    std::string messages = p.sipp_messages(rel);
    EXPECT_EQ(2u, phone_test::countOf(messages, "INVITE sip:")) << messages;
    EXPECT_EQ(1u, phone_test::countOf(messages, "Require: 100rel")) << messages;
}

TEST_F(SipOutgoing, AnUnavailableProxyHandsTheCallToTheNext)
{
    int second = port_besides({p.port, proxy});
    p.start(proxy_tree(p.port, {proxy, second}));
    phone_test::SippRun first_run = peer("proxy_unavailable.xml", proxy, "proxy1");
    phone_test::SippRun second_run = peer("callee_answer.xml", second, "proxy2");
    std::future<int> unavailable = start_peer(first_run);
    std::future<int> callee = start_peer(second_run);
    int id = dial("2002");
    EXPECT_EQ(0, unavailable.get()) << diag(first_run);
    EXPECT_FALSE(p.ui_wait(IPC_TALKING).empty()) << diag(second_run);
    EXPECT_EQ(0, callee.get()) << diag(second_run);
    EXPECT_GE(call_end(id), 0) << diag(second_run);
    EXPECT_EQ(1u, frames_for(p.ui, IPC_SEND_INVITE, id));
    EXPECT_NE(std::string::npos, p.log().find("Switch next (1 of 1)"));
}

TEST_F(SipOutgoing, AMissingRowOrASecondMakeCallStartsNoOtherCall)
{
    p.start(proxy_tree(p.port, {proxy}));
    // A call id without a Calls row: nothing is sent, the UI hears that the call failed.
    ASSERT_TRUE(p.key(KEY_MAKE_CALL, 4242));
    std::vector<uint8_t> failed = p.ui_wait(IPC_INTERNAL_ERROR);
    ASSERT_FALSE(failed.empty()) << p.log();
    EXPECT_EQ(4242u, u32_at(failed, 1));
    EXPECT_EQ(0u, frames_for(p.ui, IPC_SEND_INVITE, 4242));

    // The same call asked for twice: one INVITE, and the call goes on.
    phone_test::SippRun run = peer("callee_answer.xml", proxy);
    std::future<int> callee = start_peer(run);
    int id = dial("2002");
    ASSERT_FALSE(p.ui_wait(IPC_SEND_INVITE).empty());
    ASSERT_TRUE(p.key(KEY_MAKE_CALL, id));
    EXPECT_FALSE(p.ui_wait(IPC_TALKING).empty()) << diag(run);
    EXPECT_EQ(0, callee.get()) << diag(run);
    EXPECT_GE(call_end(id), 0) << diag(run);
    EXPECT_EQ(1u, frames_for(p.ui, IPC_SEND_INVITE, id));
    EXPECT_EQ(1u, phone_test::countOf(phone_test::readFile(run.artefacts + "/" + run.name + ".messages"), "INVITE sip:"));
    EXPECT_NE(std::string::npos, p.log().find("error, duplicated call!"));
}

TEST_F(SipOutgoing, EndCallKeyBeforeTheAnswerCancels)
{
    p.start(proxy_tree(p.port, {proxy}));
    // The callee rings until the CANCEL, which carries the Reason of the end-call key.
    phone_test::SippRun run = peer("callee_cancelled.xml", proxy, "cancelled");
    std::future<int> callee = start_peer(run);
    int id = dial("2002");
    ASSERT_FALSE(p.ui_wait(IPC_RINGING).empty()) << diag(run);
    ASSERT_TRUE(p.key(KEY_END_CALL, id));
    EXPECT_GE(call_end(id), 0) << diag(run);
    EXPECT_EQ(0, callee.get()) << diag(run);
    bool canceled = false;
    for (const auto &f : p.ui.payloads(IPC_CALL_STATE))
        canceled |= f.size() >= 6 && (int)u32_at(f, 1) == id && f[5] == 6;
    EXPECT_TRUE(canceled) << "the Calls row went to canceled";
    EXPECT_EQ("", p.call_column(id, "id"));

    // The callee's 200 crosses the CANCEL: the call is ACKed once and then ended with one BYE.
    phone_test::SippRun crossing = peer("callee_answer_crosses_cancel.xml", proxy, "crossing");
    callee = start_peer(crossing);
    // Marked before the dial: the ringing can reach the UI before the dial returns.
    const size_t mark = p.ui.count();
    id = dial("2002");
    ASSERT_FALSE(p.ui_wait(IPC_RINGING, 10000, mark).empty()) << diag(crossing);
    ASSERT_TRUE(p.key(KEY_END_CALL, id));
    EXPECT_EQ(0, callee.get()) << diag(crossing);
    EXPECT_GE(call_end(id), 0) << diag(crossing);
    std::string messages = p.sipp_messages(crossing);
    EXPECT_EQ(1u, phone_test::countOf(messages, "ACK sip:")) << messages;
    EXPECT_EQ(1u, phone_test::countOf(messages, "BYE sip:")) << messages;
    EXPECT_EQ("", p.call_column(id, "id"));
}

TEST_F(SipOutgoing, ARefusedHoldKeepsTheCall)
{
    p.start(proxy_tree(p.port, {proxy}));
    phone_test::SippRun run = peer("callee_refuses_hold.xml", proxy, "hold");
    std::future<int> callee = start_peer(run);
    int id = dial("2002");
    ASSERT_FALSE(p.ui_wait(IPC_TALKING).empty()) << diag(run);
    ASSERT_TRUE(p.key(KEY_HOLD, id));
    // The UI hears that the hold failed; the call goes on until the callee ends it.
    std::vector<uint8_t> response = p.ui_wait(IPC_COMMAND_RESPONSE);
    ASSERT_FALSE(response.empty()) << diag(run);
    EXPECT_EQ(KEY_HOLD, response.at(1) | response.at(2) << 8);
    EXPECT_EQ(488, response.at(3) | response.at(4) << 8);
    EXPECT_EQ(id, (int)u32_at(response, 5));
    EXPECT_EQ(0, callee.get()) << diag(run);
    EXPECT_GE(call_end(id), 0) << diag(run);
    EXPECT_EQ(1u, frames_for(p.ui, IPC_END, id));
}

TEST_F(SipOutgoing, AChallengeFromAHostThatIsNoServerIsNotAnswered)
{
    // No proxy: the number names the host, which is none of the account's servers.
    p.start();
    phone_test::SippRun run = peer("stranger_challenges.xml", proxy, "stranger");
    std::future<int> stranger = start_peer(run);
    int id = dial("2002@127.0.0.1:" + std::to_string(proxy));
    EXPECT_GE(call_end(id), 0) << diag(run);
    EXPECT_EQ("2002|6|401: Unauthorized", p.last_history("number, reason, extended_reason"));
    EXPECT_EQ(0, stranger.get()) << diag(run);
    EXPECT_NE(std::string::npos, p.log().find("challenge from 127.0.0.1 not answered"));
}

TEST_F(SipOutgoing, AnSrtpAnswerGivesTheStreamThePeersKey)
{
    const std::string key = "WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz"; // the callee's, in its scenario
    std::string tree = proxy_tree(p.port, {proxy});
    tree = tree_set(tree, account_node(1) + "RTP.SRTP Enable", "true");
    // Debug lines show every answer attribute: the key must not be among them.
    tree = tree_set(tree, "config.Trace.VoIP Debug", "true");
    p.start(tree);
    phone_test::SippRun run = peer("callee_answer_srtp.xml", proxy, "srtp");
    std::future<int> callee = start_peer(run);
    int id = dial("2002");
    ASSERT_FALSE(p.media_wait(IPC_START_RTP).empty()) << diag(run);
    EXPECT_EQ("1|AES_CM_128_HMAC_SHA1_80|" + key,
              p.query("monitoring.db", "SELECT srtp_en, srtp_cs, srtp_rx_key FROM RTP WHERE id = " + std::to_string(id) + ";"));
    EXPECT_EQ(0, callee.get()) << diag(run);
    EXPECT_GE(call_end(id), 0) << diag(run);
    std::string log = p.log();
    EXPECT_NE(std::string::npos, log.find("attr: name: crypto")) << "the answer's attributes were read";
    EXPECT_EQ(std::string::npos, log.find(key)) << "the key reached the log";
}

// Account 1 registers at kamailio so that its BLF key watching 2001 subscribes at a notifier
// playing notifier_scenario (a path); then the UI program presses the key on the ringing line
// (make-call with the pickup flag) in the account's pickup mode, and the pickup goes to callee
// (started here, its exit code in *picked). The call's id.
int pickup_after_blf(SipOutgoing &t, const std::string &notifier_scenario, phone_test::SippRun &callee,
                     phone_test::Kamailio &kamailio, std::future<int> *picked, const std::string &mode = "Replaces")
{
    phone &p = t.p;
    int registrar = port_besides({p.port, t.proxy});
    int notifier_port = port_besides({p.port, t.proxy, registrar});
    EXPECT_TRUE(kamailio.start(core_test::root() + "/kamailio", "127.0.0.1", registrar, {{"1001", "secret"}}))
        << kamailio.log();
    std::string tree = register_tree(p.port, "udp", "127.0.0.1:" + std::to_string(registrar), "secret");
    const std::string acc = account_node(1);
    tree = tree_set(tree, acc + "SIP.Subscriptions Server", "127.0.0.1:" + std::to_string(notifier_port));
    tree = tree_set(tree, acc + "SupplementaryServices.NotifyEvents Enable", "true");
    tree = tree_set(tree, acc + "SupplementaryServices.Pickup Enable", "true");
    tree = tree_set(tree, acc + "SupplementaryServices.Pickup Mode", mode);
    tree = tree_set(tree, "config.UserInterface.Buttons.F5 Function", "BLF");
    tree = tree_set(tree, "config.UserInterface.Buttons.F5 Params", "Account=1,Number=2001");
    phone_test::SippRun notifier = t.peer("blf_ringing.xml", notifier_port, "notifier");
    notifier.scenario = notifier_scenario;
    std::future<int> notified = SipOutgoing::start_peer(notifier);
    p.start(tree);
    EXPECT_EQ(0, notified.get()) << t.diag(notifier) << kamailio.log();
    EXPECT_TRUE(waitFor([&] { return p.query("monitoring_blf.db", "SELECT count(*) FROM SIPDialogs;") != "0"; },
                        5000, 50)) << p.log();

    // The callee's port is taken only now: the registered phone's start took a while.
    callee.localPort = port_besides({p.port, registrar, notifier_port});
    *picked = SipOutgoing::start_peer(callee);
    int id = p.insert_outgoing_call("2001@127.0.0.1:" + std::to_string(callee.localPort));
    EXPECT_TRUE(p.key(KEY_MAKE_CALL, id, 1));
    return id;
}

// The pickup goes straight to the ringing phone and names the dialog it replaces with the tags
// as that phone compares them; the UI follows it as any call of its own.
TEST_F(SipOutgoing, APickupReplacesTheRingingDialogItsBlfKeyWatches)
{
    phone_test::Kamailio kamailio;
    phone_test::SippRun run = peer("callee_pickup.xml", proxy, "picked");
    std::future<int> picked;
    int id = pickup_after_blf(*this, SCENARIOS + "blf_ringing.xml", run, kamailio, &picked);
    EXPECT_EQ(0, picked.get()) << diag(run);
    EXPECT_GE(call_end(id), 0) << diag(run);
    EXPECT_EQ(1u, frames_for(p.ui, IPC_SEND_INVITE, id));
    EXPECT_EQ(1u, frames_for(p.ui, IPC_TALKING, id));
    EXPECT_EQ(-1, phone::index_of(p.ui, IPC_INTERNAL_ERROR));
    EXPECT_NE(std::string::npos, p.log().find("INVITE with Replaces: ringing-call-1;to-tag=callee-tag;from-tag=caller-tag"));
    kamailio.stop();
}

// In the FeatureCode mode (the default one) the pickup calls the code and the number; rung, it
// ends by End as any call: cancelled, reported ended, no internal error.
TEST_F(SipOutgoing, APickupByFeatureCodeCallsTheCodeAndEndsByEnd)
{
    phone_test::Kamailio kamailio;
    phone_test::SippRun run = peer("callee_cancelled.xml", proxy, "picked");
    std::future<int> picked;
    int id = pickup_after_blf(*this, SCENARIOS + "blf_ringing.xml", run, kamailio, &picked, "FeatureCode");
    ASSERT_FALSE(p.ui_wait(IPC_RINGING).empty()) << diag(run);
    ASSERT_TRUE(p.key(KEY_END_CALL, id));
    EXPECT_GE(call_end(id), 0) << diag(run);
    EXPECT_EQ(0, picked.get()) << diag(run);
    EXPECT_EQ(1u, frames_for(p.ui, IPC_SEND_INVITE, id));
    EXPECT_EQ(-1, phone::index_of(p.ui, IPC_INTERNAL_ERROR));
    EXPECT_EQ("", p.call_column(id, "id"));
    std::string invite = p.sipp_messages(run);
    invite = invite.substr(0, invite.find("SIP/2.0 180 Ringing"));
    EXPECT_NE(std::string::npos, invite.find("INVITE sip:*82001@127.0.0.1:")) << invite;
    EXPECT_NE(std::string::npos, invite.find("To: <sip:*82001@127.0.0.1>")) << invite;
    EXPECT_EQ(std::string::npos, invite.find("Replaces:")) << invite;
    kamailio.stop();
}

// A call-id whose encoded CR LF would add a header to the pickup INVITE: no Replaces at all.
TEST_F(SipOutgoing, APickupNeverCarriesAHeaderFromTheNotifiersCallId)
{
    std::string text = phone_test::readFile(SCENARIOS + "blf_ringing.xml");
    const std::string id_attr = "call-id=\"ringing-call-1\"";
    text.replace(text.find(id_attr), id_attr.size(), "call-id=\"ringing-call-1&#13;&#10;Evil: yes\"");
    std::string notifier = core_test::root() + "/var/log/blf_ringing_crlf.xml";
    phone_test::writeFile(notifier, text);
    phone_test::Kamailio kamailio;
    phone_test::SippRun run = peer("callee_answer.xml", proxy, "picked");
    std::future<int> picked;
    int id = pickup_after_blf(*this, notifier, run, kamailio, &picked);
    EXPECT_EQ(0, picked.get()) << diag(run);
    EXPECT_GE(call_end(id), 0) << diag(run);
    std::string invite = p.sipp_messages(run);
    invite = invite.substr(0, invite.find("SIP/2.0 100 Trying"));
    EXPECT_EQ(std::string::npos, invite.find("Replaces:")) << invite;
    EXPECT_EQ(std::string::npos, invite.find("Evil")) << invite;
    EXPECT_NE(std::string::npos, p.log().find("INVITE without Replaces"));
    kamailio.stop();
}

TEST_F(SipOutgoing, AfterAFailoverTheNextCallTestsTheMainProxyAndComesHome)
{
    int second = port_besides({p.port, proxy});
    std::string tree = proxy_tree(p.port, {proxy, second});
    p.start(tree_set(tree, account_node(1) + "SIP.Proxy.Common ProxyServerMode", "homing"));
    // The main proxy is unavailable: the call goes through the second.
    phone_test::SippRun unavailable = peer("proxy_unavailable.xml", proxy, "main");
    phone_test::SippRun backup = peer("callee_answer.xml", second, "backup");
    std::future<int> refused = start_peer(unavailable);
    std::future<int> answered = start_peer(backup);
    int id = dial("2002");
    EXPECT_EQ(0, refused.get()) << diag(unavailable);
    EXPECT_EQ(0, answered.get()) << diag(backup);
    ASSERT_GE(call_end(id), 0) << diag(backup);

    // The next call tests the main proxy; its first answer brings the profile back to it.
    phone_test::SippRun home = peer("callee_answer.xml", proxy, "home");
    answered = start_peer(home);
    id = dial("2002");
    EXPECT_EQ(0, answered.get()) << diag(home);
    ASSERT_GE(call_end(id), 0) << diag(home);
    EXPECT_NE(std::string::npos, p.log().find("GOT 100 ON THE TEST-INVITE - switch to the main pair"));

    // And the call after it goes there without a test.
    phone_test::SippRun again = peer("callee_answer.xml", proxy, "again");
    answered = start_peer(again);
    id = dial("2002");
    EXPECT_EQ(0, answered.get()) << diag(again);
    ASSERT_GE(call_end(id), 0) << diag(again);
    EXPECT_EQ(1u, phone_test::countOf(p.log(), "ON THE TEST-INVITE"));
}
