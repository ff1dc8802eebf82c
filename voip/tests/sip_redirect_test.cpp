// Incoming calls turned away: forwarded unconditionally, on no reply, on busy and by the
// forward key (302), gone without a route (410) or busy (486). SIPp is the caller.
#include "call_fixture.h"

#include "links/send_message_to_modules.h"

using namespace call;

namespace {

const std::string SS = account_node(1) + "SupplementaryServices.";

struct SipRedirect : ::testing::Test {
    phone p;
    phone_test::SippRun run;

    // The default call tree with settings of account 1 ("Node.Sub Param" relative to it).
    std::string tree(const std::vector<std::pair<std::string, std::string>> &settings, bool proxy = true)
    {
        std::string t = call_tree(p.port);
        if (proxy) {
            t = tree_set(t, account_node(1) + "SIP.Proxy.Common ProxyServerMode", "parking");
            t = tree_set(t, account_node(1) + "SIP.Proxy.ProxyList.Proxy1 ProxyServer", "127.0.0.1:5999");
        }
        for (const auto &kv : settings)
            t = tree_set(t, account_node(1) + kv.first, kv.second);
        return t;
    }

    // SIPp calls and is turned away: the final answer's status line and Contact line.
    std::string turned_away(const std::string &name, std::future<int> *pending = nullptr)
    {
        run = p.sipp("invite_turned_away.xml", name);
        if (pending) {
            *pending = phone::start_sipp(run, 20000);
            return "";
        }
        EXPECT_EQ(0, phone_test::runSipp(run, 20000)) << diag();
        return final_answer(p);
    }

    std::string final_answer(phone &ph)
    {
        std::string m = ph.sipp_messages(run);
        std::string out;
        for (const char *status : {"SIP/2.0 302", "SIP/2.0 410", "SIP/2.0 480", "SIP/2.0 486"}) {
            size_t at = m.find(status);
            if (at == std::string::npos)
                continue;
            out = m.substr(at, m.find("\r\n", at) - at);
            size_t contact = m.find("Contact: ", at);
            size_t end = m.find("\r\n\r\n", at);
            if (contact < end)
                out += " | " + m.substr(contact, m.find("\r\n", contact) - contact);
        }
        return out;
    }

    // The call id of the first IPC 95 recorded at index from or later; 0 when none came.
    uint32_t offered_call(size_t from)
    {
        std::vector<uint8_t> m = p.ui_wait(eCallInvite, 10000, from);
        return m.size() >= 5 ? u32_at(m, 1) : 0;
    }

    // msg_busy (the UI's busy answer) for call id; once SIPp's scenario has ended, its final answer.
    std::string busy(uint32_t id, std::future<int> &pending)
    {
        itc_busy_msg m = {};
        m.type = msg_busy;
        m.call_id = id;
        m.code = 17;
        EXPECT_TRUE(p.send_record(m));
        EXPECT_EQ(0, pending.get()) << diag();
        return final_answer(p);
    }

    // msg_busy for a ringing call of a phone with settings: SIPp's final answer.
    std::string busy_answer(const std::vector<std::pair<std::string, std::string>> &settings)
    {
        p.start(tree(settings));
        std::future<int> pending;
        turned_away("busy", &pending);
        uint32_t id = offered_call(0);
        EXPECT_NE(0u, id) << diag();
        return busy(id, pending);
    }

