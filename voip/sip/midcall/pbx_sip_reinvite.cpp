/* A re-INVITE on a call: answered here when it has no SDP, when the call is pinned or when its
 * offer is refused; otherwise its hold direction goes to the pbx side and the 200 follows at
 * the received call state. */
#include <stdio.h>
#include <string.h>

#include <sofia-sip/nua_tag.h>
#include <sofia-sip/sip_status.h>
#include <sofia-sip/soa_tag.h>
#include <sofia-sip/url.h>

#include "sip/call/pbx_isup.h"
#include "sip/pbx_sip.h"
#include "sip/sdp/sdp_negotiate.h"
#include "sip/sdp/sdp_srtp.h"
#include "stunnerc/stunnerc.h"

#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

#define ISUP_CAUSE_UNASSIGNED 65

// Looks in both Require and Supported, since a peer may name the extension in either. Names are
// compared without case, and a header without items is stepped over.
static int has_100rel(sip_t const *sip)
{
    for (const msg_list_t *l = (const msg_list_t *)sip->sip_require; l; l = l->k_next)
        for (int i = 0; l->k_items && l->k_items[i]; i++)
            if (strcasecmp(l->k_items[i], "100rel") == 0)
                return 1;
    for (const msg_list_t *l = (const msg_list_t *)sip->sip_supported; l; l = l->k_next)
        for (int i = 0; l->k_items && l->k_items[i]; i++)
            if (strcasecmp(l->k_items[i], "100rel") == 0)
                return 1;
    return 0;
}

/* The handle's parameters for this exchange. */
static void prepare_handle(struct sip_call *call, nua_handle_t *nh, sip_t const *sip)
{
    const struct sip_profile *p = get_profile(call->profile);
    // The From host is the default and an empty string stands in when there is none. With STUN or
    // a public address in use the Via host replaces it, provided the request has one.
    const char *host = sip->sip_from && sip->sip_from->a_url->url_host ? sip->sip_from->a_url->url_host : "";
    if ((p->stun_enabled || p->public_address_in_use) && sip->sip_via && sip->sip_via->v_host)
        host = sip->sip_via->v_host;
    // Reliable provisional answers need both sides: the peer has to name 100rel and the profile
    // has to allow it.
    int reliable = has_100rel(sip) && p->Use100Rel != 0;
    char public_ip[50] = "";
    stun_get_public_ip(sip_call_account(call), host, 1, public_ip, sizeof public_ip, (int)call->local_rtp_port,
                       NULL);
    // Automatic answering is turned off because the answer is chosen in this code or follows
    // later. The address tag is left out when the lookup gave no public address, so the stack is
    // not handed an empty one.
    nua_set_hparams(nh, NUTAG_AUTOANSWER(0), TAG_IF(public_ip[0], SOATAG_ADDRESS(public_ip)),
                    NUTAG_EARLY_MEDIA(reliable), TAG_END());
}

static void respond_488(struct sip_call *call, nua_t *nua, nua_handle_t *nh, sip_t const *sip, int sipt)
{
    uint8_t isup[ISUP_BUFFER_SIZE] = {0};
    size_t isup_len = 0;
    // A SIP-T call gets an ISUP release message in the refusal. For others isup_len stays 0, which
    // leaves out both the content type and the payload tag.
    if (sipt) {
        LOG_I("%s: SIP_T NE1_UNASSIGNED_NUMBER (" URL_PRINT_FORMAT ")\n", sip_stack.name,
              URL_PRINT_ARGS(sip->sip_request->rq_url));
        isup_len = Make_REL(isup, sizeof isup, ISUP_CAUSE_UNASSIGNED);
    }
    nua_respond(nh, SIP_488_NOT_ACCEPTABLE, NUTAG_WITH_THIS(nua),
                TAG_IF(isup_len, SIPTAG_CONTENT_TYPE_STR(ISUP_CONTENT_TYPE)),
                TAG_IF(isup_len, SIPTAG_PAYLOAD(sip_payload_create(call->home, isup, (isize_t)isup_len))), TAG_END());
    // The offer is not taken: the media list stays as it was before it.
    memcpy(call->media_list, call->saved_media_list, sizeof call->media_list);
    // Tells this outcome apart from the hold path, where the re-INVITE is left open and its 200
    // comes later.
    call->flags |= CALL_REINVITE_ANSWERED_HERE;
}

