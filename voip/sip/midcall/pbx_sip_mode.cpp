/* Media-mode switch: the re-INVITE that moves a call to T.38 fax, to modem or to voice with a
 * given codec. */
#include <stdio.h>
#include <string.h>

#include <sofia-sip/url.h>

#include "sip/pbx_sip.h"
#include "sip/sdp/sdp_srtp.h"

#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

// The kind arrives as a plain number in the mode message, so these values have to agree with what
// its sender uses.
enum session_kind { SESSION_VOICE = 0, SESSION_FAX = 1, SESSION_MODEM = 2 };

static const char *session_name(int kind)
{
    switch (kind) {
    case SESSION_VOICE: return "voice";
    case SESSION_FAX: return "fax";
    case SESSION_MODEM: return "modem";
    default: return "unknown";
    }
}

// Runs make_sdp() just for the format list it hands out through tail. The call's own SDP texts and
// image mark are set aside before and put back after, so the call looks the same to the caller.
// The result may be NULL; otherwise the caller frees it to the call's home.
char *mode_audio_formats(struct sip_call *call)
{
    char *current = call->current_sdp, *audio = call->audio_sdp;
    int image_selected = call->image_selected;
    call->current_sdp = NULL;
    // With the pointer cleared, a non-null audio_sdp after make_sdp() is the new text and can be
    // freed without touching the call's own.
    call->audio_sdp = NULL;
    call->image_selected = 0;
    char *tail = NULL;
    make_sdp(call, 1, 0, 0, 0, &tail);
    // The SDP made on the way is not the call's: the set-aside texts come back.
    if (call->audio_sdp)
        su_free(call->home, call->audio_sdp);
    call->current_sdp = current;
    call->audio_sdp = audio;
    call->image_selected = image_selected;
    // Keeps the rest of the m= line and drops the attribute lines: a tail " 8 0" followed by CR LF
    // and "a=ptime:20" becomes " 8 0".
    if (tail)
        tail[strcspn(tail, "\r\n")] = '\0';
    return tail;
}

static void log_list(const char *title, const uint32_t list[5])
{
    LOG_I("%s %d %d %d %d %d", title, (int)list[0], (int)list[1], (int)list[2], (int)list[3], (int)list[4]);
}

/* The G.711 text of a mode with the silence suppression, echo canceller and VBD marks of its
 * session kind. */
static void g711_settings(struct sip_call *call, int mode, int session, struct sdp_tail *t)
{
    struct sdp_codecs *c = &call->codec_set;
    su_home_t *home = call->home;
    if (session == SESSION_FAX) {
        // The fallback does not arm another one: a peer refusing it too gets no re-INVITE loop.
        sdp_codecs_set_ssup(c, 1, 1);
        sdp_codecs_set_ecan(c, 1, 0, 1, 0);
        // The two marks are independent. Each adds its own G.711 variant with the VBD mark,
        // payload type 8 for A-law and 0 for u-law; with both set, A-law is added first.
        if (call->some_path_disabled) {
            sdp_codecs_g711_item_set_vbd(c, 8, 1, 1);
            sdp_codecs_g711a_add_to_media_attrs(home, c, t);
        }
        if (call->pass_through_wanted) {
            sdp_codecs_g711_item_set_vbd(c, 0, 1, 1);
            sdp_codecs_g711u_add_to_media_attrs(home, c, t);
        }
        // Without fax transport marks the mode's own codec carries the fax.
        if (call->some_path_disabled || call->pass_through_wanted)
            return;
    } else if (session == SESSION_VOICE) {
        // A voice session takes both settings from the call's configured codecs, which undoes what
        // an earlier fax or modem session set.
        sdp_codecs_set_ssup(c, 1, call->codecs.silence_suppression);
        sdp_codecs_set_ecan(c, 1, 0, call->codecs.echo_canceller, 0);
    } else {
        // One threshold drives both settings: modem_transfer 1 passes 0 to each, 2 passes 1.
        int on = call->codecs.modem_transfer >= 2;
        sdp_codecs_set_ssup(c, 1, on);
        sdp_codecs_set_ecan(c, 1, 0, on, 0);
    }
    // 8 and 0 are the static RTP payload types of PCMA and PCMU. The caller's switch lets just the
    // two G.711 modes in here, so "not A-law" means u-law.
    int pt = mode == ITC_CODEC_G711A ? 8 : 0;
    if (session == SESSION_MODEM)
        sdp_codecs_g711_item_set_vbd(c, pt, 1, 1);
    if (mode == ITC_CODEC_G711A)
        sdp_codecs_g711a_add_to_media_attrs(home, c, t);
    else
        sdp_codecs_g711u_add_to_media_attrs(home, c, t);
}

