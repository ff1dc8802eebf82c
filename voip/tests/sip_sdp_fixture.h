// Fixture of the SDP tests on the engine library: a stack context, account 0's settings, call
// records, the stack's SDP and SIP parsers, and "sip" and "pbx" tasks that catch
// msg_set_crypto.
#ifndef VOIP_SIP_SDP_FIXTURE_H
#define VOIP_SIP_SDP_FIXTURE_H

#include <gtest/gtest.h>

#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <sofia-sip/msg.h>
#include <sofia-sip/sdp.h>
#include <sofia-sip/sip_header.h>

#include "core/pbx_itc.h"
#include "core_test_env.h"
#include "sip/pbx_sip.h"
#include "sip/sdp/sdp_negotiate.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"

namespace sdp_test {

// A parsed SDP text (the stack's parser) that lives as long as the object.
struct parsed_sdp {
    su_home_t *home = (su_home_t *)su_home_new(sizeof(su_home_t));
    sdp_parser_t *parser;
    explicit parsed_sdp(const std::string &text) : parser(sdp_parse(home, text.data(), (issize_t)text.size(), 0)) {}
    ~parsed_sdp()
    {
        sdp_parser_free(parser);
        su_home_unref(home);
    }
    sdp_session_t *session() const { return sdp_session(parser); }
    sdp_media_t *media() const { return session() ? session()->sdp_media : nullptr; }
};

// The origin, connection and time lines the stack's offer/answer engine puts around an SDP
// of make_sdp.
inline std::string completed(const std::string &sdp, const char *address = "127.0.0.1")
{
    std::string head = std::string("v=0\r\no=- 1 1 IN IP4 ") + address + "\r\ns=Session SDP\r\nc=IN IP4 " + address +
                       "\r\nt=0 0\r\n";
    std::string body = sdp.substr(sdp.find('\n') + 1);
    return head + body;
}

// A remote SDP around media lines.
inline std::string remote_sdp(const std::string &media, const char *address = "10.0.0.2")
{
    return std::string("v=0\r\no=peer 7 7 IN IP4 ") + address + "\r\ns=-\r\nc=IN IP4 " + address + "\r\nt=0 0\r\n" + media;
}

// A SIP request made by the stack's parser, with a body of the given type.
struct sip_message {
    msg_t *msg = nullptr;
    sip_message(const std::string &body, const char *type = "application/sdp")
    {
        std::string text = "INVITE sip:1001@10.0.0.1 SIP/2.0\r\n"
                           "Via: SIP/2.0/UDP 10.0.0.2;branch=z9hG4bK1\r\n"
                           "From: <sip:alice@10.0.0.2>;tag=1\r\nTo: <sip:1001@10.0.0.1>\r\n"
                           "Call-ID: c1\r\nCSeq: 1 INVITE\r\n";
        if (type)
            text += std::string("Content-Type: ") + type + "\r\n";
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        msg = msg_make(sip_default_mclass(), 0, text.data(), (isize_t)text.size());
    }
    ~sip_message() { msg_destroy(msg); }
    sip_t const *sip() const { return sip_object(msg); }
};

inline const std::string &log_path()
{
    static const std::string p = core_test::capture_log("sip_sdp.log");
    return p;
}

// The run root's databases laid out as the phone's first start makes them.
inline void lay_out_databases()
{
    std::string cmd = "sh " + phone_test::sourcePath("sim/db/layout.sh") + " " + phone_test::RunRoot::shared().path();
    ASSERT_EQ(0, system(cmd.c_str()));
}

struct Fixture : ::testing::Test {
    itc_task sip_task = ITC_TASK_INIT("sip");
    itc_task pbx_task = ITC_TASK_INIT("pbx");

    static void SetUpTestSuite()
    {
        su_init();
        log_path();
    }

