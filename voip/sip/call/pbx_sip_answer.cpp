/* Ringing and answer of an incoming call: the "received" call state with the caller's name
 * and IPC 95, the 18x, the pbx side's msg_free, msg_send180 and msg_answer, the Call-ID copy
 * and the checks of the peer's 100rel and UPDATE support. */
#include <stdio.h>
#include <string.h>

#include <sofia-sip/nua_tag.h>
#include <sofia-sip/soa_tag.h>
#include <sofia-sip/sip_status.h>

#include "core/itc_msg.h"
#include "database/database.h"
#include "links/send_message_to_quillon.h"
#include "sip/call/pbx_isup.h"
#include "sip/pbx_sip.h"

// Takes an incoming call from its INVITE to the 200 response. self_callstate_received settles the
// caller's name, records it and drives self_on_free, which sends the ringing response through
// send_18x; a later msg_answer reaches self_on_answer, which builds the SDP and sends the 200. The
// steps share struct sip_call: its flags move from CALL_ALERTED to CALL_CONNECTED and decide which
// messages are still accepted, and sdp_state decides whether the SDP is an answer or an offer.
// SIP-T calls carry an ISUP body in both responses.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

// The profile may also hold 1, which has no name here: send_18x then answers 180 but still adds
// SDP when it can.
enum ringback { RINGBACK_180 = 0, RINGBACK_183_SDP = 2 };
// The code below tests just for REL_OFF, so supported and required act alike when ringing.
enum use_100rel { REL_SUPPORTED = 0, REL_REQUIRED = 1, REL_OFF = 2 };

// The header is encoded back to text and searched as a plain substring, with case significant. A
// missing header, or one that encodes to nothing, answers 0.
static int header_has(const msg_header_t *h, const char *text)
{
    if (!h)
        return 0;
    char buf[512];
    if (msg_header_field_e(buf, sizeof buf, h, 0) <= 0)
        return 0;
    return strstr(buf, text) != NULL;
}

int peer_supports_100rel(sip_t const *sip)
{
    return sip && header_has((const msg_header_t *)sip->sip_supported, "100rel");
}

int peer_allows_update(sip_t const *sip)
{
    return sip && header_has((const msg_header_t *)sip->sip_allow, "UPDATE");
}

int peer_requires_100rel(sip_t const *sip)
{
    return sip && header_has((const msg_header_t *)sip->sip_require, "100rel");
}

// The first Call-ID given is kept in the call's own memory home and later ones do not replace it.
// Calling again once call_id is set writes that kept copy to the database.
void store_call_id_header(struct sip_call *call, sip_call_id_t const *id)
{
    if (!call || !id)
        return;
    if (!call->sip_call_id)
        call->sip_call_id = sip_call_id_dup(call->home, id);
    // Before its Calls row exists (id 0) the statement could change no row; skipping it
    // spares the ringing path an open of the file and any wait for another program's lock.
    if (call->call_id && call->sip_call_id && call->sip_call_id->i_id)
        sql_update_sip_call_id((int)call->call_id, call->sip_call_id->i_id);
}

static const struct sip_profile *call_profile(const struct sip_call *call)
{
    return get_profile(call->profile);
}

// Gives the names for SOATAG_AUDIO_AUX, or NULL when neither kind of event was negotiated, in
// which case the callers leave the tag out. The payload types and the mask are fetched because the
// getters take them, and are not used.
const char *call_audio_aux(const struct sip_call *call)
{
    int te = 0, nse = 0, pt = 0;
    uint8_t mask[32];
    sdp_codecs_get_rfc2833(&call->codec_set, &te, &pt, mask);
    sdp_codecs_get_nse(&call->codec_set, &nse, &pt);
    if (te && nse)
        return "telephone-event X-NSE";
    if (nse)
        return "X-NSE";
    return te ? "telephone-event" : NULL;
}

static const char *sdp_state_text(uint32_t state)
{
    return state == SDP_INIT ? "inv w/o sdp" : state == SDP_RECV ? "inv w/ sdp" : "??? sent";
}