/* The audio text of a voice or modem mode; -1 for a mode without one. */
static int mode_audio_text(struct sip_call *call, int mode, int session, struct sdp_tail *t)
{
    struct sdp_codecs *c = &call->codec_set;
    su_home_t *home = call->home;
    // The codec's own text goes in first and the shared attributes follow after the switch. An
    // unknown mode returns before those, leaving t as the caller made it, and the caller frees it.
    switch (mode) {
    case ITC_CODEC_G711A:
    case ITC_CODEC_G711U: g711_settings(call, mode, session, t); break;
    case ITC_CODEC_G729A: sdp_codecs_g729a_add_to_media_attrs(home, t); break;
    case ITC_CODEC_G729B: sdp_codecs_g729b_add_to_media_attrs(home, t); break;
    case ITC_CODEC_G729: sdp_codecs_g729_add_to_media_attrs(home, t); break;
    case ITC_CODEC_G7231:
        // 4 is the static RTP payload type of G.723; the item has to be set before the text is
        // built from it in the call after next.
        sdp_codecs_g7231_item_set_ssup(c, 4, 1, call->codecs.silence_suppression);
        sdp_codecs_g7231_item_set_highrate(c, 4, 1, 0);
        sdp_codecs_g7231_add_to_media_attrs(home, c, t);
        break;
    case ITC_CODEC_G726_24: sdp_codecs_g726_24_add_to_media_attrs(home, c, t); break;
    case ITC_CODEC_G726_32: sdp_codecs_g726_32_add_to_media_attrs(home, c, t); break;
    case ITC_CODEC_PCMA_WB: sdp_codecs_g711a_wb_add_to_media_attrs(home, c, t); break;
    case ITC_CODEC_PCMU_WB: sdp_codecs_g711u_wb_add_to_media_attrs(home, c, t); break;
    case ITC_CODEC_OPUS: sdp_codecs_opus_add_to_media_attrs(home, c, t); break;
    case ITC_CODEC_ILBC: sdp_codecs_ilbc_add_to_media_attrs(home, c, t); break;
    case 20:
    case 21:
    case 22:
    case 23: sdp_codecs_g722_add_to_media_attrs(home, c, t); break;
    default: return -1;
    }
    sdp_codecs_rfc2833_add_to_media_attrs(home, c, t);
    sdp_codecs_ptime_add_to_attrs(home, c, &call->codecs, t);
    sdp_codecs_ssup_add_to_attrs(home, c, t);
    sdp_codecs_ecan_add_to_attrs(home, c, t);
    return 0;
}

/* The T.38 body: the image line active on the advertised port, audio lines disabled. */
static int t38_body(struct sip_call *call, char **body)
{
    // Set just when it is zero, so another non-zero value already there survives.
    if (!call->fax_switch_pending)
        call->fax_switch_pending = 1;
    LOG_I("Get audio tail for SDP\n");
    char *formats = mode_audio_formats(call);
    // The m= lines follow the order of media_list. SDP offer/answer matches streams by position,
    // so a line may be disabled but not moved or left out.
    for (int i = 0; i < 5; i++) {
        if (call->media_list[i] == sdp_media_audio) {
            LOG_I("Put disabled audio media: %s\n", formats ? formats : "");
            // Port 0 is how SDP turns a stream off. The line still needs a format list, which is
            // why the audio formats are fetched at all.
            sdp_append(call->home, body, "m=audio 0 RTP/AVP%s\n", formats ? formats : "");
        } else if (call->media_list[i] == sdp_media_image) {
            LOG_I("Put active image media: %s\n", call->t38_tail ? call->t38_tail : "");
            sdp_append(call->home, body, "m=image %u udptl t38%s\n", (unsigned)call->adv_rtp_port,
                       call->t38_tail ? call->t38_tail : "");
        }
    }
    su_free(call->home, formats);
    su_free(call->home, call->image_sdp);
    // A copy of its own, because body itself becomes mode_sdp in self_on_mode(), and the two texts
    // are freed at different times.
    call->image_sdp = su_strdup(call->home, *body);
    // Undoes what self_on_mode() set for a fax or modem kind: the mark stays for sessions carried
    // on an audio line, not for T.38.
    call->mfpt = 0;
    return 0;
}