    size_t logged(const std::string &text) { return phone_test::countOf(p.log(), text); }
    std::string diag() { return phone_test::sippLogs(run) + p.log(); }
};

TEST_F(SipRedirect, UnconditionalForwardToTheProxy)
{
    // A 40-character number keeps every character in the Contact.
    const std::string number = "1234567890123456789012345678901234567890";
    p.start(tree({{"SupplementaryServices.CFU Enable", "true"}, {"SupplementaryServices.CFU Number", number}}));
    EXPECT_EQ("SIP/2.0 302 Moved Temporarily | Contact: <sip:" + number + "@127.0.0.1:5999>", turned_away("cfu"))
        << diag();
    EXPECT_FALSE(p.ui_wait(eCallForwarded).empty());
    EXPECT_EQ("7", p.last_history("reason"));
    EXPECT_EQ(0, p.calls_count());
}

TEST_F(SipRedirect, UnconditionalForwardWithoutProxyIsGone)
{
    p.start(tree({{"SupplementaryServices.CFU Enable", "true"}, {"SupplementaryServices.CFU Number", "3000"}}, false));
    EXPECT_EQ("SIP/2.0 410 Gone", turned_away("cfu-gone")) << diag();
}

TEST_F(SipRedirect, NoReplyForwardAndTheForwardKey)
{
    p.start(tree({{"SupplementaryServices.CFNR Enable", "true"}, {"SupplementaryServices.CFNR Number", "4000"},
                  {"SupplementaryServices.CFNR Timeout", "1"}}));
    // Not answered: the call rings, then goes to the CFNR number.
    std::string away = turned_away("cfnr");
    EXPECT_EQ("SIP/2.0 302 Moved Temporarily | Contact: <sip:4000@127.0.0.1:5999>", away) << diag();
    EXPECT_NE(std::string::npos, p.sipp_messages(run).find("SIP/2.0 180"));
    EXPECT_EQ(1u, logged("self_call_forward_no_reply(): call"));

    // The forward key on a ringing call redirects it at once; on an unknown call it only logs.
    std::future<int> pending;
    size_t mark = p.ui.count();
    turned_away("forward-key", &pending);
    uint32_t id = offered_call(mark);
    ASSERT_NE(0u, id) << diag();
    std::vector<uint8_t> fwd = payload(80).i32(5).i32((int32_t)id).text("5555", 256).pad_to(530).bytes;
    ASSERT_TRUE(p.ui.send(MODULE_VOIP, fwd));
    EXPECT_EQ(0, pending.get()) << diag();
    EXPECT_EQ("SIP/2.0 302 Moved Temporarily | Contact: <sip:5555@127.0.0.1:5999>", final_answer(p));
    fwd = payload(80).i32(5).i32(0x777).text("5555", 256).pad_to(530).bytes;
    ASSERT_TRUE(p.ui.send(MODULE_VOIP, fwd));
    EXPECT_TRUE(waitFor([&] { return logged("not found call 00000777") == 1; }, 5000));
    // The CFNR timer of the redirected call found it terminating.
    EXPECT_EQ(1u, logged("self_call_forward_no_reply(): call"));
}

TEST_F(SipRedirect, NoReplyForwardWithoutTimeoutDuringTheInvite)
{
    p.start(tree({{"SupplementaryServices.CFNR Enable", "true"}, {"SupplementaryServices.CFNR Number", "4000"},
                  {"SupplementaryServices.CFNR Timeout", "0"}}));
    EXPECT_EQ("SIP/2.0 302 Moved Temporarily | Contact: <sip:4000@127.0.0.1:5999>", turned_away("cfnr0")) << diag();
    EXPECT_EQ(std::string::npos, p.sipp_messages(run).find("SIP/2.0 180"));
}

TEST_F(SipRedirect, CallWaitingOffForwardsOnBusyWhileACallTalks)
{
    int proxy = phone_test::freeUdpTcpPort();
    std::string t = tree({{"SupplementaryServices.CallWaiting Enable", "false"},
                          {"SupplementaryServices.CFB Enable", "true"}, {"SupplementaryServices.CFB Number", "6000"}});
    p.start(tree_set(t, account_node(1) + "SIP.Proxy.ProxyList.Proxy1 ProxyServer", "127.0.0.1:" + std::to_string(proxy)));
    phone_test::SippRun callee = p.callee("callee_until_info.xml", proxy);
    std::future<int> talking = phone::start_sipp(callee, 30000);
    ASSERT_TRUE(waitFor([&] { return phone_test::udpPortBound(proxy); }, 5000));
    int id = p.dial("2000");
    ASSERT_FALSE(p.ui_wait(eCallTalking, 15000).empty()) << phone_test::sippLogs(callee) << p.log();

    EXPECT_EQ("SIP/2.0 302 Moved Temporarily | Contact: <sip:6000@127.0.0.1:" + std::to_string(proxy) + ">",
              turned_away("waiting-off"))
        << diag();
    EXPECT_EQ("talking", p.call_column(id, "status"));
    ASSERT_TRUE(p.send_sscc((uint32_t)id, "1"));
    EXPECT_EQ(0, talking.get()) << phone_test::sippLogs(callee) << p.log();
}

TEST_F(SipRedirect, BusyWithoutForwardOnBusy)
{
    EXPECT_EQ("SIP/2.0 486 Busy Here", busy_answer({}));
}

TEST_F(SipRedirect, BusyForwardedToTheOutboundProxy)
{
    EXPECT_EQ("SIP/2.0 302 Moved Temporarily | Contact: <sip:6000@127.0.0.1:5999>",
              busy_answer({{"SupplementaryServices.CFB Enable", "true"}, {"SupplementaryServices.CFB Number", "6000"},
                           {"SIP.DomainSettings OutboundMode", "Outbound"}}));
}

TEST_F(SipRedirect, BusyForwardWithoutRouteIsGone)
{
    EXPECT_EQ("SIP/2.0 410 Gone",
              busy_answer({{"SupplementaryServices.CFB Enable", "true"}, {"SupplementaryServices.CFB Number", "6000"}}));
}

TEST_F(SipRedirect, RedirectRequestWithoutServiceLeavesTheCallClearableAndDigitsStayInBand)
{
    p.start(tree({{"SIP.Additional RefuseReason", "480"}, {"DTMF Method", "SIPInfo"}}));
    std::future<int> pending;
    turned_away("redirect", &pending);
    uint32_t id = offered_call(0);
    ASSERT_NE(0u, id) << diag();
    itc_redirect_msg m = {};
    m.type = msg_redirect;
    m.call_id = id;
    ASSERT_TRUE(p.send_record(m));
    ASSERT_TRUE(waitFor([&] { return logged("endpoint 0 redirecting") == 1; }, 5000));
    // A digit on the ringing call sends no INFO (SIPp would take it as unexpected).
    ASSERT_TRUE(p.key(KEY_DIGIT, (int32_t)id, '5'));
    ASSERT_TRUE(waitFor([&] { return logged("inband transfer 5") == 1; }, 5000));
    EXPECT_EQ(1u, logged("invalid call state!"));
    // The end-call key still refuses the call.
    ASSERT_TRUE(p.key(KEY_END_CALL, (int32_t)id));
    EXPECT_EQ(0, pending.get()) << diag();
    EXPECT_EQ(0u, logged("wait for termination"));
    EXPECT_EQ("SIP/2.0 480 Temporarily Unavailable", final_answer(p));
}

}  // namespace

