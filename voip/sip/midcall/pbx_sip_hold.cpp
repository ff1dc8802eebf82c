/* Hold and resume: the phone's hold re-INVITE (hold key, auto-answer, a server's hold and talk
 * events) and the 200 to a re-INVITE the peer sent. */
#include <stdio.h>
#include <string.h>

#include <sofia-sip/nua_tag.h>
#include <sofia-sip/sip_status.h>
#include <sofia-sip/soa_tag.h>
#include <sofia-sip/url.h>

#include "database/database.h"
#include "links/send_message_to_quillon.h"
#include "sip/pbx_sip.h"
#include "sip/sdp/sdp_srtp.h"

// Puts calls on hold, resumes them and answers the peer's re-INVITEs. The flash key, a server's
// event and a request postponed until the ACK all end in self_hold, which builds the offer,
// records the new hold state and sends the re-INVITE. The result comes back later: the ready step
// in the call state code writes the row, or hold_refused reverts the state. Values 1 and 2 mean
// hold, 0 and 3 mean resume.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

void self_hold(uint32_t call_id, int port, int value)
{
    LOG_I("%s: call %08x: endpoint %d (un)holded call\n", sip_stack.name, call_id, port);
    struct sip_call *call = sip_call_find(call_id);
    if (!call) {
        LOG_W("%s: call %08x not found\n", sip_stack.name, call_id);
        return;
    }
    // An outgoing call that is still ringing is a normal case and is ignored silently; other
    // unconnected calls are logged as errors below.
    if ((call->flags & (CALL_OUTGOING | CALL_ALERTED)) == (CALL_OUTGOING | CALL_ALERTED))
        return;
    if (!(call->flags & CALL_CONNECTED)) {
        LOG_E("%s: call %08x: invalid call state!\n", sip_stack.name, call_id);
        return;
    }
    // Checked before the offer is built: a new offer makes new SRTP keys, which only a
    // re-INVITE that goes out may carry.
    if ((uint32_t)value == call->hold_state) {
        LOG_W("%s() double %shold!", "self_hold", value ? "" : "un");
        return;
    }
    // Until the ACK of our answer comes, its offer/answer exchange is open (our 200 may carry
    // the offer that the ACK answers): a re-INVITE now would overlap it and break the call.
    if (!(call->flags & (CALL_OUTGOING | CALL_ANSWER_ACKED))) {
        LOG_I("%s: call %08x: %shold waits for the ACK of our answer\n", sip_stack.name, call_id, value ? "" : "un");
        // Stored plus one, so that 0 means nothing is waiting: a hold of 1 is kept as 2.
        // callstate_ready subtracts the one and calls this function again.
        call->hold_after_ack = value + 1;
        return;
    }
    LOG_I("%s: call %08x: re-INVITE to " URL_PRINT_FORMAT "\n", sip_stack.name, call_id, URL_PRINT_ARGS(sip_call_to_url(call)));
    // No field of the hold request has been changed yet, so a failure here leaves the hold state
    // and flags as they were.
    if (make_sdp(call, 1, 0, 0, value, NULL) < 0) {
        LOG_E("%s: call %08x: no SDP for the hold offer\n", sip_stack.name, call_id);
        return;
    }
    su_free(call->home, call->mode_sdp);
    call->mode_sdp = NULL;
    // Set before the peer has agreed; hold_refused takes it back if the re-INVITE is turned down.
    call->hold_state = (uint32_t)value;
    // This kind makes the answer reconfigure the media and lets the ready step write the hold or
    // talk row, once CALL_INVITE_PENDING is no longer set.
    call->invite_kind = INVITE_HOLD;
    call->flags |= CALL_INVITE_PENDING | CALL_HOLD_PENDING;
    send_invite(call, NULL, NULL);
}

void hold_refused(struct sip_call *call)
{
    // Derives the earlier state from the refused one: a refused 1 or 2 goes back to 0, a refused 0
    // or 3 to 1. The exact former value is not kept, so a call held with 2 whose resume fails ends
    // up at 1.
    uint32_t before = call->hold_state == 1 || call->hold_state == 2 ? 0 : 1;
    LOG_I("%s: call %08x: %s refused, hold state %d again\n", sip_stack.name, call->call_id,
          before ? "resume" : "hold", (int)before);
    call->hold_state = before;
    call->flags &= ~(uint32_t)CALL_HOLD_PENDING;
}

