// Hold, resume and the media-mode switch of a call the phone made: SIPp is the callee behind
// the proxy address and answers (or refuses) the phone's re-INVITEs.
#include "call_fixture.h"

#include <set>

using namespace call;

namespace {

enum ipc { IPC_TALKING = 90, IPC_START_RTP = 127, IPC_STOP_RTP = 128, IPC_HOLD = 140, IPC_PLAY_DTMF = 131, IPC_COMMAND_RESPONSE = 158 };

struct SipHold : ::testing::Test {
    phone p;
    int proxy = phone_test::freeUdpTcpPort();
    phone_test::SippRun run;
    std::future<int> done;

    // A call to SIPp running scenario, answered: its Calls row id.
    int talking_call(const std::string &scenario)
    {
        run = p.callee(scenario, proxy);
        done = phone::start_sipp(run);
        // SIPp must be listening before the INVITE goes, or the stack answers 503 itself.
        EXPECT_TRUE(waitFor([&] { return phone_test::udpPortBound(proxy); }, 5000));
        int id = p.dial("2000");
        EXPECT_GT(id, 0);
        EXPECT_FALSE(p.ui_wait(IPC_TALKING, 15000).empty()) << diag();
        return id;
    }

    bool status_becomes(int id, const std::string &status)
    {
        return waitFor([&] { return p.call_column(id, "status") == status; }, 20000);
    }

    // The INVITE requests SIPp received, in order (the first is the call's own). A request
    // the stack sent again, unanswered in time on a loaded machine, is one request.
    std::vector<std::string> invites()
    {
        std::vector<std::string> out;
        std::set<std::string> branches;
        std::string m = p.sipp_messages(run);
        for (size_t pos = 0; (pos = m.find("INVITE sip:", pos)) != std::string::npos; pos++) {
            size_t end = m.find("-----", pos);
            std::string request = m.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            size_t at = request.find("branch=");
            std::string branch = at == std::string::npos ? request
                                                         : request.substr(at, request.find_first_of(";\r\n", at) - at);
            if (branches.insert(branch).second)
                out.push_back(request);
        }
        return out;
    }

    size_t count(const std::string &text)
    {
        size_t n = 0;
        for (size_t pos = 0; (pos = p.log().find(text, pos)) != std::string::npos; pos++)
            n++;
        return n;
    }