/* The SDP answer to the remote offer into the call's current SDP; 0 made. */
static int make_answer(struct sip_call *call)
{
    // The packet time comes from the codec set, with the call passed along, and goes into make_sdp
    // together with its presence flag. The second argument 0 asks for an answer; answer_sdp passes
    // 1 for an offer.
    int present = 0, ptime = 0;
    sdp_codecs_get_ptime(&call->codec_set, &present, &ptime, call);
    return make_sdp(call, 0, present, ptime, 0, NULL) < 0 ? -1 : 0;
}

// Sends one provisional response and leaves call->flags alone, so it can be repeated while the
// call rings; recording CALL_ALERTED is left to self_on_free. A call without a handle is skipped
// silently.
void send_18x(struct sip_call *call, const char *header)
{
    if (!call || !call->nh)
        return;
    const struct sip_profile *p = call_profile(call);
    LOG_I("%s() call 0x%08X, hdr <%s>, sip%s, rel mode/cfg %s/%s, %s, %s", "send_18x", call->call_id,
          header ? header : "none", call->sip_t ? "-t" : "", call->rel100 ? "on" : "off",
          p->Use100Rel == REL_OFF ? "off" : "supp/req", sdp_state_text(call->sdp_state),
          call->group_index < 0 ? "to port" : "to group");
    uint8_t acm[ISUP_BUFFER_SIZE];
    size_t acm_len = 0;
    // A SIP-T call sends the ACM as its body, and an extra header handed in by the caller is
    // dropped. With no cause, number or flag the ACM has its short form of four bytes.
    if (call->sip_t) {
        int account = sip_call_account(call);
        int cfnr = getVASMode(account, VAS_CFNR) != VAS_DISABLED && call->group_index < 0;
        acm_len = Make_ACM(acm, sizeof acm, 0, NULL, 0, (uint8_t)cfnr);
        header = NULL;
    }
    int with_sdp = 0;
    // SDP goes along when the profile wants more than a plain 180 and the INVITE brought an offer.
    // If building the answer fails, the response still goes out, just without SDP, so the caller
    // hears of the ringing either way.
    if (p->SubscribersRingback != RINGBACK_180 && call->sdp_state == SDP_RECV)
        with_sdp = make_answer(call) == 0 && call->current_sdp;
    // This needs sdp_state SDP_INIT and with_sdp needs SDP_RECV, so the two are never both set
    // unless building the answer changes the state.
    int without_sdp = call->rel100 && p->Use100Rel != REL_OFF && call->sdp_state == SDP_INIT;
    LOG_I("%s(): respond w/o sdp %d, sdp %d", "send_18x", without_sdp, with_sdp);
    int status = 180;
    const char *phrase = "Ringing";
    // The status follows the profile alone, not with_sdp: in this mode 183 is sent even when no
    // SDP could be made.
    if (p->SubscribersRingback == RINGBACK_183_SDP) {
        LOG_I("Early media is enabled\n");
        LOG_I("Sending 183 Session progress %s SDP\n", with_sdp ? "with" : "without");
        status = 183;
        phrase = "Session progress";
    } else {
        LOG_I("Sending 180 Ringing %s SDP\n", with_sdp ? "with" : "without");
    }
    const char *aux = with_sdp ? call_audio_aux(call) : NULL;
    // A reliable 18x would have to carry an offer when the INVITE had none: this one goes
    // unreliable and without body, and the 200 carries the offer.
    if (without_sdp)
        nua_set_hparams(call->nh, NUTAG_EARLY_MEDIA(0), TAG_END());
    nua_respond(call->nh, status, phrase, SIPTAG_CONTACT(call->contact), SIPTAG_ALLOW_EVENTS_STR(SIP_ALLOW_EVENTS),
                NUTAG_AUTOANSWER(0),
                TAG_IF(acm_len, SIPTAG_CONTENT_TYPE_STR(ISUP_CONTENT_TYPE)),
                TAG_IF(acm_len, SIPTAG_PAYLOAD(sip_payload_create(call->home, acm, (isize_t)acm_len))),
                TAG_IF(header, SIPTAG_HEADER_STR(header)), TAG_IF(with_sdp, SOATAG_RTP_SELECT(0)),
                TAG_IF(with_sdp, SOATAG_USER_SDP_STR(call->current_sdp)), TAG_IF(aux, SOATAG_AUDIO_AUX(aux)),
                TAG_IF(!with_sdp, NUTAG_EARLY_ANSWER(0)), TAG_IF(without_sdp, NUTAG_REFRESH_WITHOUT_SDP(1)),
                TAG_END());
}

