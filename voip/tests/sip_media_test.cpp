// Media start after an offer/answer exchange: the RTP row written by the database writer on
// a laid-out run root, and eStartRTP or eStopRTP as the media engine would get them.
#include <sqlite3.h>

#include <functional>

#include "database/database.h"
#include "links_test_util.h"
#include "sip_db_fixture.h"

using namespace sdp_test;

namespace {

// Runs offer/answer exchanges on a call and checks what media start leaves behind: the call's row
// in the RTP table and the start or stop command sent to the media engine. Most checks go through
// one helper that makes our offer and applies a remote answer; the last test takes the opposite
// direction and answers a remote offer. This key is the remote side's in the SRTP tests, whichever
// suite is used, so it must come back as srtp_rx_key.
const char kKey80[] = "WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz";

// One row of the RTP table as "column=value" pairs joined by blanks, or "" without a row.
std::string rtp_row(uint32_t id)
{
    // Stays empty when the file cannot be opened or the call has no row, which is how the tests
    // see that nothing was written.
    std::string out;
    sqlite3 *db = nullptr;
    if (sqlite3_open(phone_test::rootPath(DB_MONITORING).c_str(), &db) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);  // the program may be writing the file
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT remote_ip, local_port, remote_port, codec_type, rtp_pt, pkt_time, rfc2833_pt, "
                           "dscp, rtp_direction, srtp_en, srtp_cs, srtp_tx_key, srtp_rx_key FROM RTP WHERE id = ?",
                           -1, &st, nullptr);
        sqlite3_bind_int64(st, 1, id);
        if (sqlite3_step(st) == SQLITE_ROW)
            for (int i = 0; i < sqlite3_column_count(st); i++) {
                // A NULL column reads as "column=", the same as an empty text. The pointer lasts
                // only until the statement moves on, so the value is copied at once.
                const unsigned char *v = sqlite3_column_text(st, i);
                out += std::string(out.empty() ? "" : " ") + sqlite3_column_name(st, i) + "=" + (v ? (const char *)v : "");
            }
        // The statement goes before the connection, since sqlite3_close refuses to close while one
        // is still open.
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

struct MediaStart : DbFixture {
    void SetUp() override
    {
        DbFixture::SetUp();
        // Calls made with the default id are all 42, so a row left by an earlier test would be
        // taken for this one's.
        monitoring_exec("DELETE FROM RTP;");
    }