void self_on_flash(void *msg)
{
    const struct itc_call_ref_msg *m = (const struct itc_call_ref_msg *)msg;
    uint32_t call_id = m->call_id;
    call_row row;
    // If the query fills nothing in, the status stays empty and the flash is rejected below.
    memset(&row, 0, sizeof row);
    sql_fill_call_fields((int)call_id, &row);
    // The direction comes from the database status and not from hold_state: "talking" asks for
    // hold, "holded" for resume, and anything else gives -1.
    int value = strcmp(row.status, "talking") == 0 ? 1 : strcmp(row.status, "holded") == 0 ? 0 : -1;
    struct sip_call *call = sip_call_find(call_id);
    if (value < 0) {
        LOG_E("%s: call %08x: line %d: impossible to put on hold/unhold, status %s\n", sip_stack.name, call_id,
              row.account, row.status);
        return;
    }
    LOG_I("%s: call %08x: endpoint %d: flash\n", sip_stack.name, call_id, row.account);
    if (!call) {
        LOG_I("%s: call %08x not found\n", sip_stack.name, call_id);
        return;
    }
    if (!(call->flags & CALL_CONNECTED)) {
        LOG_E("%s: call %08x: inavlid call state!\n", sip_stack.name, call_id);
        return;
    }
    LOG_I(value ? "%s: call %08x: flash local hold\n" : "%s: call %08x: flash active from hold\n", sip_stack.name,
          call_id);
    self_hold(call_id, row.account, value);
}

void do_hold(struct sip_call *call, nua_t *nua, nua_handle_t *nh, int event_status, int value)
{
    if (!call)
        return;
    // A re-INVITE is possible only in the ready state, so in any other state the server's event is
    // refused with 403.
    if (call->callstate != nua_callstate_ready) {
        LOG_E("%s: state: \"%s\" for call 0x%08X is forbidden for event: \"%shold\"", "do_hold",
              nua_callstate_name((enum nua_callstate)call->callstate), call->call_id, "");
        notify_respond(nua, nh, event_status, SIP_403_FORBIDDEN, TAG_END());
        return;
    }
    // The server's request is answered first, before the hold starts a transaction of its own.
    notify_respond(nua, nh, event_status, SIP_200_OK, TAG_END());
    self_hold(call->call_id, call->endpoint ? call->endpoint->index : 0, value);
    // Only the values 2 and 3 write the row and tell the UI right here; for 0 and 1 the row waits
    // for the ready step.
    if (value == 2) {
        sql_set_call_hold((int)call->call_id);
        sendCallHold(call->call_id);
    } else if (value == 3) {
        sql_set_call_talk((int)call->call_id);
        sendCallTalking(call->call_id);
    }
}

static void log_media_list(const char *title, const uint32_t list[5])
{
    LOG_I("%s", title);
    for (int i = 0; i < 5; i++)
        LOG_I("Media %d: %d", i, (int)list[i]);
}

/* The T.38 answer: the image line comes in, the audio line is disabled. */
static char *image_answer(struct sip_call *call)
{
    char *body = su_strdup(call->home, "s=Session SDP\n");
    char *formats = mode_audio_formats(call);
    // Saved before the loop below may add an image entry, so the earlier list remains available.
    memcpy(call->saved_media_list, call->media_list, sizeof call->saved_media_list);
    log_media_list("Old media list:", call->media_list);
    int has_image = 0;
    for (int i = 0; i < 5; i++)
        has_image |= call->media_list[i] == sdp_media_image;
    // If no image is listed, the first empty slot takes it: audio,0,0,0,0 becomes
    // audio,image,0,0,0. A full list stays unchanged and the answer then has no image line.
    for (int i = 0; !has_image && i < 5; i++)
        if (call->media_list[i] == 0) {
            call->media_list[i] = sdp_media_image;
            break;
        }
    log_media_list("New media list:", call->media_list);
    log_media_list("New media list(fixed):", call->media_list);
    for (int i = 0; i < 5 && body; i++) {
        // Equal neighbours in the list produce a single media line.
        if (i > 0 && call->media_list[i] == call->media_list[i - 1])
            continue;
        if (call->media_list[i] == sdp_media_image) {
            LOG_I("Add image media to SDP\n");
            su_free(call->home, call->image_sdp);
            call->image_sdp = su_strdup(call->home, "\nm=image 0 udptl t38\n");
            sdp_append(call->home, &body, "%s", call->image_sdp);
        } else if (call->media_list[i] == sdp_media_audio) {
            LOG_I("Add disabled audio\n");
            sdp_append(call->home, &body, "m=audio 0 RTP/AVP%s\n", formats ? formats : "");
        }
    }
    su_free(call->home, formats);
    return body;
}