// Forwards switched on with no number are no forwards, whichever service and road: the call
// rings instead of a 302 to "sip:@proxy" (unconditional, and no reply with no timeout, at the
// INVITE), the forward key without a number leaves it ringing, and busy answers 486.
TEST_F(SipRedirect, ForwardsWithoutANumberAreNoForwards)
{
    p.start(tree({{"SupplementaryServices.CFU Enable", "true"}, {"SupplementaryServices.CFB Enable", "true"},
                  {"SupplementaryServices.CFNR Enable", "true"}, {"SupplementaryServices.CFNR Timeout", "0"}}));
    for (const char *service : {"CFU", "CFB", "CFNR"})
        EXPECT_NE(0u, logged(std::string("parseAdditionalService") + service + "(): account 1: on without a number"))
            << service;
    std::future<int> pending;
    turned_away("empty-forwards", &pending);
    uint32_t id = offered_call(0);
    ASSERT_NE(0u, id) << diag();
    std::vector<uint8_t> fwd = payload(80).i32(5).i32((int32_t)id).text("", 256).pad_to(530).bytes;
    ASSERT_TRUE(p.ui.send(MODULE_VOIP, fwd));
    ASSERT_TRUE(waitFor([&] { return logged("no number, not redirected") == 1; }, 5000)) << p.log();
    EXPECT_EQ("SIP/2.0 486 Busy Here", busy(id, pending));
    EXPECT_EQ(std::string::npos, p.sipp_messages(run).find("SIP/2.0 302")) << p.sipp_messages(run);
}
