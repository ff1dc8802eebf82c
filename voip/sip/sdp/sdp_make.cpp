/* The SDP body the phone sends: the audio SDP of a call's offer or answer, and the
 * capability SDP of an OPTIONS answer. */
#include <openssl/crypto.h>
#include <stdio.h>
#include <string.h>

#include "sip/pbx_sip.h"

// Builds the SDP text in layers: the codec set gives a tail of payload numbers and attributes, and
// make_sdp puts the session and media lines around it and the crypto lines behind it. The result
// replaces the call's audio body and becomes its current one. SRTP keys are drawn before the codec
// set is touched, and their buffers are wiped once the crypto lines are made. An OPTIONS answer
// takes the same path on a temporary call.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

/* Where the last remote SDP had an image line: 0 none, 1 before audio, 2 after audio. */
static int image_position(const struct sip_call *call)
{
    // The first zero ends the list. Audio then image gives audio 0 and image 1, so the result is
    // 2; an image line with no audio at all counts as 1.
    int audio = -1, image = -1;
    for (int i = 0; i < 5 && call->media_list[i]; i++) {
        if (call->media_list[i] == sdp_media_audio && audio < 0)
            audio = i;
        if (call->media_list[i] == sdp_media_image && image < 0)
            image = i;
    }
    if (image < 0)
        return 0;
    return audio >= 0 && audio < image ? 2 : 1;
}

// Payload numbers and attributes grow as two texts, because all numbers must stand on the m= line
// before the first attribute; they are joined only at the end.
static char *make_tail(struct sip_call *call, int ptime_present, int hold_mode)
{
    su_home_t *home = call->home;
    struct sdp_codecs *c = &call->codec_set;
    struct sdp_tail t = {su_strdup(home, ""), su_strdup(home, "")};
    if (t.formats && t.attrs)
        sdp_codecs_codec_lines(home, c, &call->codecs, &t);
    // Standing after the codec step, this catches a failed su_strdup as well as a text that is
    // NULL after that step. su_free accepts NULL, so both can be released blindly.
    if (!t.formats || !t.attrs) {
        LOG_E("%s() p <%s>, a <%s>", "make_sdp", t.formats ? t.formats : "null", t.attrs ? t.attrs : "null");
        su_free(home, t.formats);
        su_free(home, t.attrs);
        return NULL;
    }
    sdp_codecs_rfc2833_add_to_media_attrs(home, c, &t);
    sdp_codecs_nse_add_to_media_attrs(home, c, &t);
    if (ptime_present)
        sdp_codecs_ptime_add_to_attrs(home, c, &call->codecs, &t);
    sdp_codecs_ecan_add_to_attrs(home, c, &t);
    sdp_codecs_ssup_add_to_attrs(home, c, &t);
    if (hold_mode == 1 || hold_mode == 2)
        sdp_codecs_set_hold_attrs(home, &t);
    char *tail = su_sprintf(home, "%s%s", t.formats, t.attrs);
    su_free(home, t.formats);
    su_free(home, t.attrs);
    return tail;
}

static void log_sdp(const char *sdp)
{
    // The body can hold crypto lines with keys, so the log gets the copy written by sdp_mask_keys.
    char safe[4096];
    sdp_mask_keys(sdp, safe, sizeof safe);
    LOG_D("%s: SDP: %s\n", "make_sdp", safe);
}