/* The caller's name by the identity the INVITE carried (the Calls row's name). */
static const char *caller_name(struct sip_call *call)
{
    // Later sources override earlier ones: From, then the Contact display name, then
    // P-Asserted-Identity, then Remote-Party-ID. identity_level names the last source present,
    // even when its name is not used, as with an asserted identity under privacy. The result may
    // be NULL when From has a user but no display name and nothing else supplies one.
    const char *name = NULL;
    const sip_from_t *from = call->from;
    if (from && from->a_url->url_user)
        name = from->a_display;
    else
        name = "anonymous";
    call->identity_level = IDENTITY_FROM;
    if (call->remote_contact && call->remote_contact->m_display && call->remote_contact->m_display[0]) {
        name = call->remote_contact->m_display;
        call->identity_level = IDENTITY_CONTACT;
    }
    int privacy = 0;
    // A Privacy value containing id, header or user hides the name: the asserted name is passed
    // over and the result is empty. A display name from Remote-Party-ID is still returned, as it
    // is tested first below.
    if (call->privacy && call->privacy->priv_values)
        for (msg_param_t const *v = call->privacy->priv_values; *v; v++)
            if (strstr(*v, "id") || strstr(*v, "header") || strstr(*v, "user"))
                privacy = 1;
    if (call->pai && call->pai->paid_url->url_user) {
        call->identity_level = IDENTITY_PAI;
        if (!privacy)
            name = call->pai->paid_display ? call->pai->paid_display : call->pai->paid_url->url_user;
    }
    const char *rpid_name = NULL;
    if (call->rpid) {
        call->identity_level = IDENTITY_RPID;
        rpid_name = call->rpid->rpid_display;
    }
    if (rpid_name)
        return rpid_name;
    return privacy ? "" : name;
}

/* An INVITE with Replaces of a call the user is in takes that call's place without a key:
 * it is answered, and the replaced call ends with BYE. */
static void replace_call(struct sip_call *call)
{
    // The stored id is cleared before any check, so one request is tried once. The old call must
    // be connected and not already ending, and must not be the new call itself.
    struct sip_call *old = sip_call_find(call->replaces_call_id);
    call->replaces_call_id = 0;
    if (!old || old == call || !(old->flags & CALL_CONNECTED) || (old->flags & CALL_TERMINATING))
        return;
    LOG_I("%s: call %08x replaces call %08x\n", sip_stack.name, call->call_id, old->call_id);
    // The answer is made by calling the msg_answer handler directly, with the port of the call's
    // endpoint or 0 without one. That handler returns no result, so CALL_CONNECTED is what tells
    // whether it worked.
    struct itc_call_ref_msg m;
    memset(&m, 0, sizeof m);
    m.type = msg_answer;
    m.call_id = call->call_id;
    m.port = (uint8_t)(call->endpoint ? call->endpoint->index : 0);
    self_on_answer(&m);
    // Unanswered, the new call rings as any other and the old one goes on.
    if (call->flags & CALL_CONNECTED)
        end_transferred_call(old, 200);
}

