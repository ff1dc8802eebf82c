/* Offer/answer negotiation: the codecs and options a remote offer shares with the account. */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <sofia-sip/msg_mime.h>

#include "sip/pbx_sip.h"
#include "sip/sdp/sdp_negotiate.h"

// Reads the SDP of SIP messages and matches a remote offer with what the account can do. test_caps
// rebuilds the codec set and returns a verdict without touching streams; test_caps_simple then
// adds to that set, opens proposed channels, takes crypto lines and decides between audio and
// image. Functions that start from a message get their SDP through check_sdp_presence and must
// free the parser it hands out, which owns the session they walk. The last three work on the
// agreed codecs in call->media: they set marks, clear marks and print what is still marked.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

#define G723_FMTP_MAX 255

// Returns 1 with a parser that the caller must free, -1 when there is no SDP or an argument is
// missing, and -2 when a body is there but cannot be used. After -1 or -2 *parser is NULL, if
// parser itself was given.
int check_sdp_presence(sip_t const *sip, int multipart, struct sip_call *call, sdp_parser_t **parser)
{
    if (parser)
        *parser = NULL;
    if (!sip || !call || !parser)
        return -1;
    const char *body = NULL;
    size_t len = 0;
    sip_payload_t *copy = NULL;
    if (!multipart) {
        if (sip->sip_content_type && sip->sip_content_type->c_type &&
            strcasecmp(sip->sip_content_type->c_type, "application/sdp") == 0 && sip->sip_payload) {
            body = sip->sip_payload->pl_data;
            len = sip->sip_payload->pl_len;
        }
    } else if (sip->sip_payload) {
        /* The multipart parser writes into the body it splits: it splits a copy, so that the
         * message reads the same the next time (a re-INVITE's offer is read more than once). */
        copy = sip_payload_dup(call->home, sip->sip_payload);
        // A failed copy gives no parts and so ends as -1, like a message without SDP.
        msg_multipart_t *mp = copy ? msg_multipart_parse(call->home, sip->sip_content_type, copy) : NULL;
        // The first application/sdp part with a payload wins; later ones are not looked at.
        for (msg_multipart_t *p = mp; p && !body; p = p->mp_next)
            if (p->mp_content_type && p->mp_content_type->c_type &&
                strcmp(p->mp_content_type->c_type, "application/sdp") == 0 && p->mp_payload) {
                body = p->mp_payload->pl_data;
                len = p->mp_payload->pl_len;
            }
        /* The parts' texts point into the copy, which goes once the SDP is parsed. */
        msg_multipart_t *p = mp;
        // Only the part headers are freed here. body still points into the copy, which has to live
        // until sdp_parse is done; next is read before its owner goes.
        while (p) {
            msg_multipart_t *next = p->mp_next;
            su_free(call->home, p);
            p = next;
        }
    }
    if (!body || len == 0) {
        su_free(call->home, copy);
        LOG_W("No SDP description!!!\n");
        return -1;
    }
    /* SDP is text: the stack's parser never ends on a description with a NUL byte in it. */
    if (memchr(body, 0, len)) {
        su_free(call->home, copy);
        LOG_W("SDP description holds a NUL byte\n");
        return -2;
    }
    sdp_parser_t *sp = sdp_parse(call->home, body, (issize_t)len, 0);
    // sdp_parse works on its own copy of the text, so the source can go before the session is
    // read.
    su_free(call->home, copy);
    if (!sdp_session(sp)) {
        // The error text belongs to the parser, so it is logged before the parser is freed.
        LOG_W("%s\n", sdp_parsing_error(sp) ? sdp_parsing_error(sp) : "SDP does not parse");
        sdp_parser_free(sp);
        return -2;
    }
    *parser = sp;
    return 1;
}