    // Our offer (as the offer/answer engine completes it), the remote answer, media start.
    static void exchange(sip_call *call, const std::string &answer_media)
    {
        // The order matters: make_sdp fills audio_sdp, which becomes the local media, and the
        // answer's crypto lines must be in the call before media starts. A failed ASSERT leaves
        // only this helper, not the calling test.
        ASSERT_EQ(0, make_sdp(call, 1, 0, 0, 0, nullptr));
        parsed_sdp local(completed(call->audio_sdp, "192.168.1.10"));
        ASSERT_NE(nullptr, local.session());
        self_create_local_media(call, local.session());
        parsed_sdp answer(remote_sdp(answer_media));
        ASSERT_NE(nullptr, answer.session());
        for (const sdp_attribute_t *a = answer.media()->m_attributes; a; a = a->a_next)
            if (strcmp(a->a_name, "crypto") == 0)
                crypto_attr_parse(a->a_value, call);
        media_start_for_received_answer(call, answer.session(), 0);
    }
};

// The media engine's commands among the captured frames: "127:<call id>" or "128:<call id>".
std::vector<std::string> media_commands()
{
    // The first payload byte is the command, 127 for start and 128 for stop, and the call id
    // follows as text. The length is bounded by the payload, so the id needs no closing zero.
    std::vector<std::string> out;
    for (const sent_frame &f : capture_take())
        if (f.dst == 7 && !f.payload.empty())
            out.push_back(std::to_string(f.payload[0]) + ":" +
                          std::string((const char *)f.payload.data() + 1, strnlen((const char *)f.payload.data() + 1, f.payload.size() - 1)));
    return out;
}

TEST_F(MediaStart, ARemoteAnswerWritesTheRtpRowAndStartsTheStream)
{
    // The answer's first codec wins over our own order: 8 before 0 gives codec_type 1 at 20 ms.
    // Port 0 causes neither row nor command, while a held call sends a stop without a row. The
    // direction is seen from our side, so a remote sendonly becomes rx, and rfc2833_pt is -1 when
    // the answer has no telephone-event.
    const struct {
        const char *name;
        std::function<void(sip_call *)> call;
        std::string answer;
        std::string row;
        std::vector<std::string> commands;
    } cases[] = {
        {"answer 8 then 0 to an offer of 0 then 8",
         [](sip_call *) {
             codecs[0].order[ORDER_G711U] = 0;
             codecs[0].order[ORDER_G711A] = 1;
         },
         "m=audio 5004 RTP/AVP 8 0 101\r\na=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15\r\n",
         "remote_ip=10.0.0.2 local_port=30000 remote_port=5004 codec_type=1 rtp_pt=8 pkt_time=20 rfc2833_pt=101 "
         "dscp=46 rtp_direction=rxtx srtp_en=0 srtp_cs= srtp_tx_key= srtp_rx_key=",
         {"127:42"}},
        {"answer with port 0", [](sip_call *) {}, "m=audio 0 RTP/AVP 0\r\n", "", {}},
        {"remote sendonly: receive only", [](sip_call *) {}, "m=audio 5004 RTP/AVP 0\r\na=sendonly\r\n",
         "remote_ip=10.0.0.2 local_port=30000 remote_port=5004 codec_type=2 rtp_pt=0 pkt_time=30 rfc2833_pt=-1 "
         "dscp=46 rtp_direction=rx srtp_en=0 srtp_cs= srtp_tx_key= srtp_rx_key=",
         {"127:42"}},
        {"a held call", [](sip_call *c) { c->hold_state = 1; }, "m=audio 5004 RTP/AVP 0\r\n", "", {"128:42"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the codec order that an earlier case may have changed.
        codecs[0] = base_settings();
        sip_call *call = new_call();
        call->rtp_dscp = 46;
        c.call(call);
        // Copied after the case's setup has run, or the call would miss the order it has just set
        // in codecs[0].
        call->codecs = codecs[0];
        exchange(call, c.answer);
        EXPECT_EQ(c.row, rtp_row(call->call_id));
        EXPECT_EQ(c.commands, media_commands());
        self_call_destroy(call);
        // The next call has id 42 again, and cases that expect no row would find this one.
        monitoring_exec("DELETE FROM RTP;");
    }
}

TEST_F(MediaStart, NegotiatedEntriesFollowTheAnswerOrder)
{
    codecs[0].order[ORDER_G711U] = 0;
    codecs[0].order[ORDER_G711A] = 1;
    sip_call *call = new_call();
    exchange(call, "m=audio 5004 RTP/AVP 8 0\r\n");
    ASSERT_EQ(2u, call->media.count);
    EXPECT_EQ(ITC_CODEC_G711A, call->media.codecs[0].codec);
    EXPECT_EQ(8, call->media.codecs[0].pt);
    EXPECT_EQ(ITC_CODEC_G711U, call->media.codecs[1].codec);
    // The packet time goes with the first codec of the answer; the answers with only payload 0 get
    // 30 instead.
    EXPECT_EQ(20u, call->media.ptime) << "validated for G.711A";
    EXPECT_EQ(1u, call->media.offerer);
    EXPECT_STREQ("192.168.1.10", call->media.local_address);
    EXPECT_TRUE(call->flags & CALL_MEDIA_STARTED);
}

TEST_F(MediaStart, SrtpKeysReachTheRowAndOnlyThere)
{
    srtp_account(SRTP_SUITE_80, SRTP_SUITE_32);
    sip_call *call = new_call();
    exchange(call, std::string("m=audio 5004 RTP/SAVP 0\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:") + kKey80 + "\r\n");
    // The local key is read from the call rather than fixed here. The answer chose the 80 suite,
    // so local_key_80 is the sending key and the peer's key the receiving one.
    EXPECT_EQ(std::string("remote_ip=10.0.0.2 local_port=30000 remote_port=5004 codec_type=2 rtp_pt=0 pkt_time=30 "
                          "rfc2833_pt=-1 dscp=0 rtp_direction=rxtx srtp_en=1 srtp_cs=AES_CM_128_HMAC_SHA1_80 srtp_tx_key=") +
                  call->srtp.local_key_80 + " srtp_rx_key=" + kKey80,
              rtp_row(call->call_id));
    EXPECT_EQ(std::vector<std::string>{"127:42"}, media_commands());
    std::string text = log();
    // Neither side's key may show up in the log.
    EXPECT_EQ(std::string::npos, text.find(kKey80));
    EXPECT_EQ(std::string::npos, text.find(call->srtp.local_key_80));
}

TEST_F(MediaStart, ALocalAnswerStartsFromTheRemoteOffer)
{
    srtp_account(SRTP_SUITE_80, SRTP_SUITE_32);
    std::string media = std::string("m=audio 6000 RTP/SAVP 8 0\r\na=sendonly\r\na=crypto:3 AES_CM_128_HMAC_SHA1_32 inline:") +
                        kKey80 + "\r\n";
    sip_call *call = new_call(0, 77);
    sip_message invite(remote_sdp(media, "10.0.0.9"));
    ASSERT_EQ(CAPS_ACCEPTABLE, test_caps(invite.sip(), 0, call, nullptr));
    parsed_sdp offer(remote_sdp(media, "10.0.0.9"));
    test_caps_simple(call, offer.session());
    // The second argument is 0 for an answer, where the offers above pass 1.
    ASSERT_EQ(0, make_sdp(call, 0, 0, 0, 0, nullptr));
    // The remote side only sends, so our answer is marked recvonly, and the row must say rx.
    parsed_sdp local(completed(std::string(call->audio_sdp) + "a=recvonly\n", "192.168.1.10"));
    ASSERT_NE(nullptr, local.session());
    media_start_for_sent_answer(call, local.session(), 0);
    // The offer's only crypto line names the 32 suite, so the sending key is local_key_32 although
    // the account lists the 80 suite first.
    EXPECT_EQ(std::string("remote_ip=10.0.0.9 local_port=30000 remote_port=6000 codec_type=1 rtp_pt=8 pkt_time=20 "
                          "rfc2833_pt=-1 dscp=0 rtp_direction=rx srtp_en=1 srtp_cs=AES_CM_128_HMAC_SHA1_32 srtp_tx_key=") +
                  call->srtp.local_key_32 + " srtp_rx_key=" + kKey80,
              rtp_row(77));
    EXPECT_EQ(std::vector<std::string>{"127:77"}, media_commands());
    EXPECT_EQ(0u, call->media.offerer);
}

}  // namespace