void self_callstate_received(struct sip_call *call)
{
    if (!call)
        return;
    // This state is also reported for changes inside an existing call. These three branches
    // consume the matching flag or hand over, and return before the caller lookup and ringing
    // meant for a new call.
    if (call->flags & CALL_UPDATE) {
        LOG_I("%s(): process after update\n", "self_callstate_received");
        call->flags &= ~(uint32_t)CALL_UPDATE;
        return;
    }
    // Must be tested before CALL_REINVITE_RECEIVED: it clears both flags, and in the other order a
    // re-INVITE that was already rejected would be passed to self_reinvite_answer. The media list
    // goes back to the saved copy.
    if (call->flags & CALL_REINVITE_ANSWERED_HERE) {
        LOG_I("Re-INVITE rejected - callstate received ignored, sdp state -> init");
        call->flags &= ~(uint32_t)(CALL_REINVITE_ANSWERED_HERE | CALL_REINVITE_RECEIVED);
        call->sdp_state = SDP_INIT;
        memcpy(call->media_list, call->saved_media_list, sizeof call->media_list);
        return;
    }
    if (call->flags & CALL_REINVITE_RECEIVED) {
        self_reinvite_answer(call);
        return;
    }
    const char *name = caller_name(call);
    LOG_I("%s: call %08x: called from " URL_PRINT_FORMAT " to " URL_PRINT_FORMAT, sip_stack.name, call->call_id,
          URL_PRINT_ARGS(call->from ? call->from->a_url : sip_no_url),
          URL_PRINT_ARGS(call->to ? call->to->a_url : sip_no_url));
    // Has to happen before self_on_free, which reads group_index: a negative value makes it apply
    // the strict flag check of a call to a single port.
    call->peer.group_id = -1;
    call->group_index = -1;
    // name is NULL when no source gave one, and the database keeps what it had; an empty name
    // hidden by privacy is written.
    if (name)
        sql_update_name((int)call->call_id, name);
    if (call->forward_number[0])
        sql_update_diversion((int)call->call_id, call->forward_number);
    struct itc_free_msg m;
    memset(&m, 0, sizeof m);
    m.type = msg_free;
    m.call_id = call->peer.call_id;
    m.port = call->peer.port;
    self_on_free(&m);
    int account = call->endpoint ? call->endpoint->index : 0;
    sendCallInvite(account, call->call_id, 0, (int)call->autoanswer_kind, call->autoanswer_delay,
                   (int)call->autoanswer_mute);
    // Comes after self_on_free so that the call has been through the ringing step before the
    // automatic answer sends its 200.
    if (call->replaces_call_id)
        replace_call(call);
    LOG_I("%s: complete\n", sip_stack.name);
}

void self_on_free(void *msg)
{
    const struct itc_free_msg *m = (const struct itc_free_msg *)msg;
    LOG_I("%s: call %08x: endpoint %d ringing\n", sip_stack.name, m->call_id, m->port);
    struct sip_call *call = sip_call_find(m->call_id);
    if (!call) {
        LOG_W("%s: call %08x not found\n", sip_stack.name, m->call_id);
        return;
    }
    LOG_I("%s: call %08x,sip%s: INVITE: %03d %s", sip_stack.name, call->call_id, call->sip_t ? "-t" : "", 180,
          "Ringing");
    // A call to a single port may ring once: the first pass sets CALL_ALERTED, so a second
    // msg_free finds a flag other than CALL_REPLACING and is refused. Group calls skip this test,
    // and each further port that reports ringing sends another 18x.
    if (call->group_index < 0 && (call->flags & ~(uint32_t)CALL_REPLACING) != 0) {
        LOG_E("%s: call %08x: invalid call state!\n", sip_stack.name, call->call_id);
        return;
    }
    // With early media the first group port to ring becomes the peer. Changing the task from group
    // to pbx makes the comparison fail for later ports, so they cannot take its place.
    if (call->group_index >= 0 && call_profile(call)->SubscribersRingback == RINGBACK_183_SDP &&
        strcmp(call->peer.task, "group") == 0) {
        call->peer.port = m->port;
        snprintf(call->peer.task, sizeof call->peer.task, "pbx");
    }
    send_18x(call, NULL);
    call->flags |= CALL_ALERTED;
}

void self_on_send180(void *msg)
{
    const struct itc_call_ref_msg *m = (const struct itc_call_ref_msg *)msg;
    struct sip_call *call = sip_call_find(m->call_id);
    if (!call) {
        LOG_W("%s() no call", "self_on_send180");
        return;
    }
    // Repeats the ringing response without checking or changing the flags.
    send_18x(call, NULL);
}