// Neighbouring lines of the same type are stored once: audio, audio, image becomes audio, image.
// At most five entries are kept, and the zeroed rest marks the end for image_position in the SDP
// builder.
static void rebuild_media_list(struct sip_call *call, const sdp_session_t *s)
{
    memset(call->media_list, 0, sizeof call->media_list);
    int n = 0;
    for (const sdp_media_t *m = s->sdp_media; m && n < 5; m = m->m_next)
        if (n == 0 || call->media_list[n - 1] != (uint32_t)m->m_type)
            call->media_list[n++] = (uint32_t)m->m_type;
}

// Attributes include crypto lines, so the value is logged from the copy written by sdp_mask_keys,
// which has room for 256 bytes.
static void log_attr(const sdp_attribute_t *a)
{
    char safe[256];
    sdp_mask_keys(a->a_value, safe, sizeof safe);
    LOG_D("attr: name: %s value: %s\n", a->a_name ? a->a_name : "", a->a_value ? safe : "(null)");
}

/* The option attributes shared by both parsers: ptime, silenceSupp, ecan and gpmd. */
static void read_option_attr(struct sdp_codecs *c, const sdp_attribute_t *a)
{
    const char *name = a->a_name, *value = a->a_value;
    // An attribute without a value carries no setting, so the one from the codec set stays.
    if (!name || !value)
        return;
    if (strncmp(name, "ptime", 5) == 0) {
        sdp_codecs_set_ptime(c, 1, atoi(value));
    } else if (strncmp(name, "silenceSupp", 11) == 0) {
        // Only the first word counts, in any case: "off - - - -" turns suppression off, and every
        // other word, even a missing one, turns it on.
        char word[16] = "";
        sscanf(value, "%15s", word);
        sdp_codecs_set_ssup(c, 1, strcasecmp(word, "off") != 0);
    } else if (strncmp(name, "ecan", 4) == 0) {
        // "fb on G168" gives direction 3, state 1 and type 2; words that are not known give 0. The
        // widths in the sscanf format keep each word inside its array.
        char dir[8] = "", sw[8] = "", type[8] = "";
        sscanf(value, "%7s %7s %7s", dir, sw, type);
        int d = strcmp(dir, "f") == 0 ? 1 : strcmp(dir, "b") == 0 ? 2 : strcmp(dir, "fb") == 0 ? 3 : 0;
        int t = strcmp(type, "G165") == 0 ? 1 : strcmp(type, "G168") == 0 ? 2 : 0;
        sdp_codecs_set_ecan(c, 1, d, strcmp(sw, "on") == 0, t);
    } else if (strncmp(name, "gpmd", 4) == 0) {
        // "0 vbd=yes" switches voice-band data on for payload type 0. Fifteen characters hold
        // either keyword, and the prefix test ignores what follows it. A value with neither
        // keyword is stored as not present; without a leading number pt stays -1.
        int pt = -1;
        char vbd[16] = "";
        sscanf(value, "%d %15s", &pt, vbd);
        if (strncasecmp(vbd, "vbd=yes", 7) == 0)
            sdp_codecs_g711_item_set_vbd(c, pt, 1, 1);
        else if (strncasecmp(vbd, "vbd=no", 6) == 0)
            sdp_codecs_g711_item_set_vbd(c, pt, 1, 0);
        else
            sdp_codecs_g711_item_set_vbd(c, pt, 0, 0);
    }
}

static int starts_with(const char *s, const char *prefix)
{
    return s && strncasecmp(s, prefix, strlen(prefix)) == 0;
}

static int is(const char *s, const char *name)
{
    return s && strcasecmp(s, name) == 0;
}

