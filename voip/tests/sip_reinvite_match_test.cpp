// A pinned call's running media against re-offers, the Replaces value of a Refer-To, and the
// header formatters, on the engine library with the stack's parsers.
#include <gtest/gtest.h>

#include <string.h>

#include <sofia-sip/sip_header.h>

#include "sip_sdp_fixture.h"

namespace {

using namespace sdp_test;

// Checks how the engine compares a re-offer with the media a call already runs, how it takes a
// Replaces value out of URI headers, and how it builds SIP headers from printf-style text. The
// re-offer test needs the shared fixture, which resets the global stack state and account 0 before
// each test and destroys the calls left over after it. The other two tests use only what they pass
// in.
struct ReinviteMatch : Fixture {
    // A pinned call running G.711 A-law 8 with telephone-event 101 toward port 5004.
    sip_call *running_call()
    {
        // These flags replace the default CALL_OUTGOING of new_call.
        sip_call *call = new_call(CALL_CONNECTED);
        call->pinned = 1;
        call->media.remote_port = 5004;
        call->media.count = 1;
        call->media.codecs[0] = {ITC_CODEC_G711A, 8, 0, 0, 1, 0, 0, 0};
        // Must agree with the offers below: 101 on payload type 101 passes, while the row with
        // telephone-event on 96 is refused for this reason alone.
        call->media.rfc2833_pt = 101;
        return call;
    }
};

TEST_F(ReinviteMatch, RunningMediaMustStillBeOffered)
{
    const struct {
        const char *name;
        std::string media;
        int match;
        // An empty text is found in any log, so rows with "" check only the return value.
        const char *log; // a line the decision leaves, or ""
    } cases[] = {
        {"running payload on the running port", "m=audio 5004 RTP/AVP 8 101\r\na=rtpmap:8 PCMA/8000\r\n"
                                                "a=rtpmap:101 telephone-event/8000\r\n", 1, ""},
        {"another port: the line is not compared", "m=audio 6000 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n", 0,
         "not match media port 6000/5004 - passed"},
        {"a held line is not compared", "m=audio 5004 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\na=sendonly\r\n", 0,
         "not audio/active media - passed"},
        {"telephone-event on another payload type", "m=audio 5004 RTP/AVP 8 96\r\na=rtpmap:8 PCMA/8000\r\n"
                                                    "a=rtpmap:96 telephone-event/8000\r\n", 0,
         "RFC2833 not match cur: PT 101"},
        {"the running codec dropped", "m=audio 5004 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n", 0, ""},
        {"silence suppression differs", "m=audio 5004 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\na=silenceSupp:on - - - -\r\n",
         0, "attr: name: silenceSupp value: on - - - -"},
        {"an fmtp too long for the check", ("m=audio 5004 RTP/AVP 8 118\r\na=rtpmap:118 PCMA-WB/16000\r\na=fmtp:118 " +
                                            std::string(300, 'x') + "\r\na=rtpmap:8 PCMA/8000\r\n"),
         0, "allocate more"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the log for each row, so that a line left by an earlier row cannot satisfy this
        // row's search.
        truncate(log_path().c_str(), 0);
        sip_call *call = running_call();
        sip_message req(remote_sdp(c.media));
        EXPECT_EQ(c.match, reinvite_sdp_match_supported(call, req.sip()));
        EXPECT_NE(std::string::npos, phone_test::readFile(log_path()).find(c.log));
        self_call_destroy(call);
    }
    // No SDP at all counts as a match.
    sip_call *call = running_call();
    // A null type leaves out Content-Type, and the empty body gives Content-Length 0.
    sip_message bare("", nullptr);
    EXPECT_EQ(1, reinvite_sdp_match_supported(call, bare.sip()));
}

TEST(ReplacesParam, FoundAfterDecodingAmongTheHeaders)
{
    // Decoding is part of the result: in the first row %40 becomes @, %3B becomes ; and %3D
    // becomes =. The name is case-sensitive, and both & and ? may stand before it.
    const struct {
        const char *headers;
        const char *expected; // nullptr: none
    } cases[] = {
        {"Replaces=abc%40host%3Bto-tag%3D1%3Bfrom-tag%3D2", "abc@host;to-tag=1;from-tag=2"},
        {"X=1&Replaces=call-7&Y=2", "call-7"},
        {"Require=replaces?Replaces=c9", "c9"},
        {"replaces=lower-case", nullptr},
        {"Other=1", nullptr},
        {"", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.headers);
        // The function gets a local copy instead of the table's literal. A row must stay under 128
        // characters or snprintf cuts it.
        char text[128];
        snprintf(text, sizeof text, "%s", c.headers);
        const char *got = find_replaces_param(text);
        if (c.expected)
            EXPECT_STREQ(c.expected, got);
        else
            EXPECT_EQ(nullptr, got);
    }
    EXPECT_EQ(nullptr, find_replaces_param(nullptr));
}

TEST(HeaderFormats, ParsedByTheirClassOrNone)
{
    // All headers below are made on this home, so the single unref at the end comes after their
    // last use.
    su_home_t *home = (su_home_t *)su_home_new(sizeof(su_home_t));
    sip_contact_t *m = format_contact(home, "<sip:%s@%s>", "1001", "10.0.0.1:5070");
    ASSERT_NE(nullptr, m);
    EXPECT_STREQ("1001", m->m_url->url_user);
    EXPECT_STREQ("5070", m->m_url->url_port);
    sip_to_t *to = format_to(home, "\"%s\" <sip:%s@example.com>;tag=%d", "Bob", "bob", 7);
    ASSERT_NE(nullptr, to);
    EXPECT_STREQ("7", to->a_tag);
    sip_subscription_state_t *ss = format_subscription_state(home, "%s;expires=%d", "active", 30);
    ASSERT_NE(nullptr, ss);
    EXPECT_STREQ("30", ss->ss_expires);
    sip_payload_t *pl = format_payload(home, "SIP/2.0 %u %s\r\n", 200, "OK");
    ASSERT_NE(nullptr, pl);
    // The payload is compared by pointer and length, without counting on a terminator.
    EXPECT_EQ(std::string("SIP/2.0 200 OK\r\n"), std::string(pl->pl_data, pl->pl_len));
    EXPECT_NE(nullptr, format_refer_to(home, "<sip:%s@%s>", "200", "pbx"));
    EXPECT_NE(nullptr, format_referred_by(home, "<sip:%s@%s>", "100", "pbx"));
    EXPECT_NE(nullptr, format_from(home, "<sip:%s@%s>;tag=x", "100", "pbx"));
    // The missing closing bracket makes the parse fail, which shows as a null header.
    EXPECT_EQ(nullptr, format_contact(home, "<sip:%s", "broken"));
    EXPECT_EQ(nullptr, format_to(nullptr, "<sip:a@b>"));
    su_home_unref(home);
}

}  // namespace