    void SetUp() override
    {
        memset(&sip_stack, 0, sizeof sip_stack);
        sip_stack.home = (su_home_t *)su_home_new(sizeof(su_home_t));
        su_home_threadsafe(sip_stack.home);
        sip_stack.name = "sip";
        memset(&accounts[0], 0, sizeof accounts[0]);
        memset(&profiles[0], 0, sizeof profiles[0]);
        codecs[0] = base_settings();
        apply_settings();
        ASSERT_EQ(0, itc_task_init(&sip_task));
        ASSERT_EQ(0, itc_task_init(&pbx_task));
        sip_stack.task = &sip_task;
        srtp_set_random_source(nullptr);
        truncate(log_path().c_str(), 0);
    }

    void TearDown() override
    {
        while (sip_stack.call_list)
            self_call_destroy(sip_stack.call_list);
        su_home_unref(sip_stack.home);
        drain_crypto();
        itc_task_close(&sip_task);
        itc_task_close(&pbx_task);
        srtp_set_random_source(nullptr);
    }

    // G711A then G711U, DTMF "RFC2833" on 101, silence suppression off, SRTP off.
    static codec_settings base_settings()
    {
        codec_settings cs;
        memset(&cs, 0, sizeof cs);
        for (int &o : cs.order)
            o = -1;
        cs.order[ORDER_G711A] = 0;
        cs.order[ORDER_G711U] = 1;
        cs.dtmf_method = 2;
        cs.rfc2833_pt = 101;
        cs.ptime_g711a = 20;
        cs.ptime_g711u = 30;
        cs.ptime_g729 = 40;
        cs.ptime_g723 = 60;
        cs.ptime_g726_24 = 20;
        cs.ptime_g726_32 = 20;
        cs.opus_pt = 107;
        cs.opus_ptime = 20;
        cs.g722_pt = 9;
        cs.g722_ptime = 20;
        cs.g722_bitrate = 64000;
        cs.pt_g726_24 = 98;
        cs.pt_g726_32 = 99;
        cs.ilbc_pt = 97;
        cs.ilbc_mode = 30;
        return cs;
    }

    // The per-account telephone-event masks, as the stack start builds them.
    static void apply_settings()
    {
        build_caps_sdp(0, accounts[0].srtp_enabled, &codecs[0], sip_stack.caps_sdp[0], sizeof sip_stack.caps_sdp[0],
                       sip_stack.tel_events[0]);
    }

    static void srtp_account(const char *suite1, const char *suite2)
    {
        accounts[0].srtp_enabled = 1;
        snprintf(accounts[0].crypto_suite1, sizeof accounts[0].crypto_suite1, "%s", suite1);
        snprintf(accounts[0].crypto_suite2, sizeof accounts[0].crypto_suite2, "%s", suite2);
    }

    // A call of account 0 (outgoing unless flags say otherwise) advertising port 30000.
    static sip_call *new_call(uint32_t flags = CALL_OUTGOING, uint32_t call_id = 0x2a)
    {
        apply_settings();
        sip_call *c = sip_call_create(&sip_stack.endpoints[0], CALL_NO_MEDIA, 0);
        if (!c)
            return nullptr;
        c->flags = flags;
        c->call_id = call_id;
        c->codecs = codecs[0];
        c->local_rtp_port = 30000;
        c->adv_rtp_port = 30000;
        c->adv_rtcp_port = 30001;
        return c;
    }

    // The msg_set_crypto records that reached "pbx" (their heap copies freed).
    std::vector<srtp_crypto> drain_crypto()
    {
        std::vector<srtp_crypto> out;
        uint8_t buf[ITC_MSG_MAX];
        ssize_t n;
        while (pbx_task.sock >= 0 && (n = recv(pbx_task.sock, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
            itc_set_crypto_msg m;
            memcpy(&m, buf, sizeof m);
            if (m.type == msg_set_crypto && m.crypto) {
                srtp_crypto k;
                memcpy(&k, m.crypto, sizeof k);
                out.push_back(k);
                free(m.crypto);
            }
        }
        return out;
    }

    static std::string log() { return phone_test::readFile(log_path()); }
};

}  // namespace sdp_test

#endif