/* The G.723 entry of an rtpmap: 0, or -1 for a fmtp too long to read. */
static int add_g723(struct sip_call *call, const sdp_rtpmap_t *rm)
{
    const struct codec_settings *cs = &call->codecs;
    char fmtp[G723_FMTP_MAX + 1] = "";
    if (rm->rm_fmtp) {
        size_t len = strlen(rm->rm_fmtp);
        if (len > G723_FMTP_MAX) {
            LOG_E("allocate more (%d) memory for fmtp parsing", (int)len);
            return -1;
        }
        // strstr minds the case, so the text is lowered first. Running to i == len copies the
        // terminator as well.
        for (size_t i = 0; i <= len; i++)
            fmtp[i] = (char)tolower((unsigned char)rm->rm_fmtp[i]);
    }
    // Each value goes with a mark that tells whether the remote gave it. "bitrate=5.3;annexa=no"
    // yields high 0 and annexa 0, both present; an empty fmtp yields high 1 and the account's
    // silence suppression, both marked as defaults.
    int rate_present = 1, high = 1, annexa_present = 1, annexa;
    if (strstr(fmtp, "bitrate=5.3"))
        high = 0;
    else if (!strstr(fmtp, "bitrate=6.3"))
        rate_present = 0;
    if (strstr(fmtp, "annexa=yes"))
        annexa = 1;
    else if (strstr(fmtp, "annexa=no"))
        annexa = 0;
    else
        annexa_present = 0, annexa = cs->silence_suppression;
    LOG_D("G723: PT %d, bitrate %s, annexa %s", (int)rm->rm_pt, !rate_present ? "default" : high ? "6.3" : "5.3",
          !annexa_present ? "default" : annexa ? "yes" : "no");
    sdp_codecs_add_g723_item(call, &call->codec_set, (int)rm->rm_pt, rate_present, high, annexa_present, annexa);
    return 0;
}

/* One rtpmap of a remote offer: 1 when the account shares it, 0 not, or a test_caps error. */
static int read_rtpmap(struct sip_call *call, const sdp_rtpmap_t *rm)
{
    struct sdp_codecs *c = &call->codec_set;
    const struct codec_settings *cs = &call->codecs;
    const char *name = rm->rm_encoding;
    int pt = (int)rm->rm_pt;
    // An rtpmap without an encoding name cannot be matched and is not an error.
    if (!name)
        return 0;
    // Events are no voice codec, so success still returns 0: an offer with nothing but
    // telephone-event must not pass as shared.
    if (strcmp(name, "telephone-event") == 0)
        return sdp_codecs_set_rfc2833(c, 1, pt, rm->rm_fmtp, sip_call_account(call)) < 0 ? CAPS_TELEPHONE_EVENT : 0;
    if ((cs->modem_transfer == 3 || cs->modem_transfer == 4) && (is(name, "x-nse") || is(name, "nse"))) {
        sdp_codecs_set_nse(c, 1, pt);
        return 0;
    }
    if (is(name, "g723")) {
        // The entry is recorded, yet G.723 never counts as shared. A fmtp that is too long still
        // ends the whole test with its own error.
        if (add_g723(call, rm) < 0)
            return CAPS_G723_FMTP;
        sdp_codecs_note_unsupported(c, ITC_CODEC_G7231);
        return 0;
    }
    if (is(name, "PCMU")) {
        LOG_D("G711U: PT %d", pt);
        // The entry is added even when the account has the codec switched off; only the return
        // value tells whether it is shared. PCMA and both G.726 rates below work the same way.
        sdp_codecs_add_g711u_item(call, c, pt);
        return codec_usable(cs, ITC_CODEC_G711U);
    }
    if (is(name, "PCMA")) {
        LOG_D("G711A: PT %d", pt);
        sdp_codecs_add_g711a_item(call, c, pt);
        return codec_usable(cs, ITC_CODEC_G711A);
    }
    if (is(name, "iLBC")) {
        /* No entry: an iLBC entry would set the answer's packet time to its mode. */
        LOG_D("%s(): ILBC: PT %d, rm_fmtp: %s", "test_caps", pt, rm->rm_fmtp ? rm->rm_fmtp : "NULL");
        sdp_codecs_note_unsupported(c, ITC_CODEC_ILBC);
        return 0;
    }
    if (is(name, "OPUS")) {
        LOG_D("OPUS%s: PT %d", rm->rm_fmtp ? "" : " (no fmtp)", pt);
        return sdp_codecs_add_opus_item(call, c, rm, cs) == 0;
    }
    if (starts_with(name, "g729")) {
        // The prefix covers the Annex A and B names too, and one enabled variant is enough. Only a
        // flag is kept, not the payload type.
        int common = cs->order[ORDER_G729] >= 0 || cs->order[ORDER_G729A] >= 0 || cs->order[ORDER_G729B] >= 0;
        if (common)
            c->g729_present = 1;
        return common;
    }
    if (is(name, "g726-24")) {
        LOG_D("G726-24: PT %d", pt);
        sdp_codecs_add_g726_24_item(call, c, pt);
        return codec_usable(cs, ITC_CODEC_G726_24);
    }
    if (is(name, "g726-32")) {
        LOG_D("G726-32: PT %d", pt);
        sdp_codecs_add_g726_32_item(call, c, pt);
        return codec_usable(cs, ITC_CODEC_G726_32);
    }
    if (is(name, "PCMA-WB") || is(name, "PCMU-WB")) {
        sdp_codecs_note_unsupported(c, is(name, "PCMA-WB") ? ITC_CODEC_PCMA_WB : ITC_CODEC_PCMU_WB);
        return 0;
    }
    if (is(name, "G722")) {
        LOG_D("G722: PT %d", pt);
        // The call returns 0 when added, 1 when the codec is off and -1 when out of memory. The
        // comparison turns both of the latter into "not shared" and so keeps them from ending the
        // test.
        return sdp_codecs_add_g722_item(call, c, rm, cs) == 0;
    }
    return 0;
}