static void respond_sdp(struct sip_call *call, nua_t *nua, nua_handle_t *nh, const char *sdp)
{
    // An empty or missing SDP leaves its tag out; the 200 is sent all the same.
    nua_respond(nh, SIP_200_OK, NUTAG_WITH_THIS(nua), SIPTAG_ALLOW_EVENTS_STR(SIP_ALLOW_EVENTS),
                TAG_IF(sdp && sdp[0], SOATAG_USER_SDP_STR(sdp)), SOATAG_RTP_SELECT(0),
                TAG_IF(call->contact, SIPTAG_CONTACT(call->contact)), TAG_END());
    call->flags |= CALL_REINVITE_ANSWERED_HERE;
}

static void log_sdp(const char *title, const char *sdp)
{
    char safe[4096];
    // A null text is logged as empty. Keys are masked in the copy, and the 4096 bytes limit the
    // log line, not the SDP that is sent.
    sdp_mask_keys(sdp ? sdp : "", safe, sizeof safe);
    LOG_I("%s%s\n", title, safe);
}

/* The pinned call keeps its media. */
static void answer_pinned(struct sip_call *call, nua_t *nua, nua_handle_t *nh, sip_t const *sip, int sipt,
                          int offer_holds)
{
    // Three outcomes: an offer that still fits the running media is answered with the supported
    // codecs, one that does not fit but does not hold gets an SDP made without that restriction,
    // and one that neither fits nor leaves the call unheld gets a 488.
    if (reinvite_sdp_match_supported(call, sip)) {
        make_sdp(call, 0, 0, 0, 1, NULL);
        log_sdp("answer 200 ok with supported media string:\n", call->current_sdp);
        respond_sdp(call, nua, nh, call->current_sdp);
    } else if (!offer_holds) {
        make_sdp(call, 0, 0, 0, 0, NULL);
        log_sdp("answer 200 ok with supported media string(audio should not hold):\n", call->current_sdp);
        respond_sdp(call, nua, nh, call->current_sdp);
    } else {
        LOG_I("%s: not acceptable! on pinned call\n", sip_stack.name);
        respond_488(call, nua, nh, sip, sipt);
    }
}

/* The hold flag of the offer, or -2 when the offer was refused (answered here). */
static int offer_hold_flag(struct sip_call *call, nua_t *nua, nua_handle_t *nh, sip_t const *sip, int sipt)
{
    // -1 means the offer's direction was not examined. The caller compares the flag with 0 and 1,
    // so -1 leaves the hold state alone.
    if (!call->direction_marks)
        return -1;
    if (call->codecs.t38_enabled)
        return -1;
    // Both pointers now name one text, not two copies, so freeing through both would free it
    // twice.
    call->current_sdp = call->audio_sdp;
    call->image_selected = 0;
    int hold = -1;
    int result = test_caps(sip, sipt, call, &hold);
    // Runs before the result is judged, so the codecs of a refused offer are recorded as well.
    record_offered_codecs(sip, sipt, call);
    // The two "no SDP" results are logged as a contradiction, since the caller has already seen an
    // SDP, but they do not refuse the offer. An unparsable one is logged and then refused with the
    // rest.
    switch (result) {
    case CAPS_NO_SDP:
    case CAPS_NO_SDP_STARTED:
        LOG_E("got re-INVITE without sdp offer%s - test_t38() said: \"it has!\"",
              result == CAPS_NO_SDP_STARTED ? " (media started)" : "");
        return hold;
    case CAPS_ACCEPTABLE: return hold;
    case CAPS_UNPARSABLE: LOG_E("got re-INVITE unparsed sdp offer - test_t38() parsed it!"); break;
    default: break;
    }
    // Not acceptable, and the negative results too: every offer gets an answer.
    LOG_I("%s: %s: not acceptable!\n", sip_stack.name, "self_i_invite");
    respond_488(call, nua, nh, sip, sipt);
    return -2;
}

