// The call record on the library: RTP port choice, caller identity, our own Contact, the
// capability SDP and timers of a destroyed record. Messages come from the stock parser.
#include <gtest/gtest.h>

#include <string.h>

#include <sofia-sip/msg.h>
#include <sofia-sip/sip_header.h>
#include <sofia-sip/su_wait.h>

#include "core/mapped_ports.h"
#include "core_test_env.h"
#include "sip/pbx_sip.h"
#include "testing/Files.h"

namespace {

// Exercises the call record and the helpers that build requests from account settings, using
// sofia-sip objects inside the test process. The SipCall fixture rebuilds the global sip_stack
// around a test; the tests then set profiles, accounts and voip_cfg directly, call the engine and
// compare its result, the record or the captured log. Those settings outlive a test, which is why
// several tests end by clearing what they set. The parser is prepared once for the suite, because
// registering the extra header classes changes the process-wide default.
const std::string g_log = core_test::capture_log("sip_call.log");
msg_mclass_t const *g_plain_parser; // the parser without the extra header classes

struct message {
    msg_t *msg = nullptr;
    // The default argument is evaluated at each construction, so a message built after
    // SetUpTestSuite gets the parser that knows the extra header classes.
    explicit message(const std::string &text, msg_mclass_t const *mc = sip_default_mclass())
    {
        msg = msg_make(mc, 0, text.data(), (isize_t)text.size());
    }
    ~message() { msg_destroy(msg); }
    sip_t const *sip() const { return sip_object(msg); }
};

// A response or request with the given extra header lines.
std::string sip_text(const std::string &headers, const char *first = "INVITE sip:1001@10.0.0.1 SIP/2.0")
{
    // The extra headers go straight before Content-Length, so they must bring their own line ends.
    // A status line passed as the first line makes the text a response.
    return std::string(first) +
           "\r\nVia: SIP/2.0/UDP 10.0.0.2;branch=z9hG4bK1\r\n"
           "From: \"Alice From\" <sip:alice@10.0.0.2>;tag=1\r\n"
           "To: \"Bob To\" <sip:1001@10.0.0.1>\r\n"
           "Call-ID: c1\r\nCSeq: 1 INVITE\r\n" +
           headers + "Content-Length: 0\r\n\r\n";
}

struct SipCall : ::testing::Test {
    static void SetUpTestSuite()
    {
        su_init();
        // Must come before the registration below: afterwards sip_default_mclass() gives the
        // extended parser, and the unparsed Remote-Party-ID row needs the plain one.
        g_plain_parser = sip_default_mclass();
        sip_register_header_classes();
    }

    void SetUp() override
    {
        memset(&sip_stack, 0, sizeof sip_stack);
        sip_stack.home = (su_home_t *)su_home_new(sizeof(su_home_t));
        su_home_threadsafe(sip_stack.home);
        sip_stack.root = su_root_create(nullptr);
        sip_stack.name = "sip";
        // With a step of four this range has five candidates: 10000, 10004, 10008, 10012 and
        // 10016.
        voip_cfg.rtp_range[0] = {10000, 10020};
        profiles[0].iport = nullptr;
        mapped_ports_reset();
        truncate(g_log.c_str(), 0);
    }

    void TearDown() override
    {
        // The loop ends because self_call_destroy takes the record off call_list. Records go
        // before the root, since a record can hold timers made on it.
        while (sip_stack.call_list)
            self_call_destroy(sip_stack.call_list);
        su_root_destroy(sip_stack.root);
        su_home_unref(sip_stack.home);
        mapped_ports_reset();
    }

    static sip_call *call_on_port(int64_t port)
    {
        // CALL_NO_MEDIA lets the record be made without choosing a port, so the cursor set by a
        // test stays put. The flags are replaced afterwards so that the port counts as taken.
        sip_call *c = sip_call_create(&sip_stack.endpoints[0], CALL_NO_MEDIA, 0);
        c->flags = CALL_OUTGOING; // a call with media, on a port chosen by the test
        c->local_rtp_port = port;
        return c;
    }

    static std::string log() { return phone_test::readFile(g_log); }
};

}  // namespace