/* Profile of a media line against the account's SRTP setting. An SRTP account takes an
 * RTP/SAVP line only with a crypto line it can use; otherwise the stream carries nothing. */
static int profile_acceptable(const sdp_media_t *m, int account)
{
    int srtp = accounts[account].srtp_enabled;
    const char *proto = m->m_proto_name ? m->m_proto_name : "";
    // The two mismatches are refused in both directions: plain RTP on an SRTP account, and SRTP on
    // an account without it.
    if (srtp && m->m_proto == sdp_proto_rtp) {
        LOG_W("Account %d configured to use %s, but request have %s\n", account, "SRTP", proto);
        return 0;
    }
    if (!srtp && m->m_proto == sdp_proto_srtp) {
        LOG_W("Account %d configured to use %s, but request have %s\n", account, "RTP", proto);
        return 0;
    }
    if (srtp && m->m_proto == sdp_proto_srtp) {
        // One usable crypto line is enough, wherever it stands among the attributes.
        for (const sdp_attribute_t *a = m->m_attributes; a; a = a->a_next)
            if (a->a_name && strcasecmp(a->a_name, "crypto") == 0 && crypto_attr_usable(a->a_value))
                return 1;
        LOG_W("Account %d: %s media without a usable crypto line\n", account, proto);
        return 0;
    }
    // Reached by plain RTP on an account without SRTP and by other protocols such as udptl, which
    // the SRTP setting does not concern.
    return 1;
}