// The order matters: the saved media list and the cleared answer flag come first, then the test
// for an SDP, then the capability test, and the hold change last. Each step that answers the
// request itself returns at once, so no second answer goes out.
void self_i_reinvite(struct sip_call *call, nua_t *nua, nua_handle_t *nh, sip_t const *sip, int sipt)
{
    if (!call || !sip)
        return;
    if (call->flags & CALL_TRANSFERRED_AWAY) {
        // The user no longer has this call: it is not taken up again.
        LOG_I("%s: call %08x: re-INVITE after the transfer refused, call ended\n", sip_stack.name, call->call_id);
        nua_respond(nh, SIP_481_NO_TRANSACTION, NUTAG_WITH_THIS(nua), TAG_END());
        // The stack still reports the refused INVITE as received: it must not ring as a new call.
        memcpy(call->saved_media_list, call->media_list, sizeof call->saved_media_list);
        call->flags |= CALL_REINVITE_RECEIVED | CALL_REINVITE_ANSWERED_HERE;
        // A call already being ended is not ended a second time.
        if (!(call->flags & CALL_TERMINATING))
            end_transferred_dialog(call);
        return;
    }
    prepare_handle(call, nh, sip);
    LOG_I("%s: call %08x%s: re-INVITE from " URL_PRINT_FORMAT "\n", sip_stack.name, call->call_id,
          call->pinned ? " (pinned)" : "", URL_PRINT_ARGS(sip->sip_from->a_url));
    // Clears what an earlier re-INVITE left behind, before one of the answers below can set it
    // again.
    call->flags &= ~(uint32_t)CALL_REINVITE_ANSWERED_HERE;
    call->flags |= CALL_REINVITE_RECEIVED;
    // Has to come before the offer tests: respond_488() copies this list back when the offer is
    // refused.
    memcpy(call->saved_media_list, call->media_list, sizeof call->saved_media_list);
    int offer_holds = 0;
    if (test_audio_mode(sip, sipt, call, &offer_holds) < 0) {
        LOG_I("re-INVITE w/o SDP\n");
        // A re-INVITE without an offer asks this side to make one, so the 200 carries the SDP and
        // the peer's answer comes in the ACK.
        make_sdp(call, 1, 0, 0, 0, NULL);
        if (call->current_sdp && call->current_sdp[0])
            nua_respond(nh, SIP_200_OK, NUTAG_WITH_THIS(nua), SIPTAG_ALLOW_EVENTS_STR(SIP_ALLOW_EVENTS),
                        SOATAG_USER_SDP_STR(call->current_sdp), SOATAG_RTP_SELECT(0),
                        NUTAG_REFRESH_WITHOUT_SDP(0), TAG_IF(call->contact, SIPTAG_CONTACT(call->contact)),
                        TAG_END());
        call->flags |= CALL_REINVITE_ANSWERED_HERE;
        return;
    }
    int hold = offer_hold_flag(call, nua, nh, sip, sipt);
    // The 488 is already out and the media list restored, so nothing may follow.
    if (hold == -2)
        return;
    LOG_I("%s: call %08x: hold %d/%d", sip_stack.name, call->call_id, (int)call->hold_state, hold);
    // Handled before the hold logic, so a pinned call keeps its hold_state whatever the offer
    // says.
    if (call->pinned) {
        answer_pinned(call, nua, nh, sip, sipt, offer_holds);
        return;
    }
    // Just two pairs of state and offer count as a change: 0 with 1 is put on hold, 1 with 0 is
    // taken back. A repeated hold (1 with 1), an unexamined offer (-1) or another state falls to
    // the "CHANGE MODE" branch, which sends no hold message.
    const char *change = call->hold_state == 0 && hold == 1 ? "PUT TO" : call->hold_state == 1 && hold == 0 ? "GET FROM" : NULL;
    if (!change) {
        LOG_I("%s: call %08x: CHANGE MODE\n", sip_stack.name, call->call_id);
        return;
    }
    LOG_I("%s: call %08x: %s HOLD\n", sip_stack.name, call->call_id, change);
    call->flags |= CALL_HOLD_REINVITE;
    // hold is 0 or 1 here, as the other values have returned. The state is stored before the
    // message goes out, so the same offer coming again is no longer seen as a change.
    call->hold_state = (uint32_t)hold;
    if (sip_stack.task) {
        struct call_address to = peer_address(call);
        itc_send_hold(sip_stack.task, &to);
    }
}