TEST_F(SipCall, RtpPortsStepByFourWrapAndSkipWhatIsTaken)
{
    sip_iport sip_port = {10008, 0, 0, nullptr};
    // RTCP uses the port after RTP, so a candidate falls away when either one is the SIP port:
    // 10008 gives way to 10012 for SIP port 10008 as well as 10009. In the last row the search
    // passes 10000 and 10004 and takes 10008. The cursor then moves to 10012 although a live call
    // holds that port, since it is a starting point and not a reservation.
    const struct {
        const char *name;
        int64_t cursor;
        std::vector<int64_t> live;   // ports of live calls
        int sip_port;                // 0: none
        int mapped_port;             // 0: none
        int64_t expected;
        int64_t next_cursor;
    } cases[] = {
        {"cursor taken as it is", 10004, {}, 0, 0, 10004, 10008},
        {"wrap to the even bottom", 10018, {}, 0, 0, 10000, 10004},
        {"candidate is the SIP port", 10008, {}, 10008, 0, 10012, 10016},
        {"RTCP would be the SIP port", 10008, {}, 10009, 0, 10012, 10016},
        {"candidate is a mapped port", 10004, {}, 0, 10004, 10008, 10012},
        {"first re-choice taken too", 10000, {10000, 10004, 10012}, 0, 0, 10008, 10012},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sip_stack.next_rtp_port[0] = c.cursor;
        sip_port.port = c.sip_port;
        profiles[0].iport = c.sip_port ? &sip_port : nullptr;
        // 20000 lies outside the RTP range, so the first argument is the one that can clash with a
        // candidate.
        if (c.mapped_port)
            mapped_port_add(c.mapped_port, 20000, 0);
        for (int64_t p : c.live)
            call_on_port(p);
        EXPECT_EQ(c.expected, choose_rtp_port(0, nullptr));
        EXPECT_EQ(c.next_cursor, sip_stack.next_rtp_port[0]);
        while (sip_stack.call_list)
            self_call_destroy(sip_stack.call_list);
        mapped_ports_reset();
    }
    // sip_port is a local of this test, so the profile must not keep pointing at it.
    profiles[0].iport = nullptr;
}

TEST_F(SipCall, ARangeWithNoFreePortGivesNoRecord)
{
    for (int64_t p = 10000; p < 10020; p += 4)
        call_on_port(p);
    sip_stack.next_rtp_port[0] = 10000;
    // Five live calls hold the five candidates, so the search has to end with -1 instead of
    // circling, and sip_call_create turns that into a null record and a log line.
    EXPECT_EQ(-1, choose_rtp_port(0, nullptr));
    EXPECT_EQ(nullptr, sip_call_create(&sip_stack.endpoints[0], CALL_OUTGOING, 0));
    EXPECT_NE(std::string::npos, log().find("NULL-call"));

    // Two records made back to back never share a port.
    while (sip_stack.call_list)
        self_call_destroy(sip_stack.call_list);
    sip_call *a = sip_call_create(&sip_stack.endpoints[0], CALL_OUTGOING, 0);
    sip_call *b = sip_call_create(&sip_stack.endpoints[0], CALL_OUTGOING, 0);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->local_rtp_port, b->local_rtp_port);
    EXPECT_EQ(a->local_rtp_port + 1, a->adv_rtcp_port);
    EXPECT_EQ(a, sip_call_find(a->call_id));
}