// The offer is acceptable when at least one media line has both a fitting profile and a shared
// codec; a profile from one line and a codec from another do not add up. Codec entries and options
// are collected from every line, also from those whose profile does not fit.
int test_caps(sip_t const *sip, int multipart, struct sip_call *call, int *hold)
{
    sdp_parser_t *parser = NULL;
    int found = check_sdp_presence(sip, multipart, call, &parser);
    // call may be NULL here, as check_sdp_presence answers -1 for that too.
    if (found == -1)
        return call && (call->flags & CALL_MEDIA_STARTED) ? CAPS_NO_SDP_STARTED : CAPS_NO_SDP;
    if (found == -2)
        return CAPS_UNPARSABLE;
    sdp_session_t *s = sdp_session(parser);
    struct sdp_codecs *c = &call->codec_set;
    int account = sip_call_account(call);
    // Unlike the own offer, which passes 1, this starts the set for entries read from the remote
    // SDP. The account's silence suppression goes in next, marked as not present, so that a
    // silenceSupp attribute further down can override it.
    sdp_codecs_init(call, c, 0);
    sdp_codecs_set_ssup(c, 0, call->codecs.silence_suppression);
    rebuild_media_list(call, s);
    if (!s->sdp_media) {
        sdp_codecs_dump(c);
        sdp_parser_free(parser);
        return CAPS_NOT_ACCEPTABLE;
    }
    int result = CAPS_NOT_ACCEPTABLE;
    for (sdp_media_t *m = s->sdp_media; m; m = m->m_next) {
        int acceptable = profile_acceptable(m, account);
        if (hold) {
            *hold = 0;
            // Every audio direction but sendrecv counts as hold. recvonly also leaves a flag on
            // the call, which stays after the parsed SDP is freed.
            if (m->m_type == sdp_media_audio && m->m_mode != sdp_sendrecv) {
                *hold = 1;
                if (m->m_mode == sdp_recvonly) {
                    call->flags |= CALL_REMOTE_RECVONLY_HOLD;
                    LOG_D("re-invate have param \"recvonly\"!");
                }
                m->m_mode = sdp_inactive;
            }
        }
        int common = 0;
        for (const sdp_rtpmap_t *rm = m->m_rtpmaps; rm; rm = rm->rm_next) {
            int r = read_rtpmap(call, rm);
            // A negative code ends the test at once. The codec set then holds just the entries
            // read so far.
            if (r < 0) {
                sdp_parser_free(parser);
                return r;
            }
            common |= r;
        }
        for (const sdp_attribute_t *a = m->m_attributes; a; a = a->a_next) {
            log_attr(a);
            read_option_attr(c, a);
        }
        // Once set, the verdict stays: a later line that does not fit cannot take it back.
        if (acceptable && common)
            result = CAPS_ACCEPTABLE;
    }
    sdp_codecs_dump(c);
    sdp_parser_free(parser);
    return result;
}

static const char *image_sdp_of(struct sip_call *call)
{
    // With T.38 off the body still has an image line, but port 0 refuses the stream.
    if (call->codecs.t38_enabled)
        return su_sprintf(call->home, "s=Session SDP\nm=image %u udptl t38%s", (unsigned)call->adv_rtp_port,
                          call->t38_tail ? call->t38_tail : "");
    return su_strdup(call->home, "s=Session SDP\nm=image 0 udptl t38");
}

static void replace_image_sdp(struct sip_call *call, const char *sdp)
{
    // A failed allocation arrives as NULL and leaves the old text in place. Otherwise the call
    // takes over sdp, which must be on its home, because the next replacement frees it there.
    if (!sdp)
        return;
    // Compared before the old text is freed: if the image body is the one in force, current_sdp
    // has to move to the new text and not keep a dead pointer.
    int current = call->current_sdp == call->image_sdp;
    su_free(call->home, call->image_sdp);
    call->image_sdp = (char *)sdp;
    if (current)
        call->current_sdp = call->image_sdp;
}

/* 1 when an rtpmap names a codec the account enables. */
static int enabled_by_account(const char *name, const struct codec_settings *cs)
{
    if (!name)
        return 0;
    if (is(name, "PCMU"))
        return codec_usable(cs, ITC_CODEC_G711U);
    if (is(name, "PCMA"))
        return codec_usable(cs, ITC_CODEC_G711A);
    if (starts_with(name, "g729"))
        return cs->order[ORDER_G729] >= 0 || cs->order[ORDER_G729A] >= 0 || cs->order[ORDER_G729B] >= 0;
    if (starts_with(name, "g726"))
        return codec_usable(cs, ITC_CODEC_G726_24) || codec_usable(cs, ITC_CODEC_G726_32);
    if (is(name, "G722"))
        return codec_usable(cs, ITC_CODEC_G722);
    if (is(name, "OPUS"))
        return codec_usable(cs, ITC_CODEC_OPUS);
    return 0; /* g723, iLBC, PCMA-WB, PCMU-WB: no media engine */
}

