// A remote SDP through the codec negotiation, from the functions the stack's messages are
// handed to: an INVITE's offer (test_caps and the offered codecs, then the answer make_sdp
// writes from what both share), a re-INVITE's offer (its directions, then test_caps with the
// hold check), an offer as the stack's offer/answer engine hands it over parsed, or the body
// as that engine reads it in the stack's thread before any handler runs. The SDP is the body
// of a request made by the stack's parser, plain or as a part of a multipart body (SIP-T).
// Input: a byte of choices (bits 0-1 the path, bit 2 multipart, bit 3 SRTP on account 0, bit 4
// a multipart type without its boundary), then the body.
#include <sys/socket.h>

#include <sofia-sip/sdp.h>
#include <sofia-sip/soa.h>
#include <sofia-sip/su_wait.h>

#include "core/itc_msg.h"
#include "core/pbx_itc.h"
#include "sip/sdp/sdp_media.h"
#include "sip/sdp/sdp_negotiate.h"
#include "voip_sip_fuzz_support.h"

namespace {

const char kInviteHead[] =
    "INVITE sip:1001@127.0.0.1 SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 127.0.0.2;branch=z9hG4bK1\r\n"
    "From: <sip:alice@127.0.0.2>;tag=1\r\nTo: <sip:1001@127.0.0.1>\r\n"
    "Call-ID: c1\r\nCSeq: 1 INVITE\r\n";
const char kMultipartType[] = "multipart/mixed;boundary=unique-boundary-1";
const char kNoBoundaryType[] = "multipart/mixed";

itc_task g_pbx = ITC_TASK_INIT("pbx");

// The key records the engine hands the media side, freed as their receiver would. Also the
// engine's pause when the socket is full: an offer with many keys sends more records than
// the socket holds before the input ends.
void drain_crypto(const itc_task * = nullptr)
{
    uint8_t buf[ITC_MSG_MAX];
    ssize_t n;
    while ((n = recv(g_pbx.sock, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
        itc_set_crypto_msg m;
        memcpy(&m, buf, sizeof m);
        if (m.type == msg_set_crypto)
            free(m.crypto);
    }
}

void offer(sip_t const *sip, int multipart, sip_call *call)
{
    if (test_caps(sip, multipart, call, nullptr) == CAPS_ACCEPTABLE) {
        record_offered_codecs(sip, multipart, call);
        char *tail = nullptr;
        make_sdp(call, 0, 0, 0, 0, &tail);
    }
}

void reoffer(sip_t const *sip, int multipart, sip_call *call)
{
    int not_sendrecv = 0, hold = 0;
    if (test_audio_mode(sip, multipart, call, &not_sendrecv) == 0)
        test_caps(sip, multipart, call, &hold);
}

void engine_offer(sip_t const *sip, sip_call *call)
{
    sdp_parser_t *parser = nullptr;
    if (check_sdp_presence(sip, 0, call, &parser) == 1)
        test_caps_simple(call, sdp_session(parser));
    if (parser)
        sdp_parser_free(parser);
}

su_root_t *g_root;

void stack_offer(sip_t const *sip)
{
    soa_session_t *soa = soa_create("default", g_root, nullptr);
    if (!soa)
        abort();
    if (sip->sip_payload)
        soa_set_remote_sdp(soa, nullptr, sip->sip_payload->pl_data, (issize_t)sip->sip_payload->pl_len);
    soa_destroy(soa);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    voip_fuzz::start_engine();
    if (itc_task_init(&g_pbx) != 0)
        abort();
    itc_set_send_pause(drain_crypto);
    g_root = su_root_create(nullptr);
    if (!g_root)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t choices = data[0];
    const int multipart = (choices >> 2) & 1;
    accounts[0].srtp_enabled = (choices >> 3) & 1;
    const char *type = !multipart ? "application/sdp" : (choices & 16) ? kNoBoundaryType : kMultipartType;
    voip_fuzz::Request request(kInviteHead, type,
                               std::string(reinterpret_cast<const char *>(data + 1), size - 1));
    sip_t const *sip = request.sip();
    if (!sip)
        return 0;
    {
        voip_fuzz::Call call(0);
        sip_call *c = call.get();
        c->codecs = codecs[0];
        c->local_rtp_port = c->adv_rtp_port = 30000;
        c->adv_rtcp_port = 30001;
        switch (choices & 3) {
        case 0: offer(sip, multipart, c); break;
        case 1: reoffer(sip, multipart, c); break;
        case 2: engine_offer(sip, c); break;
        default: stack_offer(sip); break;
        }
    }
    drain_crypto();
    return 0;
}