// Counterpart of t38_body(): the image line gets port 0 and the audio line is live. An unsupported
// mode gives -1 with the unfinished body left to the caller to free.
static int voice_body(struct sip_call *call, int mode, int session, char **body)
{
    for (int i = 0; i < 5; i++) {
        uint32_t kind = call->media_list[i];
        if (kind == sdp_media_image) {
            LOG_I("Put disabled image media\n");
            sdp_append(call->home, body, "m=image 0 udptl t38\n");
        } else if (kind == sdp_media_audio) {
            // Both texts start as empty strings from the call's home, to be extended by the codec
            // functions and freed here on either way out.
            struct sdp_tail t = {su_strdup(call->home, ""), su_strdup(call->home, "")};
            if (mode_audio_text(call, mode, session, &t) < 0) {
                su_free(call->home, t.formats);
                su_free(call->home, t.attrs);
                LOG_E("%s: call %08x: mode %d does not supported!\n", sip_stack.name, call->call_id, mode);
                return -1;
            }
            // Nothing separates the two texts, so the attributes have to bring the line break that
            // ends the m= line.
            char *line = su_sprintf(call->home, "m=audio %u RTP/AVP%s%s\n", (unsigned)call->adv_rtp_port,
                                    t.formats ? t.formats : "", t.attrs ? t.attrs : "");
            LOG_I("put active audio media: %s\n", line ? line : "");
            sdp_append(call->home, body, "%s", line ? line : "");
            su_free(call->home, line);
            su_free(call->home, t.formats);
            // Zero marks an empty slot and is passed over in silence. Another kind is logged and
            // gets no m= line, and the loop goes on with the next slot.
            su_free(call->home, t.attrs);
        } else if (kind != 0) {
            LOG_W("stop processing on unknown SDP media type(%d)\n", (int)kind);
        }
    }
    return 0;
}

// Turns a mode message into a re-INVITE: the codec set and media list are prepared, the SDP body
// is built from them, and the call then takes the body and its pending marks before sending. An
// unknown or unconnected call is left as it is.
void self_on_mode(void *msg)
{
    const struct itc_mode_msg *m = (const struct itc_mode_msg *)msg;
    LOG_I("%s: call %08x: endpoint %d need to change session to %s, %s", sip_stack.name, m->call_id, m->port,
          session_name(m->kind), itc_codec_name(m->mode));
    struct sip_call *call = sip_call_find(m->call_id);
    if (!call) {
        LOG_E("%s: call %08x not found\n", sip_stack.name, m->call_id);
        return;
    }
    if (!(call->flags & CALL_CONNECTED)) {
        LOG_E("%s: call %08x: invalid call state!\n", sip_stack.name, m->call_id);
        return;
    }
    call->mfpt = m->kind == SESSION_FAX || m->kind == SESSION_MODEM;
    sdp_codecs_init(call, &call->codec_set, 1);
    log_list("new media list:", call->media_list);
    // An emptied list counts no active media below, so slot 0 is filled again and the body gets a
    // single m= line.
    if (get_profile(call->profile)->ReduceInactiveMedia)
        memset(call->media_list, 0, sizeof call->media_list);
    int active = 0;
    for (int i = 0; i < 5; i++)
        active += call->media_list[i] == sdp_media_audio || call->media_list[i] == sdp_media_image;
    // With one stream at most, slot 0 is switched to the wanted kind: an audio-only call asked for
    // T.38 goes from audio to image in the same position. With two, both stay and the body
    // functions decide which one gets port 0.
    if (active <= 1)
        call->media_list[0] = m->mode == ITC_CODEC_T38 ? sdp_media_image : sdp_media_audio;
    log_list("new media list(fixed):", call->media_list);
    char *body = su_strdup(call->home, "s=Session SDP\n");
    // The mode picks the body, not the kind: a fax session with a G.711 mode goes through
    // voice_body() and stays on an audio line.
    int rc = m->mode == ITC_CODEC_T38 ? t38_body(call, &body) : voice_body(call, m->mode, m->kind, &body);
    // The mode, the stored SDP and the pending flags are written after this check, so a failed
    // body leaves them as they were and sends no INVITE.
    if (rc < 0 || !body) {
        su_free(call->home, body);
        return;
    }
    LOG_I("%s: call %08x: re-INVITE to " URL_PRINT_FORMAT "\n", sip_stack.name, call->call_id,
          URL_PRINT_ARGS(sip_call_to_url(call)));
    char safe[4096];
    // Only the log gets the copy with its keys masked; the body that is stored for sending keeps
    // them.
    sdp_mask_keys(body, safe, sizeof safe);
    LOG_I("BUF: %s\n", safe);
    call->mode = (uint32_t)m->mode;
    call->mode_codec = (uint32_t)m->mode;
    // The old text is freed before its pointer is replaced. From here on the call owns body, so it
    // must not be freed in this function.
    su_free(call->home, call->mode_sdp);
    call->mode_sdp = body;
    call->flags |= CALL_INVITE_PENDING;
    call->flags &= ~(uint32_t)CALL_HOLD_PENDING;
    // The kind, the flags and mode_sdp are in place before send_invite(), which is handed nothing
    // but the call and two NULLs.
    call->invite_kind = INVITE_MODE;
    send_invite(call, NULL, NULL);
}