// Takes an offer that is already parsed and prepares the call to answer it: each active line gets
// a proposed channel with the remote address, and audio or image is selected. The codec set is
// extended and not rebuilt, so test_caps has to fill it first.
void test_caps_simple(struct sip_call *call, const sdp_session_t *remote)
{
    if (!call || !remote)
        return;
    int account = sip_call_account(call);
    struct sdp_codecs *c = &call->codec_set;
    sdp_codecs_set_ssup(c, 0, call->codecs.silence_suppression);
    memset(call->media_list, 0, sizeof call->media_list);
    call->image_selected = call->audio_usable = 0;
    // The old media record, crypto tag and suite go, so that nothing agreed earlier passes for a
    // result of this offer. crypto_attr_parse is handed the new crypto lines below.
    memset(&call->media, 0, sizeof call->media);
    call->srtp.tag = 0;
    call->srtp.suite = SRTP_NONE;
    call->offerer = 0;
    rebuild_media_list(call, remote);
    int index = 0;
    for (const sdp_media_t *m = remote->sdp_media; m; m = m->m_next, index++) {
        const char *type = m->m_type == sdp_media_audio ? "audio" : m->m_type == sdp_media_image ? "image" : "media";
        struct media_stream *s = media_stream_at(call, index);
        if (!s) {
            LOG_E("can't create %s media stream", type);
            return;
        }
        for (const sdp_rtpmap_t *rm = m->m_rtpmaps; rm; rm = rm->rm_next)
            if (rm->rm_encoding && strcmp(rm->rm_encoding, "telephone-event") == 0) {
                // Only the first telephone-event of a media line is used.
                sdp_codecs_set_rfc2833(c, 1, (int)rm->rm_pt, rm->rm_fmtp, account);
                break;
            }
        for (const sdp_attribute_t *a = m->m_attributes; a; a = a->a_next) {
            log_attr(a);
            read_option_attr(c, a);
            if (a->a_name && strncmp(a->a_name, "crypto", 6) == 0 && accounts[account].srtp_enabled)
                crypto_attr_parse(a->a_value, call);
        }
        // The attributes were read above, so options of a refused line still reach the codec set;
        // only its channel is left out. The stream exists already, which keeps positions in step
        // with the offer.
        if (m->m_rejected || m->m_port == 0) {
            LOG_D("media stream %d has rejected %s in received offer", s->id, type);
            continue;
        }
        if (m->m_mode == sdp_inactive) {
            LOG_D("media stream %d has no active %s in received offer", s->id, type);
            continue;
        }
        struct media_channel *ch = media_channel_new(call, s, m->m_type);
        if (!ch) {
            LOG_E("can't create %s channel of media stream %d!", type, s->id);
            return;
        }
        // The media's own connection line goes before the session's; "" stands for no address.
        const char *address = m->m_connections && m->m_connections->c_address ? m->m_connections->c_address
                              : remote->sdp_connection && remote->sdp_connection->c_address
                                  ? remote->sdp_connection->c_address
                                  : "";
        ch->remote_address = su_strdup(call->home, address);
        ch->remote_port = m->m_port;
        LOG_D("creating proposed %s channel, remote RTP %s:%lu", type, ch->remote_address, ch->remote_port);
        // Renewed for each active line, so the image body shows the present advertised port even
        // when audio is chosen.
        replace_image_sdp(call, image_sdp_of(call));
        // The first line that works wins. Usable audio followed by image keeps audio; image first
        // selects T.38 and the audio branch is then skipped; audio without an enabled codec leaves
        // the way open for a later image line.
        if (m->m_type == sdp_media_image && call->codecs.t38_enabled) {
            if (call->audio_usable) {
                LOG_D("ignore image media - we can work with previous audio media");
                call->image_selected = 0;
            } else {
                replace_image_sdp(call, su_sprintf(call->home, "s=Session SDP\nm=image %u udptl t38%s",
                                                   (unsigned)call->adv_rtp_port, sip_stack.t38_tail ? sip_stack.t38_tail : ""));
                LOG_D("select image media(image sdp: %s)", call->image_sdp);
                call->current_sdp = call->image_sdp;
                call->image_selected = 1;
            }
        } else if (m->m_type == sdp_media_audio && !call->image_selected) {
            LOG_D("select audio media");
            // Takes the image body out of force. While current_sdp points to it, make_sdp returns
            // 1 and makes no audio SDP.
            call->current_sdp = call->audio_sdp;
            int usable = 0;
            for (const sdp_rtpmap_t *rm = m->m_rtpmaps; rm; rm = rm->rm_next) {
                LOG_D("rtpmap %d: %s", (int)rm->rm_pt, rm->rm_encoding ? rm->rm_encoding : "");
                usable |= enabled_by_account(rm->rm_encoding, get_codec_settings(account));
            }
            call->audio_usable = usable;
            if (usable)
                call->image_selected = 0;
        }
    }
}