void self_reinvite_answer(struct sip_call *call)
{
    LOG_I("%s: call %08x: re-INVITE: %03d %s\n", sip_stack.name, call->call_id, 200, "OK");
    LOG_I("%s() respond sdp %p, image sdp %p, image tail %p", "self_reinvite_answer", (void *)call->current_sdp,
          (void *)call->image_sdp, (const void *)call->t38_tail);
    int to_voice = 0;
    // Compares pointers and not text: the image is current only while current_sdp is the very same
    // string as image_sdp.
    int image_current = call->image_sdp && call->current_sdp == call->image_sdp;
    // Both cases fall back to the audio SDP, but only image_selected counts as a return from T.38
    // to voice. This must come before make_sdp and the choice of the body below, which depend on
    // the outcome.
    if (call->image_selected || (!call->codecs.t38_enabled && image_current)) {
        LOG_I("%s() not T38 or should answer with voice", "self_reinvite_answer");
        to_voice = call->image_selected != 0;
        call->current_sdp = call->audio_sdp;
        call->image_selected = 0;
    }
    int present = 0, ptime = 0;
    sdp_codecs_get_ptime(&call->codec_set, &present, &ptime, call);
    make_sdp(call, 0, present, ptime, 0, NULL);
    char *sdp;
    if (!to_voice && call->image_sdp && call->current_sdp == call->image_sdp) {
        sdp = image_answer(call);
    } else if (call->flags & CALL_REMOTE_RECVONLY_HOLD) {
        // The attribute follows the last media line and so applies to that stream. The flag is
        // cleared with it, so just this one answer carries it.
        sdp = su_sprintf(call->home, "%sa=sendonly\n", call->current_sdp ? call->current_sdp : "");
        call->flags &= ~(uint32_t)CALL_REMOTE_RECVONLY_HOLD;
    } else {
        sdp = su_strdup(call->home, call->current_sdp ? call->current_sdp : "");
    }
    char safe[4096];
    // The SDP can hold SRTP keys, so only the masked copy may be logged, never sdp itself.
    sdp_mask_keys(sdp ? sdp : "", safe, sizeof safe);
    LOG_I("RESPOND SDP: %s\n", safe);
    LOG_I("From t38 to voice: %d\n", to_voice);
    // An empty body drops the user SDP tag altogether, so that no empty description is handed to
    // the stack.
    nua_respond(call->nh, SIP_200_OK, SOATAG_RTP_SELECT(0), TAG_IF(sdp && sdp[0], SOATAG_USER_SDP_STR(sdp)),
                SOATAG_AUDIO_AUX("telephone-event"), SIPTAG_ALLOW_EVENTS_STR(SIP_ALLOW_EVENTS),
                SOATAG_ORDERED_USER(1), SOATAG_REUSE_REJECTED(1), TAG_IF(call->contact, SIPTAG_CONTACT(call->contact)),
                NUTAG_AUTOANSWER(0), TAG_END());
    // nua_respond has copied its tags by the time it returns, so the text can be freed.
    su_free(call->home, sdp);
    call->flags &= ~(uint32_t)CALL_REINVITE_RECEIVED;
    // answer_sent reads this flag when the stack reports the answer: it then reconfigures the
    // media and leaves the local offer copy untouched.
    call->flags |= CALL_MODE_REINVITE_ANSWERED;
    LOG_I("200 OK sended\n");
}
