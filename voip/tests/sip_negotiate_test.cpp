// Remote offers against the account's codecs: what test_caps accepts, and the answer make_sdp
// writes from the shared codecs and options. Every SDP and SIP message comes from the stack's
// parsers.
#include <functional>

#include "sip_sdp_fixture.h"

using namespace sdp_test;

namespace {

// Forty base64 characters without padding decode to 30 bytes, the length of the 16-byte master key
// plus 14-byte salt that AES_CM_128_HMAC_SHA1_80 takes, so rows using this key are not refused for
// its length.
const char kKey80[] = "WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz";

using RemoteOffers = Fixture;

// Each row runs test_caps on an INVITE and compares the verdict. For an accepted offer make_sdp
// then writes the answer. It is handed the call but not the message, so what the two sides share
// has to travel through the call.
TEST_F(RemoteOffers, AcceptedWithExactlyTheSharedCodecsAndOptions)
{
    // Keeps base_settings as they are. Those rows show its order: an offer of 18 0 8 9 is answered
    // with 8 0, so PCMA ranks before PCMU whatever order the remote side lists.
    auto none = [](codec_settings &) {};
    const struct {
        const char *name;
        std::function<void(codec_settings &)> settings;
        // Whether the account has SRTP on. The offer's profile must agree with it in both
        // directions: SAVP to an account without SRTP and AVP to one with it both give 3.
        int srtp;
        std::string media;
        // The verdict of test_caps. 4 is an accepted offer and the only value paired with an
        // answer text; 3 means nothing usable is shared, 2 that the SDP did not parse. The
        // negative values belong to single attributes: -1 for the overlong G.723 fmtp, -3 for
        // telephone-event on payload type 95.
        int expected;
        const char *answer; // nullptr: not answered
    } cases[] = {
        {"SAVP to an SRTP-off account", none, 0,
         std::string("m=audio 5004 RTP/SAVP 0\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:") + kKey80 + "\r\n", 3,
         nullptr},
        {"AVP to an SRTP-on account", none, 1, "m=audio 5004 RTP/AVP 0\r\n", 3, nullptr},
        {"SAVP with only unknown suites", none, 1,
         std::string("m=audio 5004 RTP/SAVP 0\r\na=crypto:1 F8_128_HMAC_SHA1_80 inline:") + kKey80 + "\r\n", 3,
         nullptr},
        {"SAVP with a malformed key", none, 1,
         "m=audio 5004 RTP/SAVP 0\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:not-base64-at-all\r\n", 3, nullptr},
        {"SAVP without a crypto line", none, 1, "m=audio 5004 RTP/SAVP 0\r\n", 3, nullptr},
        {"PCMU only", none, 0, "m=audio 5004 RTP/AVP 0\r\n", 4, "s=Session SDP\nm=audio 30000 RTP/AVP 0\na=rtpmap:0 PCMU/8000\n"},
        {"only the shared codecs, in the account's order", none, 0,
         "m=audio 5004 RTP/AVP 18 0 8 9\r\na=rtpmap:9 G722/8000\r\n", 4,
         "s=Session SDP\nm=audio 30000 RTP/AVP 8 0\na=rtpmap:8 PCMA/8000\na=rtpmap:0 PCMU/8000\n"},
        {"G.729 shared", [](codec_settings &cs) { cs.order[ORDER_G729] = 2; }, 0,
         "m=audio 5004 RTP/AVP 18 0\r\na=rtpmap:18 G729/8000\r\n", 4,
         "s=Session SDP\nm=audio 30000 RTP/AVP 0 18\na=rtpmap:0 PCMU/8000\na=rtpmap:18 G729/8000\na=fmtp:18 annexb=no\n"},
        {"iLBC only", [](codec_settings &cs) { cs.order[ORDER_ILBC] = 2; }, 0,
         "m=audio 5004 RTP/AVP 97\r\na=rtpmap:97 iLBC/8000\r\n", 3, nullptr},
        {"G.723 only", [](codec_settings &cs) { cs.order[ORDER_G723] = 2; }, 0, "m=audio 5004 RTP/AVP 4\r\n", 3,
         nullptr},
        {"a G.723 fmtp over 255 characters", none, 0,
         "m=audio 5004 RTP/AVP 0 4\r\na=fmtp:4 annexa=yes;" + std::string(260, 'x') + "\r\n", -1, nullptr},
        {"telephone-event payload 95", none, 0,
         "m=audio 5004 RTP/AVP 0 95\r\na=rtpmap:95 telephone-event/8000\r\n", -3, nullptr},
        // The stack's parser refuses payload types above 127 before any rtpmap is read.
        {"telephone-event payload 128", none, 0,
         "m=audio 5004 RTP/AVP 0 128\r\na=rtpmap:128 telephone-event/8000\r\n", 2, nullptr},
        {"telephone-event without fmtp", none, 0,
         "m=audio 5004 RTP/AVP 0 100\r\na=rtpmap:100 telephone-event/8000\r\n", 4,
         "s=Session SDP\nm=audio 30000 RTP/AVP 0 100\na=rtpmap:0 PCMU/8000\na=rtpmap:100 telephone-event/8000"
         "\na=fmtp:100 0-15\n"},
        {"telephone-event 0-15,16 against 0-15", none, 0,
         "m=audio 5004 RTP/AVP 8 101\r\na=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15,16\r\n", 4,
         "s=Session SDP\nm=audio 30000 RTP/AVP 8 101\na=rtpmap:8 PCMA/8000\na=rtpmap:101 telephone-event/8000"
         "\na=fmtp:101 0-15\n"},
        {"Opus with the account's cbr and sample rate",
         [](codec_settings &cs) {
             cs.order[ORDER_OPUS] = 0;
             // An order of -1 takes a codec out, leaving Opus as the one codec that can match.
             cs.order[ORDER_G711A] = cs.order[ORDER_G711U] = -1;
             cs.opus_cbr = 1;
         },
         0, "m=audio 5004 RTP/AVP 111\r\na=rtpmap:111 opus/48000/2\r\na=fmtp:111 cbr=1; maxplaybackrate=8000\r\n", 4,
         "s=Session SDP\nm=audio 30000 RTP/AVP 111\na=rtpmap:111 opus/48000/2\na=fmtp:111 cbr=1; maxplaybackrate=8000;"
         " maxaveragebitrate=12000; sprop-maxcapturerate=8000\n"},
        {"Opus narrowband to a wideband account",
         [](codec_settings &cs) {
             cs.order[ORDER_OPUS] = 0;
             cs.order[ORDER_G711A] = cs.order[ORDER_G711U] = -1;
             cs.opus_cbr = 1;
             // The one setting that differs from the previous row. The offer is the same, with
             // maxplaybackrate=8000, yet the verdict drops from 4 to 3: a wideband account does
             // not fall back to narrowband Opus.
             cs.opus_wideband = 1;
         },
         0, "m=audio 5004 RTP/AVP 111\r\na=rtpmap:111 opus/48000/2\r\na=fmtp:111 cbr=1; maxplaybackrate=8000\r\n", 3,
         nullptr},
        {"vbd, echo canceller, silence suppression and ptime carried into the answer", none, 0,
         "m=audio 5004 RTP/AVP 0\r\na=gpmd:0 vbd=yes\r\na=ecan:fb on G168\r\na=silenceSupp:off - - - -\r\na=ptime:30\r\n",
         4,
         "s=Session SDP\nm=audio 30000 RTP/AVP 0\na=rtpmap:0 PCMU/8000\na=gpmd:0 vbd=yes\na=ecan:fb on G168"
         "\na=silenceSupp:off - - - -\n"},
        {"no media line", none, 0, "", 3, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The settings outlive a row, so they are rebuilt before the row's own change. Otherwise
        // the order 2 given to G.729 in one row would still add payload type 18 to later answers.
        codecs[0] = base_settings();
        c.settings(codecs[0]);
        // Both branches are needed because the account also outlives a row: without the else, the
        // plain AVP offers after the SRTP rows would meet an account with SRTP still on and give
        // 3.
        if (c.srtp)
            srtp_account(SRTP_SUITE_80, SRTP_SUITE_32);
        else
            accounts[0].srtp_enabled = 0;
        sip_call *call = new_call(0);
        sip_message invite(remote_sdp(c.media));
        // The SIP message itself must parse even where its SDP is refused, as with payload type
        // 128. Only then does the verdict speak about the body.
        ASSERT_NE(nullptr, invite.sip());
        EXPECT_EQ(c.expected, test_caps(invite.sip(), 0, call, nullptr));
        if (c.answer) {
            // 0 means that an audio answer was written to audio_sdp. A call with the image SDP
            // selected gets 1 instead, as ImageOrAudioWithT38On checks.
            ASSERT_EQ(0, make_sdp(call, 0, 0, 0, 0, nullptr));
            EXPECT_STREQ(c.answer, call->audio_sdp);
        }
        self_call_destroy(call);
    }
}

// The account has two suites and the offer names one, so the answer must carry a single crypto
// line with the offered suite, the offer's tag 1 and the call's own key, not the remote one.
TEST_F(RemoteOffers, SrtpOfferIsAnsweredWithTheKeyOfItsSuite)
{
    srtp_account(SRTP_SUITE_80, SRTP_SUITE_32);
    std::string media = std::string("m=audio 5004 RTP/SAVP 0\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:") + kKey80 + "\r\n";
    sip_call *call = new_call(0);
    sip_message invite(remote_sdp(media));
    ASSERT_EQ(CAPS_ACCEPTABLE, test_caps(invite.sip(), 0, call, nullptr));
    // test_caps_simple takes a parsed session rather than a SIP message, so the same text is
    // parsed a second time on its own.
    parsed_sdp offer(remote_sdp(media));
    test_caps_simple(call, offer.session());
    EXPECT_EQ(SRTP_AES_80, call->srtp.suite);
    EXPECT_STREQ(kKey80, call->srtp.remote_key_80);
    EXPECT_TRUE(drain_crypto().empty()) << "an incoming call's keys go out with its answer";
    ASSERT_EQ(0, make_sdp(call, 0, 0, 0, 0, nullptr));
    EXPECT_EQ(std::string("s=Session SDP\nm=audio 30000 RTP/SAVP 0\na=rtpmap:0 PCMU/8000\na=crypto:1 ") +
                  SRTP_SUITE_80 + " inline:" + call->srtp.local_key_80 + "\n",
              call->audio_sdp);
    // Nothing was queued before make_sdp and one message is there after it, which pins the sending
    // of the keys to the writing of the answer.
    EXPECT_EQ(1u, drain_crypto().size());
}

TEST_F(RemoteOffers, BodiesThatAreNotPlainSdp)
{
    const std::string sdp = remote_sdp("m=audio 5004 RTP/AVP 0\r\n");
    // The ISUP part holds NUL bytes, so its length of 7 is passed explicitly. Built from the bare
    // literal, the string would end at the second byte and be one character long.
    const std::string multipart = "--b1\r\nContent-Type: application/sdp\r\n\r\n" + sdp +
                                  "\r\n--b1\r\nContent-Type: application/ISUP;version=itu-t92+\r\n\r\n" +
                                  std::string("\x01\x00\x60\x00\x0a\x03\x02", 7) + "\r\n--b1--\r\n";
    const struct {
        const char *name;
        std::string body;
        const char *type;
        // Without a usable SDP part the verdict is 0, or 1 when there is no body but media has
        // already started. 2 is kept for a body that claims to be SDP and does not parse.
        int multipart, media_started, expected;
    } cases[] = {
        {"multipart with an SDP part and an ISUP part", multipart, "multipart/mixed;boundary=b1", 1, 0, 4},
        {"multipart without an SDP part", "--b1\r\nContent-Type: text/plain\r\n\r\nhello\r\n--b1--\r\n",
         "multipart/mixed;boundary=b1", 1, 0, 0},
        {"unparsable body", "v=0\r\nm=audio five RTP/AVP x\r\n", "application/sdp", 0, 0, 2},
        {"a NUL byte in the SDP", remote_sdp("m=audio 5004 RTP/AVP 0\r\na=x") + std::string(1, '\0') + "\r\n",
         "application/sdp", 0, 0, 2},
        // The stack's parser would allocate without end on these.
        {"a format that is not a token", remote_sdp("m=image 5006 udptl t38 @\r\n"), "application/sdp", 0, 0, 2},
        {"a media line with a tab and no format", remote_sdp("m=audio 5004 udp \t \r\n"), "application/sdp", 0, 0, 2},
        {"no body", "", nullptr, 0, 0, 0},
        {"no body, media started before", "", nullptr, 0, 1, 1},
        {"a body of another type", sdp, "text/plain", 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sip_call *call = new_call(0);
        if (c.media_started)
            call->flags |= CALL_MEDIA_STARTED;
        sip_message invite(c.body, c.type);
        ASSERT_NE(nullptr, invite.sip());
        EXPECT_EQ(c.expected, test_caps(invite.sip(), c.multipart, call, nullptr));
        // A re-INVITE's offer is read more than once: the message must read the same again.
        EXPECT_EQ(c.expected, test_caps(invite.sip(), c.multipart, call, nullptr)) << "read again";
        self_call_destroy(call);
    }
}

TEST_F(RemoteOffers, DirectionsOrderAndHold)
{
    const struct {
        const char *direction;
        // Every direction but sendrecv counts as a hold, and recvonly alone also leaves a mark on
        // the call. So recvonly gives 1, 1, 1 while sendonly gives 1, 0, 1.
        int hold, recvonly_mark, not_sendrecv;
    } cases[] = {{"sendrecv", 0, 0, 0}, {"sendonly", 1, 0, 1}, {"recvonly", 1, 1, 1}, {"inactive", 1, 0, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.direction);
        sip_call *call = new_call(0);
        sip_message invite(remote_sdp(std::string("m=audio 5004 RTP/AVP 0 8 18 4 9 96\r\na=rtpmap:96 G726-32/8000\r\na=") +
                                      c.direction + "\r\n"));
        // Both start at -1, a value no row expects, so a function that leaves its output untouched
        // fails even where 0 is the right result.
        int hold = -1, not_sendrecv = -1;
        EXPECT_EQ(CAPS_ACCEPTABLE, test_caps(invite.sip(), 0, call, &hold));
        EXPECT_EQ(c.hold, hold);
        EXPECT_EQ(c.recvonly_mark, (call->flags & CALL_REMOTE_RECVONLY_HOLD) != 0);
        EXPECT_EQ(0, test_audio_mode(invite.sip(), 0, call, &not_sendrecv));
        EXPECT_EQ(c.not_sendrecv, not_sendrecv);
        record_offered_codecs(invite.sip(), 0, call);
        // Six payload types are offered and five codecs recorded. The check is fatal because the
        // next statement uses the count as the end of the range it reads.
        ASSERT_EQ(5, call->offered_count);
        // These are the stack's codec numbers in ascending order, not payload types: 8, 18 and 96
        // from the offer do not appear.
        EXPECT_EQ((std::vector<int>{1, 2, 3, 6, 13}),
                  std::vector<int>(call->offered_codecs, call->offered_codecs + call->offered_count));
        self_call_destroy(call);
    }
    sip_call *call = new_call(0);
    sip_message empty("", nullptr);
    int flag = 0;
    // Without a body there is no direction to read, and the result is -1 instead of 0.
    EXPECT_EQ(-1, test_audio_mode(empty.sip(), 0, call, &flag));
}

TEST_F(RemoteOffers, ImageOrAudioWithT38On)
{
    codecs[0].t38_enabled = 1;
    const struct {
        const char *name;
        std::string media;
        // The first usable media line wins. In the third row audio comes first, but iLBC is not
        // enabled in the base settings, so the image line after it is selected.
        int image_selected;
    } cases[] = {
        {"image before audio selects the image SDP", "m=image 5006 udptl t38\r\nm=audio 5004 RTP/AVP 0\r\n", 1},
        {"audio with an enabled codec first keeps audio", "m=audio 5004 RTP/AVP 0\r\nm=image 5006 udptl t38\r\n", 0},
        {"audio without an enabled codec, then image", "m=audio 5004 RTP/AVP 97\r\na=rtpmap:97 iLBC/8000\r\nm=image 5006 udptl t38\r\n", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sip_call *call = new_call(0);
        parsed_sdp offer(remote_sdp(c.media));
        ASSERT_NE(nullptr, offer.session());
        test_caps_simple(call, offer.session());
        EXPECT_EQ(c.image_selected, call->image_selected);
        if (c.image_selected) {
            // EXPECT_EQ on character pointers compares addresses: current_sdp must point at the
            // call's own image buffer, not at a copy with equal text.
            EXPECT_EQ(call->image_sdp, call->current_sdp);
            EXPECT_STREQ("s=Session SDP\nm=image 30000 udptl t38", call->image_sdp);
            // With the image SDP selected make_sdp reports 1, where the audio branch below expects
            // 0.
            EXPECT_EQ(1, make_sdp(call, 0, 0, 0, 0, nullptr));
        } else {
            ASSERT_EQ(0, make_sdp(call, 0, 0, 0, 0, nullptr));
            EXPECT_EQ(call->audio_sdp, call->current_sdp);
            EXPECT_EQ(0u, std::string(call->audio_sdp).find("s=Session SDP\nm=audio 30000 RTP/AVP"));
        }
        self_call_destroy(call);
    }
}

// Candidates are matched against the running codecs and set marks, an optional second pass clears
// marks that fail a check, and the SDP is written from what remains.
TEST_F(RemoteOffers, RunningCodecsAgainstAReOffer)
{
    sip_call *call = new_call(0);
    // This port appears in the expected m= lines, unlike the answers of make_sdp, which carry
    // 30000.
    call->media.remote_port = 5004;
    call->media.count = 3;
    // The first two fields are codec and payload type, the fifth is the rate compared for G.723,
    // and the sixth is silence suppression. Only G711U runs with the sixth set to 1.
    call->media.codecs[0] = {ITC_CODEC_G711A, 8, 0, 0, 1, 0, 0, 0};
    call->media.codecs[1] = {ITC_CODEC_G711U, 0, 0, 0, 1, 1, 0, 0};
    call->media.codecs[2] = {ITC_CODEC_G7231, 4, 0, 0, 1, 0, 0, 0};
    const struct {
        const char *name;
        std::vector<media_codec_entry> candidates;
        int ssup_check; // -1 none, else the attribute's silence suppression
        const char *expected;
    } cases[] = {
        {"the running payload type stays", {{ITC_CODEC_G711U, 0, 0, 0, 1, 0, 0, 0}}, -1, "s=Session SDP\nm=audio 5004 RTP/AVP 0"},
        {"dropped payload types mark nothing", {{ITC_CODEC_G711U, 101, 0, 0, 1, 0, 0, 0}}, -1, ""},
        {"G.723 needs the same rate", {{ITC_CODEC_G7231, 4, 0, 0, 0, 0, 0, 0}}, -1, ""},
        {"two kept, one fails silence suppression",
         {{ITC_CODEC_G711A, 8, 0, 0, 1, 0, 0, 0}, {ITC_CODEC_G711U, 0, 0, 0, 1, 0, 0, 0}}, 1,
         "s=Session SDP\nm=audio 5004 RTP/AVP 0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Marks add up over the candidates of one row, so they must start at zero for each row.
        int marks[7] = {};
        for (const auto &cand : c.candidates)
            set_supported_codecs_params(call, &cand, marks);
        if (c.ssup_check >= 0) {
            // Only the silence suppression value matters here. In the last row both G.711 codecs
            // are marked first; the check for 1 then drops G711A, which runs with 0, and payload
            // type 0 is left.
            media_codec_entry all = {0, 0, 0, 0, 1, c.ssup_check, 0, 0};
            set_unsupported_codecs_params(call, &all, marks, 1, 0, 0);
        }
        char buf[256];
        // The result is true only if a mark is left. The buffer is not initialised here, so the
        // function must write an empty string even when it returns false.
        EXPECT_EQ(c.expected[0] != '\0', supported_codecs_create_sdp(call, marks, buf, sizeof buf));
        EXPECT_STREQ(c.expected, buf);
    }
}

}  // namespace
