// The codec set and the phone's own SDP: offers of make_sdp byte for byte, packet times,
// telephone-event masks and SRTP keys. Every SDP made here must also pass the stack's parser.
#include <functional>

#include "phone/cloak.h"
#include "sip_sdp_fixture.h"

using namespace sdp_test;

namespace {

// Checks the SDP the engine writes for account 0 and the parts of a peer's SDP it reads. The offer
// tests compare whole texts of make_sdp; the SRTP tests follow keys through the call record, the
// crypto lines, the message to the pbx task and the log; the codec-set tests call the lower
// functions directly. Settings live in globals that the fixture resets before each test. They must
// be written before new_call, which copies the codec settings into the call and rebuilds the
// telephone-event masks.
const char kGolden[] = "s=Session SDP\nm=audio 30000 RTP/AVP 8 0 101\na=rtpmap:8 PCMA/8000\na=rtpmap:0 PCMU/8000"
                       "\na=rtpmap:101 telephone-event/8000\na=fmtp:101 0-15\na=silenceSupp:off - - - -\n";

using Offers = Fixture;

// Each row edits the settings, creates a call, edits the call, and then compares the complete SDP,
// so a changed order of lines or a changed separator fails too.
TEST_F(Offers, MadeFromTheAccountsSettings)
{
    const struct {
        const char *name;
        std::function<void(codec_settings &)> settings;
        // Runs after new_call, because new_call sets the flags and ports itself and would
        // overwrite earlier changes.
        std::function<void(sip_call *)> call;
        // Passed on to make_sdp: a=ptime is written only when ptime_present is set, and hold_mode
        // 1 adds a=sendonly.
        int ptime_present, ptime, hold_mode;
        const char *expected;
    } cases[] = {
        {"the golden offer", [](codec_settings &) {}, [](sip_call *) {}, 0, 0, 0, kGolden},
        {"g729b: annexb=yes only, silence suppression on",
         [](codec_settings &cs) {
             // The order value is the codec's rank and -1 takes it out: G729B at 0 and G711A at 1
             // give "18 8" on the m= line. No silence setting is touched here, yet having G729B in
             // the list turns a=silenceSupp to on.
             cs.order[ORDER_G729B] = 0;
             cs.order[ORDER_G711A] = 1;
             cs.order[ORDER_G711U] = -1;
         },
         [](sip_call *) {}, 0, 0, 0,
         "s=Session SDP\nm=audio 30000 RTP/AVP 18 8 101\na=rtpmap:18 G729/8000\na=fmtp:18 annexb=yes"
         "\na=rtpmap:8 PCMA/8000\na=rtpmap:101 telephone-event/8000\na=fmtp:101 0-15\na=silenceSupp:on - - - -\n"},
        {"Opus wideband",
         [](codec_settings &cs) {
             cs.order[ORDER_OPUS] = 0;
             cs.order[ORDER_G711A] = 1;
             cs.order[ORDER_G711U] = -1;
             // Raises the rates in the fmtp from 8000 to 16000 and the average bitrate from 12000
             // to 20000, as the narrowband row shows. Payload type 107 comes from opus_pt in the
             // base settings.
             cs.opus_wideband = 1;
         },
         [](sip_call *) {}, 0, 0, 0,
         "s=Session SDP\nm=audio 30000 RTP/AVP 107 8 101\na=rtpmap:107 opus/48000/2\na=fmtp:107 cbr=0; "
         "maxplaybackrate=16000; maxaveragebitrate=20000; sprop-maxcapturerate=16000\na=rtpmap:8 PCMA/8000"
         "\na=rtpmap:101 telephone-event/8000\na=fmtp:101 0-15\na=silenceSupp:off - - - -\n"},
        {"Opus narrowband with CBR",
         [](codec_settings &cs) {
             cs.order[ORDER_OPUS] = 0;
             cs.order[ORDER_G711A] = cs.order[ORDER_G711U] = -1;
             cs.opus_cbr = 1;
             // Methods 1 and 3 leave telephone-event out of both the m= line and the attributes;
             // the base settings use 2, which offers it on 101.
             cs.dtmf_method = 1;
         },
         [](sip_call *) {}, 0, 0, 0,
         "s=Session SDP\nm=audio 30000 RTP/AVP 107\na=rtpmap:107 opus/48000/2\na=fmtp:107 cbr=1; "
         "maxplaybackrate=8000; maxaveragebitrate=12000; sprop-maxcapturerate=8000\na=silenceSupp:off - - - -\n"},
        {"G.722 with its bitrate",
         [](codec_settings &cs) {
             cs.order[ORDER_G722] = 0;
             cs.order[ORDER_G711A] = cs.order[ORDER_G711U] = -1;
             cs.dtmf_method = 3;
         },
         [](sip_call *) {}, 0, 0, 0,
         "s=Session SDP\nm=audio 30000 RTP/AVP 9\na=rtpmap:9 G722/8000/1\na=fmtp:9 bitrate=64000"
         "\na=silenceSupp:off - - - -\n"},
        {"an incoming call's re-offer has no telephone-event", [](codec_settings &) {},
         [](sip_call *c) { c->flags = 0; }, 0, 0, 0,
         "s=Session SDP\nm=audio 30000 RTP/AVP 8 0\na=rtpmap:8 PCMA/8000\na=rtpmap:0 PCMU/8000"
         "\na=silenceSupp:off - - - -\n"},
        {"ptime present", [](codec_settings &) {}, [](sip_call *) {}, 1, 20, 0,
         "s=Session SDP\nm=audio 30000 RTP/AVP 8 0 101\na=rtpmap:8 PCMA/8000\na=rtpmap:0 PCMU/8000"
         "\na=rtpmap:101 telephone-event/8000\na=fmtp:101 0-15\na=ptime:20\na=silenceSupp:off - - - -\n"},
        {"hold mode 1", [](codec_settings &) {}, [](sip_call *) {}, 0, 0, 1,
         "s=Session SDP\nm=audio 30000 RTP/AVP 8 0 101\na=rtpmap:8 PCMA/8000\na=rtpmap:0 PCMU/8000"
         "\na=rtpmap:101 telephone-event/8000\na=fmtp:101 0-15\na=silenceSupp:off - - - -\na=sendonly\n"},
        {"STUN with an RTCP port that is not RTP + 1",
         [](codec_settings &cs) {
             cs.rtcp_enabled = 1;
             cs.dtmf_method = 1;
             // A row may change the profile as well, which is why the loop clears profiles[0]
             // every time.
             profiles[0].stun_enabled = 1;
         },
         [](sip_call *c) {
             // The m= line carries the advertised port, not the local one, which stays 30000. RTCP
             // would be expected on 41001, so 41007 has to be spelled out in a=rtcp.
             c->adv_rtp_port = 41000;
             c->adv_rtcp_port = 41007;
         },
         0, 0, 0,
         "s=Session SDP\nm=audio 41000 RTP/AVP 8 0\na=rtpmap:8 PCMA/8000\na=rtpmap:0 PCMU/8000"
         "\na=silenceSupp:off - - - -\na=rtcp:41007\n\n"},
        {"image before audio", [](codec_settings &cs) { cs.dtmf_method = 1; },
         [](sip_call *c) {
             // The image line is written with port 0 and keeps its place in the list, so the order
             // of m= lines follows media_list.
             c->media_list[0] = sdp_media_image;
             c->media_list[1] = sdp_media_audio;
         },
         0, 0, 0,
         "s=Session SDP\nm=image 0 udptl t38\nm=audio 30000 RTP/AVP 8 0\na=rtpmap:8 PCMA/8000"
         "\na=rtpmap:0 PCMU/8000\na=silenceSupp:off - - - -\n"},
        {"image after audio", [](codec_settings &cs) { cs.dtmf_method = 1; },
         [](sip_call *c) {
             c->media_list[0] = sdp_media_audio;
             c->media_list[1] = sdp_media_image;
         },
         0, 0, 0,
         "s=Session SDP\nm=audio 30000 RTP/AVP 8 0\na=rtpmap:8 PCMA/8000\na=rtpmap:0 PCMU/8000"
         "\na=silenceSupp:off - - - -\nm=image 0 udptl t38\n"},
        {"image after audio, ReduceInactiveMedia on", [](codec_settings &cs) { cs.dtmf_method = 1; },
         [](sip_call *c) {
             // Set after the call exists and still effective: the image line, which the row before
             // keeps with port 0, disappears altogether.
             profiles[0].ReduceInactiveMedia = 1;
             c->media_list[0] = sdp_media_audio;
             c->media_list[1] = sdp_media_image;
         },
         0, 0, 0,
         "s=Session SDP\nm=audio 30000 RTP/AVP 8 0\na=rtpmap:8 PCMA/8000\na=rtpmap:0 PCMU/8000"
         "\na=silenceSupp:off - - - -\n"},
        {"iLBC, G.723 and the 16 kHz G.711 are never offered",
         [](codec_settings &cs) {
             // The four codecs that are not offered take ranks 0 to 3, so the row also shows that
             // the gaps they leave do not disturb G711A at rank 4.
             cs.order[ORDER_ILBC] = 0;
             cs.order[ORDER_G723] = 1;
             cs.order[ORDER_PCMA_WB] = 2;
             cs.order[ORDER_PCMU_WB] = 3;
             cs.order[ORDER_G711A] = 4;
             cs.order[ORDER_G711U] = -1;
             cs.dtmf_method = 1;
         },
         [](sip_call *) {}, 0, 0, 0,
         "s=Session SDP\nm=audio 30000 RTP/AVP 8\na=rtpmap:8 PCMA/8000\na=silenceSupp:off - - - -\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Rows must not inherit from each other, so the profile and the codec settings both start
        // afresh before the row's own changes.
        memset(&profiles[0], 0, sizeof profiles[0]);
        codecs[0] = base_settings();
        c.settings(codecs[0]);
        sip_call *call = new_call();
        ASSERT_NE(nullptr, call);
        c.call(call);
        char *tail = nullptr;
        ASSERT_EQ(0, make_sdp(call, 1, c.ptime_present, c.ptime, c.hold_mode, &tail));
        EXPECT_STREQ(c.expected, call->audio_sdp);
        // Compares addresses, not text: current_sdp has to point at the call's own buffer.
        EXPECT_EQ(call->audio_sdp, call->current_sdp);
        ASSERT_NE(nullptr, tail);
        // The tail is checked by content only: its text must occur somewhere in the SDP.
        EXPECT_NE(nullptr, strstr(call->audio_sdp, tail));
        // make_sdp starts at the s= line, which is not a full session description. completed()
        // replaces that first line with the v=, o=, s=, c= and t= lines the parser needs.
        parsed_sdp parsed(completed(call->audio_sdp));
        EXPECT_NE(nullptr, parsed.session()) << sdp_parsing_error(parsed.parser);
        self_call_destroy(call);
    }
    // The log is not emptied between rows, so the message from the last row is still there after
    // the loop.
    EXPECT_NE(std::string::npos, log().find("iLBC is enabled but never offered"));
}

// Building the answer to an OPTIONS request must neither rewrite the SDP of a running call nor
// leave an extra call in the stack's list.
TEST_F(Offers, OptionsAnswerLeavesALiveCallAlone)
{
    sip_call *call = new_call();
    ASSERT_EQ(0, make_sdp(call, 1, 0, 0, 1, nullptr));
    // A copy of the text, since comparing the buffer with itself later would prove nothing.
    std::string before = call->audio_sdp;
    su_home_t *home = (su_home_t *)su_home_new(sizeof(su_home_t));
    // Changes the account after the offer was made. The OPTIONS text then lists only payload type
    // 0, so it would differ visibly from the call's SDP if it were written there by mistake.
    codecs[0].order[ORDER_G711A] = -1;
    char *caps = options_sdp(home, 0);
    ASSERT_NE(nullptr, caps);
    EXPECT_STREQ("s=Session SDP\nm=audio 0 RTP/AVP 0 101\na=rtpmap:0 PCMU/8000\na=rtpmap:101 telephone-event/8000"
                 "\na=fmtp:101 0-15\na=silenceSupp:off - - - -\n",
                 caps);
    EXPECT_EQ(before, call->audio_sdp);
    EXPECT_EQ(call, sip_stack.call_list);
    // With the call at the head of the list and nothing behind it, no other call record is left.
    EXPECT_EQ(nullptr, call->next);
    su_home_unref(home);
}

using Srtp = Fixture;

// Returns each crypto line without its line end, in the order of the text. The search resumes one
// character after the last hit, or it would find the same line forever.
std::vector<std::string> crypto_lines(const std::string &sdp)
{
    std::vector<std::string> out;
    for (size_t at = sdp.find("a=crypto:"); at != std::string::npos; at = sdp.find("a=crypto:", at + 1))
        out.push_back(sdp.substr(at, sdp.find('\n', at) - at));
    return out;
}

// Skips the 7 characters of "inline:" and takes the rest of the line, including parameters after
// the key if there are some. The line must contain "inline:".
std::string key_of(const std::string &line)
{
    return line.substr(line.find("inline:") + 7);
}

TEST_F(Srtp, OfferCarriesTwoFreshKeysInTheSuiteOrder)
{
    const struct {
        const char *suite1, *suite2;
        // Tells which line holds the _80 key, so that key_a stands for local_key_80 in both rows,
        // whatever the order of the suites.
        bool first_is_a;
    } cases[] = {
        {SRTP_SUITE_80, SRTP_SUITE_32, true},
        {SRTP_SUITE_32, SRTP_SUITE_80, false},
    };
    std::string earlier_key;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.suite1);
        srtp_account(c.suite1, c.suite2);
        sip_call *call = new_call();
        ASSERT_EQ(0, make_sdp(call, 1, 0, 0, 0, nullptr));
        std::string sdp = call->audio_sdp;
        // Position 0 means the SDP begins with this text; the profile is now RTP/SAVP instead of
        // RTP/AVP.
        EXPECT_EQ(0u, sdp.find("s=Session SDP\nm=audio 30000 RTP/SAVP 8 0 101\n"));
        auto lines = crypto_lines(sdp);
        ASSERT_EQ(2u, lines.size());
        EXPECT_EQ(0u, lines[0].find(std::string("a=crypto:1 ") + c.suite1 + " inline:"));
        EXPECT_EQ(0u, lines[1].find(std::string("a=crypto:2 ") + c.suite2 + " inline:"));
        std::string key_a = key_of(lines[c.first_is_a ? 0 : 1]), key_b = key_of(lines[c.first_is_a ? 1 : 0]);
        EXPECT_EQ(key_a, call->srtp.local_key_80);
        EXPECT_EQ(key_b, call->srtp.local_key_32);
        for (const std::string &k : {key_a, key_b}) {
            // 30 bytes make 30 / 3 * 4 = 40 base64 characters, with no padding.
            EXPECT_EQ(40u, k.size());
            unsigned char raw[64];
            EXPECT_EQ(30, base64DecodeRaw(k.c_str(), raw, sizeof raw));
        }
        EXPECT_NE(key_a, key_b);
        // Takes effect in the second row, where the new call's key must differ from the first
        // call's.
        EXPECT_NE(earlier_key, key_a);
        earlier_key = key_a;
        parsed_sdp parsed(completed(sdp));
        ASSERT_NE(nullptr, parsed.media());
        EXPECT_EQ(sdp_proto_srtp, parsed.media()->m_proto);
        // One make_sdp sends one message with both keys to the pbx task; what the pbx side gets
        // must equal what the peer is offered.
        auto sent = drain_crypto();
        ASSERT_EQ(1u, sent.size());
        EXPECT_STREQ(key_a.c_str(), sent[0].local_key_80);
        EXPECT_STREQ(key_b.c_str(), sent[0].local_key_32);
        ASSERT_EQ(0, make_sdp(call, 1, 0, 0, 0, nullptr));
        EXPECT_EQ(std::string::npos, std::string(call->audio_sdp).find(key_a)) << "a re-offer has new keys";
        // The re-offer sent its own message. Left in the socket, it would make the next row count
        // two.
        drain_crypto();
        self_call_destroy(call);
    }
    // With "OFF" as the second suite just one line is offered, and it takes tag 1 although its
    // suite came second in the first row above.
    srtp_account(SRTP_SUITE_32, "OFF");
    sip_call *call = new_call();
    ASSERT_EQ(0, make_sdp(call, 1, 0, 0, 0, nullptr));
    auto lines = crypto_lines(call->audio_sdp);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(std::string("a=crypto:1 ") + SRTP_SUITE_32 + " inline:" + call->srtp.local_key_32, lines[0]);
}