TEST_F(SipCall, CallerIdentityFollowsItsLadder)
{
    const std::string contact = "Contact: \"Carol Contact\" <sip:carol@10.0.0.3>\r\n";
    const std::string pai = "P-Asserted-Identity: \"Paul Asserted\" <sip:paul@10.0.0.4>\r\n";
    const std::string rpid = "Remote-Party-ID: \"Rita Party\" <sip:rita@10.0.0.5>;party=calling\r\n";
    // The rank rises from From through a Contact with a display name and P-Asserted-Identity to
    // Remote-Party-ID. The record keeps the level it reached, so a later message can raise the
    // identity but not lower it: in the last row the second message has just a From, and the
    // Contact identity stays.
    const struct {
        const char *name;
        std::vector<std::string> messages; // in order, on one call
        msg_mclass_t const *parser;        // nullptr: the engine's parser
        unsigned level;
        const char *shown; // the last identity reported
    } cases[] = {
        {"From only", {""}, nullptr, IDENTITY_FROM, "\"Alice From\" <alice@10.0.0.2>"},
        {"Contact with a display name", {contact}, nullptr, IDENTITY_CONTACT, "\"Carol Contact\" <carol@10.0.0.3>"},
        {"P-Asserted-Identity", {contact + pai}, nullptr, IDENTITY_PAI, "\"Paul Asserted\" <paul@10.0.0.4>"},
        {"Remote-Party-ID parsed", {pai + rpid}, nullptr, IDENTITY_RPID, "\"Rita Party\" <rita@10.0.0.5>"},
        {"Remote-Party-ID unparsed", {rpid}, g_plain_parser, IDENTITY_RPID, "\"Rita Party\" <rita@10.0.0.5>"},
        {"a later Remote-Party-ID wins", {pai, rpid}, nullptr, IDENTITY_RPID, "\"Rita Party\" <rita@10.0.0.5>"},
        {"a later From display name does not", {contact, ""}, nullptr, IDENTITY_CONTACT,
         "\"Carol Contact\" <carol@10.0.0.3>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        truncate(g_log.c_str(), 0);
        sip_call *call = sip_call_create(&sip_stack.endpoints[0], CALL_NO_MEDIA, 0);
        for (const std::string &headers : c.messages) {
            // With g_plain_parser the Remote-Party-ID stays an unknown header, so the engine has
            // to read its text itself and still reach the same identity.
            message m(sip_text(headers), c.parser ? c.parser : sip_default_mclass());
            ASSERT_TRUE(m.sip());
            sip_call_update_identity(call, m.sip(), nua_i_invite);
        }
        EXPECT_EQ(c.level, call->identity_level);
        std::string l = log();
        // A row can log more than one identity; searching from the last report keeps an earlier
        // one from satisfying the check.
        size_t last = l.rfind("caller identity");
        ASSERT_NE(std::string::npos, last);
        EXPECT_NE(std::string::npos, l.find(c.shown, last)) << l.substr(last);
        self_call_destroy(call);
    }
}

TEST_F(SipCall, OwnContactIsFoundByUserAndHost)
{
    sip_call *call = sip_call_create(&sip_stack.endpoints[0], CALL_NO_MEDIA, 0);
    call->contact = sip_contact_make(call->home, "<sip:1001@192.0.2.10:5060;transport=udp>");
    // The second Contact matches although it lacks the port and transport of our own, because user
    // and host decide. The expiry of 300 proves that the first Contact, with another user and
    // host, was passed over.
    message match(sip_text("Contact: <sip:other@192.0.2.99>\r\nContact: <sip:1001@192.0.2.10>;expires=300\r\n",
                           "SIP/2.0 200 OK"));
    sip_contact_t *m = find_own_contact(call, match.sip());
    ASSERT_NE(nullptr, m);
    EXPECT_STREQ("300", m->m_expires);
    message mismatch(sip_text("Contact: <sip:1001@192.0.2.11>\r\n", "SIP/2.0 200 OK"));
    EXPECT_EQ(nullptr, find_own_contact(call, mismatch.sip()));
    call->contact = nullptr;
    EXPECT_EQ(nullptr, find_own_contact(call, match.sip()));
    EXPECT_NE(std::string::npos, log().find("Contact not found, because some data isn't available"));
}

TEST(SipCaps, CapabilitySdpOfAnAccount)
{
    codec_settings none = {};
    // An order value is the position of a codec in the offer and -1 leaves it out. G729 at 0 and
    // G711U at 1 therefore give payloads 18 and 0, while a table of -1 falls back to 8 and 0.
    for (int &o : none.order)
        o = -1;
    codec_settings g729_first = none;
    g729_first.order[ORDER_G729] = 0;
    g729_first.order[ORDER_G711U] = 1;
    // The telephone event payload appears in the media line without an rtpmap, and the events come
    // back separately as a bit mask. Methods 2 and 4 give events 0 to 15, flash adds event 16, and
    // with method 3 it is the sole event. A configured payload of 0 becomes 101.
    const struct {
        const char *name;
        codec_settings cs;
        int dtmf_method, flash, pt, srtp;
        const char *expected;
        const char *events; // telephone events set, as a list
    } cases[] = {
        {"no codec", none, 1, 0, 101, 0, "m=audio 0 RTP/AVP 8 0\na=rtpmap:8 PCMA/8000\na=rtpmap:0 PCMU/8000\n", ""},
        {"order and RFC 2833", g729_first, 2, 0, 96, 0,
         "m=audio 0 RTP/AVP 18 0 96\na=rtpmap:18 G729/8000\na=fmtp:18 annexb=no\na=rtpmap:0 PCMU/8000\n", "0-15"},
        {"SIP INFO and RFC 2833 with flash", none, 4, 1, 0, 0,
         "m=audio 0 RTP/AVP 8 0 101\na=rtpmap:8 PCMA/8000\na=rtpmap:0 PCMU/8000\n", "0-16"},
        {"flash alone", none, 3, 1, 101, 0, "m=audio 0 RTP/AVP 8 0 101\na=rtpmap:8 PCMA/8000\na=rtpmap:0 PCMU/8000\n",
         "16"},
        {"SRTP", none, 1, 0, 101, 1, "m=audio 0 RTP/SAVP 8 0\na=rtpmap:8 PCMA/8000\na=rtpmap:0 PCMU/8000\n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        codec_settings cs = c.cs;
        cs.dtmf_method = c.dtmf_method;
        cs.flash_transfer = c.flash;
        cs.rfc2833_pt = c.pt;
        char sdp[1024];
        uint8_t events[32], expected[32];
        build_caps_sdp(0, c.srtp, &cs, sdp, sizeof sdp, events);
        EXPECT_STREQ(c.expected, sdp);
        memset(expected, 0, sizeof expected);
        if (c.events[0])
            fmtp_parse(c.events, expected);
        EXPECT_EQ(0, memcmp(expected, events, 32));
    }
    uint8_t mask[32];
    // Event n is bit n % 8 of byte n / 8: 0-2 gives 0x07 in byte 0 and 16 gives 0x01 in byte 2.
    // 300 is beyond the 256 bits and 9-8 runs backwards, so neither sets a bit in the bytes
    // checked.
    fmtp_parse("0-2,16 300 9-8", mask);
    EXPECT_EQ(0x07, mask[0]);
    EXPECT_EQ(0x01, mask[2]);
    EXPECT_EQ(0, mask[1]);
}

namespace {
int g_fired;
void count_fire(su_root_magic_t *, su_timer_t *, su_timer_arg_t *)
{
    g_fired++;
}
void stop_root(su_root_magic_t *, su_timer_t *, su_timer_arg_t *arg)
{
    su_root_break((su_root_t *)arg);
}
}  // namespace

TEST_F(SipCall, TimersOfADestroyedRecordNeverFire)
{
    sip_call *call = sip_call_create(&sip_stack.endpoints[0], CALL_OUTGOING, 0);
    // Both timers are set for 1 ms but cannot fire yet, because nothing runs the root until after
    // the record is destroyed.
    call->autoanswer_timer = su_timer_create(su_root_task(sip_stack.root), 1);
    call->cfnr_timer = su_timer_create(su_root_task(sip_stack.root), 1);
    su_timer_set(call->autoanswer_timer, count_fire, nullptr);
    su_timer_set(call->cfnr_timer, count_fire, nullptr);
    self_call_destroy(call);
    EXPECT_EQ(1, call_destroyed_mark);
    EXPECT_EQ(nullptr, sip_stack.call_list);
    // A later timer on the same root: the destroyed ones were due first.
    g_fired = 0;
    su_timer_t *later = su_timer_create(su_root_task(sip_stack.root), 20);
    su_timer_set(later, stop_root, (su_timer_arg_t *)sip_stack.root);
    // Blocks until stop_root breaks the loop after 20 ms, by which time a timer left over from the
    // record would have raised g_fired.
    su_root_run(sip_stack.root);
    su_timer_destroy(later);
    EXPECT_EQ(0, g_fired);
}


#include "sip/stack/pbx_sip_params.h"

namespace {

// A missing header becomes an empty text, so it shows up as a failed comparison instead of a null
// dereference.
std::string header_text(su_home_t *home, const msg_header_t *h)
{
    if (!h)
        return "";
    char *s = sip_header_as_string(home, (const sip_header_t *)h);
    return s ? s : "";
}

}  // namespace

TEST_F(SipCall, RequestParametersOfAccountShapes)
{
    struct shape {
        const char *name;
        const char *proxy;     // ProxyServer of pair 0 ("" none: proxy mode off)
        const char *domain;
        int user_phone, escape_hash, outbound;
        const char *number;    // account 1's Number
        const char *user, *host;
        int port;
        int feature_kind;
        const char *from, *to, *request_uri, *route;
    } shapes[] = {
        {"proxy", "10.0.0.9:5070", "", 0, 0, 0, "1001", "2002", nullptr, 0, 0, "\"Line 1\" <sip:1001@10.0.0.9>",
         "<sip:2002@10.0.0.9>", "sip:2002@10.0.0.9", "sip:2002@10.0.0.9:5070"},
        {"proxy off, direct host", "", "", 0, 0, 0, "1001", "2002", "192.0.2.7", 5062, 0,
         "\"Line 1\" <sip:1001@127.0.0.1>", "<sip:2002@192.0.2.7>", "sip:2002@192.0.2.7:5062",
         "sip:2002@192.0.2.7:5062"},
        {"domain", "10.0.0.9", "corp.example", 0, 0, 0, "1001", "2002", nullptr, 0, 0,
         "\"Line 1\" <sip:1001@corp.example>", "<sip:2002@corp.example>", "sip:2002@corp.example",
         "sip:2002@10.0.0.9"},
        {"user=phone", "10.0.0.9", "", 1, 0, 0, "1001", "2002", nullptr, 0, 0,
         "\"Line 1\" <sip:1001@10.0.0.9;user=phone>", "<sip:2002@10.0.0.9;user=phone>", "sip:2002@10.0.0.9",
         "sip:2002@10.0.0.9"},
        {"escaped hash", "10.0.0.9", "", 0, 1, 0, "10#1", "*21#", nullptr, 0, 0,
         "\"Line 1\" <sip:10%231@10.0.0.9>", "<sip:*21%23@10.0.0.9>", "sip:*21%23@10.0.0.9", "sip:*21%23@10.0.0.9"},
        {"user with a host", "10.0.0.9", "", 0, 0, 0, "1001", "2002@elsewhere.example", nullptr, 0, 0,
         "\"Line 1\" <sip:1001@10.0.0.9>", "<sip:2002@elsewhere.example>", "sip:2002@10.0.0.9", "sip:2002@10.0.0.9"},
        {"feature code", "10.0.0.9", "", 0, 0, 0, "1001", "2002", nullptr, 0, 2, "\"Line 1\" <sip:1001@10.0.0.9>",
         "<sip:*8*2002@10.0.0.9>", "sip:*8*2002@10.0.0.9", "sip:*8*2002@10.0.0.9"},
    };
    snprintf(voip_cfg.signalling_address, sizeof voip_cfg.signalling_address, "127.0.0.1");
    for (const shape &s : shapes) {
        SCOPED_TRACE(s.name);
        sip_profile &p = profiles[0];
        p.proxy_mode = s.proxy[0] ? 1 : 0;
        p.current_server = 0;
        snprintf(p.servers[0].ProxyServer, sizeof p.servers[0].ProxyServer, "%s", s.proxy);
        snprintf(p.Domain, sizeof p.Domain, "%s", s.domain);
        p.UserPhone = s.user_phone;
        p.UriEscapeHash = s.escape_hash;
        p.OutboundMode = s.outbound;
        accounts[0].profile = 0;
        snprintf(accounts[0].Number, sizeof accounts[0].Number, "%s", s.number);
        snprintf(accounts[0].Name, sizeof accounts[0].Name, "Line 1");
        su_home_t *home = (su_home_t *)su_home_new(sizeof(su_home_t));
        sip_params params = {};
        params.proxy_on = p.proxy_mode != 0;
        params.account = 0;
        params.home = home;
        params.user = s.user;
        params.host = s.host;
        params.port = s.port;
        params.direct_host = s.host != nullptr;
        params.feature_kind = s.feature_kind;
        // The prefix is set for each row but shows up only with feature kind 2, where 2002 becomes
        // *8*2002.
        params.feature_prefix = "*8*";
        params.want = WANT_TO | WANT_FROM | WANT_ROUTE | WANT_REQUEST_URI;
        ASSERT_EQ(0, sip_params_create(&params));
        // From is compared up to the expected length, so what follows the address, such as a tag,
        // is not checked.
        EXPECT_EQ(s.from, header_text(home, (const msg_header_t *)params.from).substr(0, strlen(s.from)));
        EXPECT_EQ(s.to, header_text(home, (const msg_header_t *)params.to));
        EXPECT_STREQ(s.request_uri, params.request_uri);
        EXPECT_STREQ(s.route, params.route);
        su_home_unref(home);
    }
    profiles[0].proxy_mode = 0;
    profiles[0].servers[0].ProxyServer[0] = '\0';
    profiles[0].Domain[0] = '\0';
}

TEST(SipParams, HostAndPortOfServerTexts)
{
    // The result counts the parts found: 2 for host and port, 1 for a host alone, with the port
    // emptied. A leading user or "sip:" is dropped, so the colon of the scheme is not taken for a
    // port separator, and a bare "sip" gives no host.
    const struct {
        const char *text;
        int parts;
        const char *host, *port;
    } cases[] = {
        {"user@host.example:5070", 2, "host.example", "5070"},
        {"host.example", 1, "host.example", ""},
        {"sip:host.example", 1, "host.example", ""},
        {"sip:host.example:5061", 2, "host.example", "5061"},
        {"sip", 0, "", ""},
        {"10.0.0.9:5070", 2, "10.0.0.9", "5070"},
    };
    for (const auto &c : cases) {
        char host[256], port[256];
        EXPECT_EQ(c.parts, parse_host_port(c.text, host, port)) << c.text;
        EXPECT_STREQ(c.host, host) << c.text;
        EXPECT_STREQ(c.port, port) << c.text;
    }
    profiles[1].proxy_mode = 1;
    snprintf(profiles[1].servers[2].ProxyServer, 256, "proxy.example");
    snprintf(profiles[1].servers[2].RegistrationServer, 256, "reg.example:5080");
    char host[256], port[256];
    int given = -1;
    // The index 2 picks the server pair and the kind picks the text within it. A text without a
    // port yields 5060 with given at 0; reg.example:5080 yields its own port with given at 1.
    // Index 8 has no profile and returns null.
    get_server_host_port(1, SERVER_PROXY, host, port, 2, &given);
    EXPECT_STREQ("proxy.example", host);
    EXPECT_STREQ("5060", port);
    EXPECT_EQ(0, given);
    get_server_host_port(1, SERVER_REGISTRAR, host, port, 2, &given);
    EXPECT_STREQ("reg.example", host);
    EXPECT_STREQ("5080", port);
    EXPECT_EQ(1, given);
    EXPECT_EQ(nullptr, get_server_host_port(8, SERVER_PROXY, host, port, 0, &given));
    EXPECT_EQ(7, random_in_range(7, 7));
    for (int i = 0; i < 50; i++) {
        int r = random_in_range(200, 300);
        EXPECT_TRUE(r >= 200 && r <= 300) << r;
    }
    profiles[1].proxy_mode = 0;
}

TEST(SipUserText, EscapingAndUnescapingOfUserParts)
{
    su_home_t *home = (su_home_t *)su_home_new(sizeof(su_home_t));
    // The text is cut at the semicolon with or without escaping. Escaping then turns # into %23
    // and @ into %40, and an empty or null number gives null.
    const struct {
        const char *number;
        int escape;
        const char *expected; // nullptr: no text
    } escapes[] = {
        {"12#3@host;user=phone", 1, "12%233%40host"},
        {"12#3@host;user=phone", 0, "12#3@host"},
        {"2002", 1, "2002"},
        {"", 1, nullptr},
        {nullptr, 1, nullptr},
    };
    for (const auto &c : escapes) {
        char *e = escape_user(home, c.number, c.escape);
        if (c.expected)
            EXPECT_STREQ(c.expected, e) << c.number;
        else
            EXPECT_EQ(nullptr, e) << (c.number ? c.number : "null");
    }
    // Hex digits count in both cases. A percent sign without two hex digits behind it stays as it
    // is, so %zz and a trailing %4 survive.
    const struct {
        const char *text, *expected;
    } unescapes[] = {
        {"12%233%40host", "12#3@host"},
        {"a%2fb%zz%4", "a/b%zz%4"},
        {"%4A%4a", "JJ"},
        {"plain", "plain"},
        {"100%", "100%"},
    };
    for (const auto &c : unescapes) {
        char buf[64];
        snprintf(buf, sizeof buf, "%s", c.text);
        EXPECT_STREQ(c.expected, url_unescape(buf)) << c.text;
    }
    EXPECT_EQ(-1, hex_digit_value('g'));
    EXPECT_EQ(15, hex_digit_value('F'));
    su_home_unref(home);
}

TEST_F(SipCall, ContactOfAnAccountAndTheCurrentProxy)
{
    snprintf(voip_cfg.signalling_address, sizeof voip_cfg.signalling_address, "192.0.2.10");
    sip_endpoint *ep = &sip_stack.endpoints[0];
    ep->index = 0;
    ep->profile = 0;
    ep->aor_user = (char *)"1001";
    accounts[0].profile = 0;
    // Hiding the user needs the CLIR mode and from_contact together, and clir_suspend_mark
    // overrides both, so the last row shows 1001 again. Port 0 leaves the port out of the URI, and
    // user=phone stands before the transport.
    const struct {
        const char *name;
        int transport, user_phone, port, clir_mode, from_contact, suspend;
        const char *expected;
    } cases[] = {
        {"udp", TRANSPORT_UDP, 0, 5062, VAS_DISABLED, 0, 0, "<sip:1001@192.0.2.10:5062;transport=udp>"},
        {"tcp,udp prefers tcp", TRANSPORT_TCP_UDP, 1, 5062, VAS_DISABLED, 0, 0,
         "<sip:1001@192.0.2.10:5062;user=phone;transport=tcp>"},
        {"no port", TRANSPORT_TLS, 0, 0, VAS_DISABLED, 0, 0, "<sip:1001@192.0.2.10;transport=tls>"},
        {"hidden in the Contact", TRANSPORT_UDP, 0, 5062, VAS_LOCAL, 1, 0,
         "<sip:anonymous@192.0.2.10:5062;transport=udp>"},
        {"hidden in From only", TRANSPORT_UDP, 0, 5062, VAS_LOCAL, 0, 0, "<sip:1001@192.0.2.10:5062;transport=udp>"},
        {"suspended for registration", TRANSPORT_UDP, 0, 5062, VAS_LOCAL, 1, 1,
         "<sip:1001@192.0.2.10:5062;transport=udp>"},
    };
    // One record serves the whole table, because build_contact reads the profile and account
    // settings anew at each call.
    sip_call *call = sip_call_create(ep, CALL_NO_MEDIA | CALL_OUTGOING, 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        profiles[0].Transport = c.transport;
        profiles[0].UserPhone = c.user_phone;
        accounts[0].user_agent_port = c.port;
        accounts[0].vas[VAS_CLIR].mode = c.clir_mode;
        accounts[0].vas[VAS_CLIR].from_contact = c.from_contact;
        clir_suspend_mark = c.suspend;
        sip_contact_t *m = build_contact(call, ep, "10.0.0.9:5070", 0, call);
        ASSERT_NE(nullptr, m);
        char *text = sip_header_as_string(call->home, (const sip_header_t *)m);
        EXPECT_STREQ(c.expected, text);
    }
    clir_suspend_mark = 0;
    accounts[0].vas[VAS_CLIR] = {};
    profiles[0].UserPhone = 0;
    // aor_user points at a string literal, not at memory of the stack's home, so it is taken back
    // before teardown.
    ep->aor_user = nullptr;

    // The current proxy only while the proxy mode is in force.
    profiles[0].proxy_mode = 0;
    snprintf(profiles[0].servers[1].ProxyServer, 256, "proxy2.example:5070");
    profiles[0].current_server = 1;
    EXPECT_EQ(nullptr, get_cur_proxy(0));
    // Switching the mode on is enough to make server 1 appear, as current_server already selects
    // it; index 8 still gives null.
    profiles[0].proxy_mode = 1;
    EXPECT_STREQ("proxy2.example:5070", get_cur_proxy(0));
    EXPECT_EQ(nullptr, get_cur_proxy(8));
    profiles[0].proxy_mode = 0;
    profiles[0].current_server = 0;
    profiles[0].servers[1].ProxyServer[0] = '\0';
}