    std::string diag() { return phone_test::sippLogs(run) + p.log(); }
};

TEST_F(SipHold, HoldKeyHoldsAndResumesOnce)
{
    p.start(proxied_tree(p.port, proxy));
    int id = talking_call("callee_held.xml");
    size_t media_mark = p.media.count();
    // SIPp leaves the hold unanswered until the sscc INFO: the second key is a double hold.
    ASSERT_TRUE(p.key(KEY_HOLD, id));
    ASSERT_TRUE(p.key(KEY_HOLD, id));
    EXPECT_TRUE(waitFor([&] { return count("self_hold() double hold!") == 1; }, 20000)) << diag();
    ASSERT_TRUE(p.send_sscc((uint32_t)id, "77"));
    ASSERT_TRUE(status_becomes(id, "holded")) << diag();
    // SIPp's DTMF INFO on the held call is answered but not played.
    ASSERT_TRUE(waitFor([&] { return count("endpoint 0: digit 53") == 1; }, 20000)) << diag();
    EXPECT_TRUE(p.media.payloads(IPC_PLAY_DTMF).empty());

    size_t resume_mark = p.media.count();
    ASSERT_TRUE(p.key(KEY_HOLD, id));
    ASSERT_TRUE(status_becomes(id, "talking")) << diag();
    EXPECT_GE(p.media.waitFor([](const phone_test::BusFrame &f) { return f.payload[0] == IPC_START_RTP; }, 5000,
                              resume_mark), 0);
    ASSERT_TRUE(p.key(KEY_END_CALL, id));
    EXPECT_EQ(0, done.get()) << diag();

    std::vector<std::string> sent = invites();
    ASSERT_EQ(3u, sent.size()) << diag();
    EXPECT_NE(std::string::npos, sent[1].find("a=sendonly"));
    std::string messages = p.sipp_messages(run);
    EXPECT_NE(std::string::npos, messages.find("Content-Type: application/sscc"));
    EXPECT_EQ(std::string::npos, sent[2].find("a=sendonly"));
    EXPECT_NE(std::string::npos, sent[2].find("m=audio"));
    // The held call's stream stopped once the hold was answered.
    EXPECT_GE(p.media.waitFor([](const phone_test::BusFrame &f) { return f.payload[0] == IPC_STOP_RTP; }, 1000,
                              media_mark), 0);
}

TEST_F(SipHold, DoubleHoldOnAnSrtpCallMakesNoNewKeys)
{
    std::string t = tree_set(proxied_tree(p.port, proxy), account_node(1) + "RTP.SRTP Enable", "true");
    p.start(tree_set(t, "config.Trace.VoIP Debug", "true"));
    int id = talking_call("callee_held_srtp.xml");
    const std::string keys = "SELECT srtp_tx_key, srtp_rx_key FROM RTP WHERE id = " + std::to_string(id) + ";";
    ASSERT_TRUE(p.key(KEY_HOLD, id));
    // The offer's keys are made and logged after "re-INVITE to": count them once the request is out.
    ASSERT_TRUE(waitFor([&] { return invites().size() == 2; }, 20000)) << diag();
    size_t crypto = count("msg_set_crypto for call");
    std::string row = p.query("monitoring.db", keys);
    // The second key finds the hold under way: no offer, so no keys, are made for it.
    ASSERT_TRUE(p.key(KEY_HOLD, id));
    EXPECT_TRUE(waitFor([&] { return count("self_hold() double hold!") == 1; }, 20000)) << diag();
    EXPECT_EQ(crypto, count("msg_set_crypto for call"));
    EXPECT_EQ(row, p.query("monitoring.db", keys));
    ASSERT_TRUE(p.send_sscc((uint32_t)id, "77"));
    ASSERT_TRUE(status_becomes(id, "holded")) << diag();
    EXPECT_EQ(2u, invites().size());
    ASSERT_TRUE(p.key(KEY_HOLD, id));
    EXPECT_EQ(0, done.get()) << diag();
}

TEST_F(SipHold, AutoAnswerWithPriorityHoldsTheTalkingCallFirst)
{
    const std::string aa = account_node(1) + "SupplementaryServices.AutoAnswer ";
    std::string t = tree_set(proxied_tree(p.port, proxy), aa + "Enable", "true");
    t = tree_set(tree_set(t, aa + "Priority", "true"), aa + "Delay", "0");
    p.start(t);
    int id = talking_call("callee_accepts_hold.xml");
    size_t mark = p.ui.count();
    phone_test::SippRun caller = p.sipp("call_answered.xml", "caller");
    std::future<int> second = phone::start_sipp(caller);
    int held = p.ui.waitFor([id](const phone_test::BusFrame &f) {
        return f.payload[0] == IPC_HOLD && f.payload.size() >= 5 && (int)u32_at(f.payload, 1) == id;
    }, 15000, mark);
    ASSERT_GE(held, 0) << diag();
    // The new call is answered after the hold.
    int answered = p.ui.waitFor([id](const phone_test::BusFrame &f) {
        return f.payload[0] == IPC_TALKING && f.payload.size() >= 5 && (int)u32_at(f.payload, 1) != id;
    }, 15000, mark);
    ASSERT_GE(answered, 0) << diag();
    EXPECT_LT(held, answered);
    EXPECT_EQ(0, second.get()) << phone_test::sippLogs(caller) << p.log();

    ASSERT_TRUE(p.send_sscc((uint32_t)id, "1"));
    EXPECT_EQ(0, done.get()) << diag();
    std::vector<std::string> sent = invites();
    ASSERT_EQ(2u, sent.size()) << diag();
    EXPECT_NE(std::string::npos, sent[1].find("a=sendonly"));
}

// ackDelayMs: how long SIPp holds back the ACK of the phone's answer, whose 200 carries the
// offer; a hold pressed meanwhile waits for it instead of overlapping the open exchange.
void sipTCallHeldAndResumed(SipHold &t, int ackDelayMs)
{
    phone &p = t.p;
    p.start();
    size_t from = p.ui.count();
    t.run = p.sipp("sipt_call_held.xml", "sipt");
    t.run.extra.insert(t.run.extra.end(), {"-d", std::to_string(ackDelayMs)});
    t.done = phone::start_sipp(t.run);
    std::vector<uint8_t> invite = p.ui_wait(95, 10000, from);
    ASSERT_GE(invite.size(), 5u) << t.diag();
    int id = (int)u32_at(invite, 1);
    ASSERT_TRUE(p.key(KEY_ANSWER, id));
    ASSERT_FALSE(p.ui_wait(IPC_TALKING, 15000).empty()) << t.diag();
    ASSERT_TRUE(p.key(KEY_HOLD, id));
    ASSERT_TRUE(t.status_becomes(id, "holded")) << t.diag();
    const std::string log = p.log();
    EXPECT_LT(log.find("ACK from"), log.find("re-INVITE to")) << t.diag();
    ASSERT_TRUE(p.key(KEY_HOLD, id));
    ASSERT_TRUE(t.status_becomes(id, "talking")) << t.diag();
    ASSERT_TRUE(p.key(KEY_END_CALL, id));
    EXPECT_EQ(0, t.done.get()) << t.diag();
    // CPG with the generic notification remote hold (0xF9), then remote retrieval (0xFA).
    std::vector<std::string> sent;
    std::string m = p.sipp_messages(t.run);
    for (size_t pos = 0; (pos = m.find("INVITE sip:", pos)) != std::string::npos; pos++)
        sent.push_back(m.substr(pos, m.find("-----", pos) - pos));
    ASSERT_EQ(3u, sent.size()) << t.diag(); // SIPp's own INVITE first
    EXPECT_NE(std::string::npos, sent[1].find("\xF9")) << sent[1];
    EXPECT_NE(std::string::npos, sent[2].find("\xFA")) << sent[2];
}

TEST_F(SipHold, SipTCallHeldAndResumedWithProgressBodies)
{
    sipTCallHeldAndResumed(*this, 0);
}

TEST_F(SipHold, HoldPressedBeforeTheAnswerIsAcknowledgedWaitsForTheAck)
{
    sipTCallHeldAndResumed(*this, 1500);
}

TEST_F(SipHold, RefusedHoldsAreReportedAndTheCallStays)
{
    p.start(proxied_tree(p.port, proxy));
    int id = talking_call("callee_refuses_hold_twice.xml");
    for (int status : {488, 403}) {
        SCOPED_TRACE(status);
        size_t mark = p.ui.count();
        ASSERT_TRUE(p.key(KEY_HOLD, id));
        int i = p.ui.waitFor([](const phone_test::BusFrame &f) { return f.payload[0] == IPC_COMMAND_RESPONSE; },
                             10000, mark);
        ASSERT_GE(i, 0) << diag();
        const std::vector<uint8_t> r = p.ui.frames()[(size_t)i].payload;
        ASSERT_GE(r.size(), 9u);
        EXPECT_EQ(3, r[1] | r[2] << 8);
        EXPECT_EQ(status, r[3] | r[4] << 8);
        EXPECT_EQ((uint32_t)id, u32_at(r, 5));
        EXPECT_EQ("talking", p.call_column(id, "status"));
    }
    ASSERT_TRUE(p.key(KEY_END_CALL, id));
    EXPECT_EQ(0, done.get()) << diag();
}

TEST_F(SipHold, ModeSwitchToFaxAndItsFallback)
{
    p.start(proxied_tree(p.port, proxy));
    int id = talking_call("callee_refuses_fax.xml");
    // An unknown mode sends nothing: the next re-INVITE SIPp sees is the T.38 one.
    itc_mode_msg m = {};
    m.type = msg_mode;
    m.call_id = (uint32_t)id;
    m.kind = 1;
    m.mode = 13;
    ASSERT_TRUE(p.send_record(m));
    ASSERT_TRUE(waitFor([&] { return count("mode 13 does not supported!") == 1; }, 5000)) << diag();
    EXPECT_EQ(1u, count("need to change session to fax, __ITC_CODEC_NONE"));
    m.mode = 10; // T.38
    ASSERT_TRUE(p.send_record(m));
    EXPECT_EQ(0, done.get()) << diag();

    std::vector<std::string> sent = invites();
    ASSERT_EQ(3u, sent.size()) << diag();
    // The T.38 offer: one media line, the image line on the advertised port.
    const std::string &t38 = sent[1];
    size_t body = t38.find("\r\n\r\n");
    ASSERT_NE(std::string::npos, body);
    EXPECT_EQ(std::string::npos, t38.find("m=audio", body));
    size_t image = t38.find("m=image ", body);
    ASSERT_NE(std::string::npos, image);
    EXPECT_EQ(std::string::npos, t38.find("m=", image + 1));
    EXPECT_NE(std::string::npos, t38.find("udptl t38", image));
    EXPECT_NE("m=image 0 ", t38.substr(image, 10));
    // The 488 brings the G.711 A-law fallback.
    EXPECT_NE(std::string::npos, sent[2].find("m=audio"));
    EXPECT_NE(std::string::npos, sent[2].find("PCMA/8000"));
}

}  // namespace