const char kKey80[] = "WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz"; // 30 bytes
const char kKey32[] = "PS1uQCVeeXY4NjBaTkhjRjhhUmtDRGFUZkVBNEJB"; // 30 bytes

TEST_F(Srtp, RemoteCryptoLinesPickTheSuiteInForce)
{
    srtp_account(SRTP_SUITE_80, SRTP_SUITE_32);
    const struct {
        const char *name;
        std::vector<std::string> lines;
        // The state expected after all lines of the row were parsed, not after each one.
        int tag, suite;
        // The return value for each line: 0 when it was taken, 1 when it was passed over. In the
        // second row both give 0, because tag 2 is taken first and tag 1 then replaces it; in the
        // first row tag 2 comes too late and gives 1.
        std::vector<int> results;
    } cases[] = {
        {"tag 1 _32 then tag 2 _80",
         {std::string("1 AES_CM_128_HMAC_SHA1_32 inline:") + kKey32, std::string("2 AES_CM_128_HMAC_SHA1_80 inline:") + kKey80},
         1, SRTP_AES_32, {0, 1}},
        {"lines out of order: the smaller tag wins",
         {std::string("2 AES_CM_128_HMAC_SHA1_80 inline:") + kKey80, std::string("1 AES_CM_128_HMAC_SHA1_32 inline:") + kKey32},
         1, SRTP_AES_32, {0, 0}},
        {"an unknown suite leaves none", {std::string("1 F8_128_HMAC_SHA1_80 inline:") + kKey80}, 0, SRTP_NONE, {1}},
        {"an unknown suite, then a supported one",
         {std::string("1 F8_128_HMAC_SHA1_80 inline:") + kKey80, std::string("2 aes_cm_128_hmac_sha1_80 inline:") + kKey80 + "|2^20"},
         2, SRTP_AES_80, {1, 0}},
        {"a key of 39 characters", {std::string("1 AES_CM_128_HMAC_SHA1_80 inline:") + std::string(kKey80).substr(1)}, 0,
         SRTP_NONE, {1}},
        {"a key decoding to 29 bytes", {"1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubG=="}, 0,
         SRTP_NONE, {1}},
        {"a key with an MKI", {std::string("1 AES_CM_128_HMAC_SHA1_80 inline:") + kKey80 + "|2^20|1:4"}, 0, SRTP_NONE, {1}},
        {"no key parameter", {"1 AES_CM_128_HMAC_SHA1_80"}, 0, SRTP_NONE, {1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sip_call *call = new_call(0);
        // Lines are fed in the order of the row, since the result depends on what is already in
        // force.
        for (size_t i = 0; i < c.lines.size(); i++)
            EXPECT_EQ(c.results[i], crypto_attr_parse(c.lines[i].c_str(), call)) << c.lines[i];
        EXPECT_EQ(c.tag, call->srtp.tag);
        EXPECT_EQ(c.suite, call->srtp.suite);
        if (c.suite == SRTP_AES_32) {
            EXPECT_STREQ(kKey32, call->srtp.remote_key_32);
        } else if (c.suite == SRTP_AES_80) {
            // The stored key ends before the parameters: the row with "|2^20" expects the bare 40
            // characters. Its suite name in lower case is accepted too.
            EXPECT_STREQ(kKey80, call->srtp.remote_key_80);
        }
        if (c.suite != SRTP_NONE) {
            ASSERT_EQ(0, make_sdp(call, 0, 0, 0, 0, nullptr));
            auto answer = crypto_lines(call->audio_sdp);
            // An offer lists both suites, but the answer carries one line only, with the tag and
            // suite chosen from the peer and the phone's own key.
            ASSERT_EQ(1u, answer.size());
            const char *local = c.suite == SRTP_AES_80 ? call->srtp.local_key_80 : call->srtp.local_key_32;
            EXPECT_EQ("a=crypto:" + std::to_string(c.tag) + " " + (c.suite == SRTP_AES_80 ? SRTP_SUITE_80 : SRTP_SUITE_32) +
                          " inline:" + local,
                      answer[0]);
        } else {
            // Without an agreed suite an SDP is still made, but it has no crypto line and nothing
            // is sent to the pbx task.
            ASSERT_EQ(0, make_sdp(call, 0, 0, 0, 0, nullptr));
            EXPECT_TRUE(crypto_lines(call->audio_sdp).empty());
            EXPECT_TRUE(drain_crypto().empty());
        }
        // Empties the socket, so that a later row expecting no message does not see this row's.
        drain_crypto();
        self_call_destroy(call);
    }
}

TEST_F(Srtp, MaskingNeverLengthensATextOfShortKeys)
{
    std::string text;
    // The second inline value of each copy is empty. Writing *** for it would add 3 characters, or
    // 120 over the 40 copies, more than the buffer below has room for.
    for (int i = 0; i < 40; i++)
        text += "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:k|x inline: ";
    // The function is told of text.size() + 1 bytes, while 8 more hold # as a guard that shows a
    // write past the end.
    std::vector<char> out(text.size() + 1 + 8, '#');
    sdp_mask_keys(text.c_str(), out.data(), text.size() + 1);
    EXPECT_EQ(text.size(), strlen(out.data()));
    EXPECT_EQ(std::string(8, '#'), std::string(out.end() - 8, out.end())) << "nothing written past the buffer";
    EXPECT_EQ(std::string::npos, std::string(out.data()).find("inline:k"));
    // The input of 47 characters is longer than this buffer, but the masked text of 10 fits, so
    // the limit applies to the output alone.
    char small[32];
    sdp_mask_keys((std::string("inline:") + kKey80).c_str(), small, sizeof small);
    EXPECT_STREQ("inline:***", small);
}

TEST_F(Srtp, ReleasedMediaLeavesNoKeysBehind)
{
    srtp_account(SRTP_SUITE_80, SRTP_SUITE_32);
    sip_call *call = new_call();
    ASSERT_EQ(0, make_sdp(call, 1, 0, 0, 0, nullptr));
    ASSERT_NE(nullptr, call->codec_set.g711a);
    // Copied before the release, which clears the field.
    std::string key = call->srtp.local_key_80;
    sip_media_release(call);
    EXPECT_EQ(nullptr, call->codec_set.g711a);
    EXPECT_EQ(nullptr, call->codec_set.g711u);
    EXPECT_EQ(0, call->srtp.local_key_80[0]);
    // After the release the SDP buffer must still be a readable string, only without the key. The
    // call record itself stays until the fixture destroys it.
    EXPECT_EQ(std::string::npos, std::string(call->audio_sdp).find(key));
}

// Returning 0 reports failure, and the buffer is left untouched.
int failing_random(unsigned char *, int)
{
    return 0;
}

// When no keys can be made, make_sdp fails as a whole: the previous SDP stays in place and the pbx
// task hears nothing.
TEST_F(Srtp, AFailingRandomSourceMakesNoSdpAndSendsNoKeys)
{
    srtp_account(SRTP_SUITE_80, SRTP_SUITE_32);
    sip_call *call = new_call();
    ASSERT_EQ(0, make_sdp(call, 1, 0, 0, 0, nullptr));
    std::string before = call->audio_sdp;
    // Removes the message of the successful offer, so that the emptiness check below speaks for
    // the failed one alone.
    drain_crypto();
    // Stays set for the rest of the test; the fixture's TearDown puts the default source back.
    srtp_set_random_source(failing_random);
    EXPECT_EQ(-1, make_sdp(call, 1, 0, 0, 0, nullptr));
    EXPECT_EQ(before, call->audio_sdp);
    EXPECT_TRUE(drain_crypto().empty());
    EXPECT_NE(std::string::npos, log().find("no SRTP keys, no SDP made"));
    su_home_t *home = (su_home_t *)su_home_new(sizeof(su_home_t));
    // The OPTIONS text needs keys as well while the account has SRTP on, so it fails the same way.
    EXPECT_EQ(nullptr, options_sdp(home, 0));
    su_home_unref(home);
}

TEST_F(Srtp, KeysNeverReachTheLog)
{
    srtp_account(SRTP_SUITE_80, SRTP_SUITE_32);
    sip_call *call = new_call(0);
    sip_message invite(remote_sdp(std::string("m=audio 5004 RTP/SAVP 0\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:") +
                                  kKey80 + "\r\n"));
    ASSERT_EQ(CAPS_ACCEPTABLE, test_caps(invite.sip(), 0, call, nullptr));
    // The same offer goes in a second time as a parsed session, because test_caps and
    // test_caps_simple are separate ways for a peer's key to come in.
    parsed_sdp remote(remote_sdp(std::string("m=audio 5004 RTP/SAVP 0\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:") +
                                 kKey80 + "\r\n"));
    test_caps_simple(call, remote.session());
    ASSERT_EQ(0, make_sdp(call, 0, 0, 0, 0, nullptr));
    sip_call *out = new_call();
    ASSERT_EQ(0, make_sdp(out, 1, 0, 0, 0, nullptr));
    std::string text = log();
    // Shows that crypto text was logged in masked form; otherwise the missing keys below could
    // just mean that nothing was written.
    EXPECT_NE(std::string::npos, text.find("inline:***"));
    // Covers the peer's key, the key of the answer and both keys of the offer. The casts give the
    // list a single element type.
    for (const char *key : {kKey80, (const char *)call->srtp.local_key_80, (const char *)out->srtp.local_key_80,
                            (const char *)out->srtp.local_key_32})
        EXPECT_EQ(std::string::npos, text.find(key)) << key;
}

using CodecSet = Fixture;

TEST_F(CodecSet, PacketTimes)
{
    codec_settings cs = base_settings();
    const struct {
        // A present ptime is fitted to the codec: G729 turns 100 into 80, while Opus lifts 5 to
        // 10. With check_bigger 0, G7231 at 20 falls back to the account's 60 instead of 30. A
        // ptime of 0 also gives the account's value, 30 for G711U, and T38 has none, hence -1.
        int codec, ptime, check_bigger, present, expected;
    } cases[] = {
        {ITC_CODEC_G7231, 40, 1, 1, 30}, {ITC_CODEC_G7231, 20, 1, 1, 30}, {ITC_CODEC_G7231, 20, 0, 1, 60},
        {ITC_CODEC_G722, 30, 1, 1, 20},  {ITC_CODEC_G711A, 25, 1, 1, 20}, {ITC_CODEC_G711A, 25, 1, 0, 20},
        {ITC_CODEC_G711U, 0, 1, 1, 30},  {ITC_CODEC_G729, 100, 1, 1, 80}, {ITC_CODEC_T38, 20, 1, 1, -1},
        {ITC_CODEC_OPUS, 5, 1, 1, 10},   {ITC_CODEC_ILBC, 25, 1, 1, 20},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.expected, validate_ptime(&cs, c.codec, c.ptime, c.check_bigger, c.present))
            << itc_codec_name(c.codec) << " " << c.ptime;

    sip_call *call = new_call(0);
    call->offered_codecs[0] = 14; // iLBC: no media engine, skipped
    call->offered_codecs[1] = 1;  // PCMU
    call->offered_codecs[2] = 2;
    call->offered_count = 3;
    // Starting at -1 shows that both values are written even when no ptime is present.
    int present = -1, value = -1;
    sdp_codecs_get_ptime(&call->codec_set, &present, &value, call);
    EXPECT_EQ(0, present);
    EXPECT_EQ(30, value) << "G711U's PTime, the first offered codec the account enables";
    // An explicit ptime now wins over the account's 30 and is reported as present.
    sdp_codecs_set_ptime(&call->codec_set, 1, 40);
    sdp_codecs_get_ptime(&call->codec_set, &present, &value, call);
    EXPECT_EQ(1, present);
    EXPECT_EQ(40, value);
}

TEST_F(CodecSet, TelephoneEventMasks)
{
    // Output is sorted and neighbours are joined: "5,3-4,255" becomes "3-5,255". An event above
    // 255, such as 300, and a backward range such as 9-8 are dropped without losing the rest.
    const struct {
        const char *text, *expected;
    } texts[] = {{"0-15,16", "0-16"}, {"16", "16"}, {"", ""}, {"0-2,16 300 9-8", "0-2,16"}, {"5,3-4,255", "3-5,255"},
                 // Numbers of any length: this one wrapped to event 0 once.
                 {"10000000000000000000000000000000000000000000000000000000000000000000000", ""}};
    for (const auto &t : texts) {
        // 32 bytes hold 256 bits, one for each event from 0 to 255.
        uint8_t mask[32];
        char out[200];
        fmtp_parse(t.text, mask);
        event_mask_text(mask, out, sizeof out);
        EXPECT_STREQ(t.expected, out) << t.text;
    }
    sip_call *call = new_call(0);
    sdp_codecs *c = &call->codec_set;
    char text[200];
    // The peer's events are cut down to those of the account: 0-16 against 0-15 leaves 0-15.
    EXPECT_EQ(0, sdp_codecs_set_rfc2833(c, 1, 96, "0-15,16", 0));
    event_mask_text(c->rfc2833_events, text, sizeof text);
    EXPECT_STREQ("0-15", text) << "against the account's 0-15";
    EXPECT_EQ(0, sdp_codecs_set_rfc2833(c, 1, 127, nullptr, 0));
    event_mask_text(c->rfc2833_events, text, sizeof text);
    EXPECT_STREQ("0-15", text) << "no fmtp counts as 0-15";
    // Just outside the accepted range of 96 to 127 on either side. A refusal must leave the stored
    // payload type at 127 from the call before.
    for (int pt : {95, 128}) {
        EXPECT_EQ(-1, sdp_codecs_set_rfc2833(c, 1, pt, "0-15", 0));
        EXPECT_EQ(127, c->rfc2833_pt);
    }
    EXPECT_EQ(-1, sdp_codecs_set_rfc2833(c, 1, 101, "0-15", 8));
}

// Fills a codec set item by item and runs the writers by hand, which reaches families that
// make_sdp does not offer.
TEST_F(CodecSet, WritersOfEveryFamily)
{
    sip_call *call = new_call(0);
    sdp_codecs *c = &call->codec_set;
    sdp_codecs_init(call, c, 0);
    ASSERT_EQ(0, sdp_codecs_add_g723_item(call, c, 4, 0, 1, 1, 0));
    ASSERT_EQ(0, sdp_codecs_add_g723_item(call, c, 96, 1, 0, 1, 1));
    ASSERT_EQ(0, sdp_codecs_add_g711u_item(call, c, 0));
    ASSERT_EQ(0, sdp_codecs_add_g711a_wb_item(call, c, 7, 117));
    ASSERT_EQ(0, sdp_codecs_add_ilbc_item(call, c, 97, 20));
    sdp_codecs_g711_item_set_vbd(c, 0, 1, 1);
    sdp_codecs_set_ecan(c, 1, 3, 1, 2);
    // The writers append to both strings, so they start empty but allocated, on the same home that
    // is passed to the writers.
    sdp_tail t = {su_strdup(call->home, ""), su_strdup(call->home, "")};
    // The order of these calls fixes the order of the payload types and attributes, whatever the
    // order in which items were added.
    sdp_codecs_g7231_add_to_media_attrs(call->home, c, &t);
    sdp_codecs_g711u_add_to_media_attrs(call->home, c, &t);
    sdp_codecs_g711a_wb_add_to_media_attrs(call->home, c, &t);
    sdp_codecs_ilbc_add_to_media_attrs(call->home, c, &t);
    // No G711A item was added, so this writer adds nothing and the formats hold no 8.
    sdp_codecs_g711a_add_to_media_attrs(call->home, c, &t);
    sdp_codecs_ecan_add_to_attrs(call->home, c, &t);
    sdp_codecs_ptime_add_to_attrs(call->home, c, &call->codecs, &t);
    EXPECT_STREQ(" 4 96 0 117 97", t.formats);
    EXPECT_STREQ("\na=rtpmap:4 G723/8000\na=fmtp:4 annexa=no\na=rtpmap:96 G723/8000\na=fmtp:96 bitrate=5.3; annexa=yes"
                 "\na=rtpmap:0 PCMU/8000\na=gpmd:0 vbd=yes\na=rtpmap:117 PCMA-WB/16000\na=fmtp:117 mode-set=3,4"
                 "\na=rtpmap:97 iLBC/8000\na=fmtp:97 mode=20\na=ecan:fb on G168\na=ptime:20",
                 t.attrs);
    codec_options o = {};
    // The lookup goes by payload type and also fills in options: 96 was added with bitrate 5.3,
    // which comes back as high_rate 0.
    EXPECT_EQ(ITC_CODEC_G7231, sdp_codecs_itc_who_is_it(c, 96, &o));
    EXPECT_EQ(0, o.high_rate);
    EXPECT_EQ(ITC_CODEC_G711U, sdp_codecs_itc_who_is_it(c, 0, &o));
    EXPECT_EQ(1, o.vbd);
    EXPECT_EQ(ITC_CODEC_NONE, sdp_codecs_itc_who_is_it(c, 8, &o));
    // A null codec set is refused with -1 and a log line, without a crash.
    EXPECT_EQ(-1, sdp_codecs_add_g711a_item(call, nullptr, 8));
    EXPECT_NE(std::string::npos, log().find("sdp_codecs_add_g711a_item() wrong param c"));
    // Names match in either case, and the numbers are the engine's own, not payload types: pcma
    // gives 1, not 8. Unknown and null names give 0.
    const struct {
        const char *name;
        int codec;
    } names[] = {{"pcma", 1}, {"G729AB", 5}, {"g726-32", 9}, {"opus", 14}, {"ILBC", 19}, {"L16", 0}, {nullptr, 0}};
    for (const auto &n : names)
        EXPECT_EQ(n.codec, codec_number_by_name(n.name)) << (n.name ? n.name : "none");
    // A number without a codec still yields a printable name, not null.
    EXPECT_STREQ("__ITC_CODEC_NONE", itc_codec_name(13));
    EXPECT_STREQ("G.7231", itc_codec_name(7));
}

}  // namespace