/* The answer's body and SDP; 0 ready, -1 nothing may be sent. */
static int answer_sdp(struct sip_call *call)
{
    int present = 0, ptime = 0;
    sdp_codecs_get_ptime(&call->codec_set, &present, &ptime, call);
    if (call->sdp_state == SDP_RECV) {
        LOG_I("%s() sdp state <receive> - create answer sdp", "self_on_answer");
        return make_sdp(call, 0, present, ptime, 0, NULL) < 0 ? -1 : 0;
    }
    // The INVITE had no SDP, so the 200 must carry the offer. In the other branch it carries the
    // answer to the offer received; any other state yields no body and stops the 200.
    if (call->sdp_state == SDP_INIT) {
        LOG_I("%s() sdp state <init> - create offer sdp, ptime %s/%d", "self_on_answer",
              present ? "present" : "absent", ptime);
        return make_sdp(call, 1, present, ptime, 0, NULL) < 0 ? -1 : 0;
    }
    LOG_E("%s() wrong sdp state %d (sdp_sent?)", "self_on_answer", (int)call->sdp_state);
    return -1;
}

void self_on_answer(void *msg)
{
    const struct itc_call_ref_msg *m = (const struct itc_call_ref_msg *)msg;
    struct sip_call *call = sip_call_find(m->call_id);
    if (!call) {
        LOG_W("%s: call %08x not found\n", sip_stack.name, m->call_id);
        return;
    }
    // The answer ends the no-reply timer, and clearing the pointer keeps a later answer from
    // destroying it twice. A call that is already ending returns first and leaves its timer alone.
    if (call->cfnr_timer) {
        if (call->flags & CALL_TERMINATING)
            return;
        su_timer_destroy(call->cfnr_timer);
        call->cfnr_timer = NULL;
        LOG_I("%s(): destroyed CFNR timer", "self_on_answer");
    }
    LOG_I("%s: call %08x: endpoint %d answered\n", sip_stack.name, call->call_id, m->port);
    // A second answer key, or one for a call that is ending, must not send a second 200.
    if (call->flags & (CALL_CONNECTED | CALL_TERMINATING | CALL_OUTGOING)) {
        LOG_W("%s: call %08x: not ringing, answer ignored\n", sip_stack.name, call->call_id);
        return;
    }
    LOG_I("%s: call %08x: INVITE: %03d %s SIP_T %s\n", sip_stack.name, call->call_id, 200, "OK",
          call->sip_t ? "YES" : "NO");
    LOG_I("%s: call %08X: set endpoint %d", sip_stack.name, call->call_id, m->port);
    call->peer.port = m->port;
    // Nothing has been sent at this point and CALL_CONNECTED is still clear, so replace_call sees
    // the failure and keeps the old call.
    if (answer_sdp(call) < 0)
        return;
    uint8_t anm[ISUP_BUFFER_SIZE];
    size_t anm_len = 0;
    // A failed ANM does not hold up the answer: anm_len stays 0 and the tags that depend on it are
    // left out, so a plain 200 is sent.
    if (call->sip_t) {
        anm_len = Make_ANM(anm, sizeof anm);
        if (!anm_len)
            LOG_W("can't create ISUP message!\n");
    }
    const char *aux = call_audio_aux(call);
    nua_respond(call->nh, SIP_200_OK, SOATAG_RTP_SELECT(0), SIPTAG_ALLOW_EVENTS_STR(SIP_ALLOW_EVENTS),
                TAG_IF(call->current_sdp, SOATAG_USER_SDP_STR(call->current_sdp)), TAG_IF(aux, SOATAG_AUDIO_AUX(aux)),
                SIPTAG_CONTACT(call->contact), TAG_IF(anm_len, SIPTAG_MIME_VERSION_STR("1.0")),
                TAG_IF(anm_len, SIPTAG_CONTENT_TYPE_STR(ISUP_CONTENT_TYPE)),
                TAG_IF(anm_len, SIPTAG_CONTENT_DISPOSITION_STR("signal;handling=required")),
                TAG_IF(anm_len, SIPTAG_PAYLOAD(sip_payload_create(call->home, anm, (isize_t)anm_len))),
                NUTAG_AUTOANSWER(0), TAG_END());
    // Other flags are kept. From here on a repeated msg_answer is ignored, and the talk time and
    // the talking notice follow once the 200 has been handed to the stack.
    call->flags = (call->flags & ~(uint32_t)CALL_ALERTED) | CALL_CONNECTED;
    sql_set_call_talk((int)call->call_id);
    sendCallTalking(call->call_id);
}