int make_sdp(struct sip_call *call, int offer, int ptime_present, int ptime, int hold_mode, char **tail_out)
{
    if (!call) {
        LOG_W("%s: no call\n", "make_sdp");
        return -1;
    }
    // The first test matters: with both pointers NULL the comparison alone would take a new call
    // for one with an image body.
    if (call->image_sdp && call->current_sdp == call->image_sdp) {
        LOG_D("%s: respond sdp is image\n", "make_sdp");
        return 1;
    }
    if (call->image_selected) {
        LOG_D("%s: t38 active\n", "make_sdp");
        return 1;
    }
    int account = sip_call_account(call);
    int srtp = accounts[account].srtp_enabled;
    char key_a[41] = "", key_b[41] = "";
    /* Keys first: a failing random source must leave the call as it was. */
    if (srtp && srtp_make_keys(key_a, key_b) < 0) {
        LOG_E("%s: call %08x: no SRTP keys, no SDP made\n", "make_sdp", call->call_id);
        return -1;
    }
    struct sdp_codecs *c = &call->codec_set;
    // An offer rebuilds the codec set from scratch. An answer keeps the entries negotiation left
    // there and changes only the packet time, which is stored even when ptime_present is 0 and no
    // line is printed for it.
    if (offer) {
        sdp_codecs_init(call, c, 1);
        if (ptime_present)
            sdp_codecs_set_ptime(c, 1, ptime);
    } else {
        sdp_codecs_set_ptime(c, 1, ptime);
    }
    sdp_codecs_dump(c);
    char *tail = make_tail(call, ptime_present, hold_mode);
    if (!tail) {
        OPENSSL_cleanse(key_a, sizeof key_a);
        OPENSSL_cleanse(key_b, sizeof key_b);
        return -1;
    }
    LOG_D("%s: sdp_tail: %s\n", "make_sdp", tail);

    int image = image_position(call);
    const struct sip_profile *profile = get_profile(call->profile);
    char rtcp[32] = "";
    // RTCP on the port after RTP is the convention and needs no line: 4000 with 4001 prints
    // nothing, 4000 with 4010 prints "a=rtcp:4010".
    if (profiles[account].stun_enabled && call->codecs.rtcp_enabled && call->adv_rtcp_port != call->adv_rtp_port + 1)
        snprintf(rtcp, sizeof rtcp, "\na=rtcp:%u\n", (unsigned)call->adv_rtcp_port);
    char *crypto = srtp ? srtp_crypto_lines(call->home, call, offer, key_a, key_b) : su_strdup(call->home, "");
    OPENSSL_cleanse(key_a, sizeof key_a);
    OPENSSL_cleanse(key_b, sizeof key_b);
    const char *proto = srtp ? "RTP/SAVP" : "RTP/AVP";
    unsigned port = (unsigned)call->adv_rtp_port;
    char *sdp;
    // Port 0 refuses the image stream but keeps its place, since offer and answer lines are paired
    // by position. ReduceInactiveMedia drops an image line that follows audio.
    if (!crypto)
        sdp = NULL;
    else if (image == 1)
        sdp = su_sprintf(call->home, "s=Session SDP\nm=image 0 udptl t38\nm=audio %u %s%s\n%s", port, proto, tail,
                         crypto);
    else if (image == 2 && !profile->ReduceInactiveMedia)
        /* The keys belong to the audio line, so they stand before the image line. */
        sdp = su_sprintf(call->home, "s=Session SDP\nm=audio %u %s%s\n%sm=image 0 udptl t38\n", port, proto, tail,
                         crypto);
    else
        sdp = su_sprintf(call->home, "s=Session SDP\nm=audio %u %s%s%s\n%s", port, proto, tail, rtcp, crypto);
    // Without SRTP the text is empty, so both the wipe and srtp_send_crypto are skipped.
    if (crypto && crypto[0]) {
        OPENSSL_cleanse(crypto, strlen(crypto));
        srtp_send_crypto(call);
    }
    su_free(call->home, crypto);
    // The previous audio body is still in place here, so a failed build does not leave the call
    // without one.
    if (!sdp) {
        su_free(call->home, tail);
        return -1;
    }
    // The old body may hold keys, so it is wiped before it is freed. current_sdp can point to the
    // same text, hence both pointers are set right after.
    if (call->audio_sdp) {
        OPENSSL_cleanse(call->audio_sdp, strlen(call->audio_sdp));
        su_free(call->home, call->audio_sdp);
    }
    call->audio_sdp = sdp;
    call->current_sdp = sdp;
    log_sdp(sdp);
    // This is the only write to *tail_out: after 1 or -1 the caller's variable still has its old
    // value.
    if (tail_out)
        *tail_out = tail;
    else
        su_free(call->home, tail);
    return 0;
}

char *options_sdp(su_home_t *home, int account)
{
    if (account < 0 || account >= SIP_ACCOUNTS)
        account = 0;
    struct sip_endpoint *ep = &sip_stack.endpoints[account];
    struct sip_call *tmp = sip_call_create(ep, CALL_NO_MEDIA | CALL_OUTGOING, ep->profile);
    if (!tmp) {
        LOG_E("%s: endpoint %d: can't create call!\n", "options_sdp", account);
        return NULL;
    }
    tmp->image_sdp = su_strdup(tmp->home, "");
    // The text lives on the temporary call's home, so it is copied to the caller's home before
    // that call is destroyed.
    char *sdp = make_sdp(tmp, 1, 0, 0, 0, NULL) == 0 ? su_strdup(home, tmp->audio_sdp) : NULL;
    self_call_destroy(tmp);
    return sdp;
}