static int offered_codec_code(const sdp_rtpmap_t *rm)
{
    // These payload types are fixed by the RTP audio profile, so the number decides and the name
    // is not looked at. Other types are told apart by name, and 0 means not recognised.
    switch (rm->rm_pt) {
    case 0: return 1;
    case 8: return 2;
    case 18: return 3;
    case 4: return 6;
    case 9: return 13;
    }
    const char *n = rm->rm_encoding ? rm->rm_encoding : "";
    if (strncasecmp(n, "g726-32", 7) == 0)
        return 8;
    if (strncasecmp(n, "g726-24", 7) == 0)
        return 9;
    if (strncasecmp(n, "PCMA-WB", 7) == 0)
        return 11;
    if (strncasecmp(n, "PCMU-WB", 7) == 0)
        return 10;
    if (strncasecmp(n, "iLBC", 4) == 0)
        return 14;
    return 0;
}

void record_offered_codecs(sip_t const *sip, int multipart, struct sip_call *call)
{
    if (!call)
        return;
    // Cleared before parsing, so a message without readable SDP leaves an empty list and not that
    // of an earlier offer.
    memset(call->offered_codecs, 0, sizeof call->offered_codecs);
    call->offered_count = 0;
    sdp_parser_t *parser = NULL;
    if (check_sdp_presence(sip, multipart, call, &parser) != 1)
        return;
    const sdp_media_t *m = sdp_session(parser)->sdp_media;
    // Reads the first media line only and keeps five entries at most. Unknown ones take a slot as
    // 0: payload types 0, 8 and a telephone-event on 101 are stored as 1, 2, 0 with a count of 3.
    for (const sdp_rtpmap_t *rm = m ? m->m_rtpmaps : NULL; rm && call->offered_count < 5; rm = rm->rm_next)
        call->offered_codecs[call->offered_count++] = (uint8_t)offered_codec_code(rm);
    sdp_parser_free(parser);
}

// Looks at every media line, whatever its type. A single sendonly line sets both direction_marks
// and *not_sendrecv to 1; a single inactive line leaves direction_marks at 0. On -1 *not_sendrecv
// is not written.
int test_audio_mode(sip_t const *sip, int multipart, struct sip_call *call, int *not_sendrecv)
{
    if (!sip || !call || !not_sendrecv) {
        LOG_E("%s() sip %p, call %p", "test_audio_mode", (const void *)sip, (void *)call);
        return -1;
    }
    sdp_parser_t *parser = NULL;
    if (check_sdp_presence(sip, multipart, call, &parser) != 1)
        return -1;
    sdp_session_t *s = sdp_session(parser);
    // Also renews the list from which make_sdp later learns where the image line stood.
    rebuild_media_list(call, s);
    call->direction_marks = 0;
    *not_sendrecv = 0;
    for (const sdp_media_t *m = s->sdp_media; m; m = m->m_next) {
        LOG_D("Audio media, mode = %d\n", (int)m->m_mode);
        if (m->m_mode != sdp_inactive)
            call->direction_marks = 1;
        if (m->m_mode != sdp_sendrecv)
            *not_sendrecv = 1;
    }
    sdp_parser_free(parser);
    return 0;
}

// marks runs parallel to call->media.codecs. This only sets marks and never clears one, so the
// caller prepares the array and may call it once for each candidate.
void set_supported_codecs_params(struct sip_call *call, const struct media_codec_entry *cand, int marks[7])
{
    if (!call || !cand || !marks)
        return;
    for (uint32_t i = 0; i < call->media.count && i < MEDIA_MAX_CODECS; i++) {
        const struct media_codec_entry *e = &call->media.codecs[i];
        // The same codec under another payload type is no match.
        if (e->codec != cand->codec || e->pt != cand->pt)
            continue;
        switch (e->codec) {
        case 1: case 2: case 3: case 4: case 5: case 6: case 8: case 9: case 11: case 12: case 19: case 20:
            marks[i] = 1;
            break;
        // This code needs the same rate and silence suppression as well. Codes in neither case
        // group stay unmarked.
        case 7:
            if (e->high_rate == cand->high_rate && e->ssup == cand->ssup)
                marks[i] = 1;
            break;
        }
    }
}

// The counterpart that only clears marks, so it belongs after the marking step. Each check counts
// only when its flag is set.
void set_unsupported_codecs_params(struct sip_call *call, const struct media_codec_entry *cand, int marks[7],
                                   int check_ssup, int check_ecan, int check_vbd)
{
    if (!call || !cand || !marks)
        return;
    for (uint32_t i = 0; i < call->media.count && i < MEDIA_MAX_CODECS; i++) {
        const struct media_codec_entry *e = &call->media.codecs[i];
        // Candidate codec 0 stands for every codec: with check_ssup set and ssup 1 it clears the
        // mark of each entry whose ssup is 0.
        if (cand->codec && e->codec != cand->codec)
            continue;
        if (check_ssup && e->ssup != cand->ssup)
            marks[i] = 0;
        if (check_ecan && e->ecan != cand->ecan)
            marks[i] = 0;
        // vbd is compared only for codes 1 and 2, and only when the payload type matches too.
        if (check_vbd && (e->codec == 1 || e->codec == 2) && e->pt == cand->pt && e->vbd != cand->vbd)
            marks[i] = 0;
    }
}

// Returns 1 when at least one marked payload type was written, else 0. With port 4000, payload
// types 0 and 8 and only the first marked, the media line reads "m=audio 4000 RTP/AVP 0".
int supported_codecs_create_sdp(struct sip_call *call, const int marks[7], char *buf, size_t len)
{
    if (!call || !marks || !buf || len == 0) {
        LOG_E("%s() call %p, supported %p, sdps %p, len %d", "supported_codecs_create_sdp", (void *)call,
              (const void *)marks, (void *)buf, (int)len);
        return 0;
    }
    int n = snprintf(buf, len, "s=Session SDP\nm=audio %d RTP/AVP", (int)call->media.remote_port);
    int any = 0;
    // snprintf returns the length the full text would need, so after a cut n is at least len. The
    // test then stops further writes; without it len - n would wrap round to a huge size.
    for (uint32_t i = 0; i < call->media.count && i < MEDIA_MAX_CODECS; i++)
        if (marks[i] && n > 0 && (size_t)n < len) {
            n += snprintf(buf + n, len - (size_t)n, " %d", call->media.codecs[i].pt);
            any = 1;
        }
    // A media line without payload types is not valid SDP, so the caller gets an empty string.
    if (!any)
        buf[0] = '\0';
    return any;
}
