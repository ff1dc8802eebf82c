/* Transfers a peer asks of this phone: an incoming REFER makes a new call to its Refer-To
 * target, whose progress goes back to the referrer as sipfrag NOTIFYs. */
#include <stdio.h>
#include <string.h>

#include <sofia-sip/msg_header.h>
#include <sofia-sip/sip_status.h>

#include "database/database.h"
#include "links/send_message_to_quillon.h"
#include "sip/pbx_sip.h"
#include "sip/sdp/sdp_codecs.h"
#include "sip/sdp/sdp_media.h"
#include "stunnerc/stunnerc.h"

// Carries out a transfer the other side asks for: it checks the REFER, builds a second call record
// to the Refer-To target and sends its INVITE. Up to the 202 a failure is answered on the REFER
// itself; later ones go back as a NOTIFY on the referring call's handle. The new call copies what
// it needs into its own memory home and is dropped as a whole when a step fails. The referring
// call is not ended here, and the new one keeps its id.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

// The body is a bare status line, such as "SIP/2.0 100 Trying" for the first report. A return of 0
// means only that the NOTIFY was handed to the stack, while -1 means that none was sent.
int notify_refer_progress(struct sip_call *call, const char *state, int status, const char *phrase)
{
    if (!call || !call->nh || !state)
        return -1;
    sip_subscription_state_t *ss = format_subscription_state(call->home, "%s;expires=30", state);
    if (!ss)
        return -1;
    char body[128];
    snprintf(body, sizeof body, "SIP/2.0 %u %s\r\n", (unsigned)status, phrase ? phrase : "");
    nua_notify(call->nh, SIPTAG_SUBSCRIPTION_STATE(ss), SIPTAG_EVENT_STR("refer"),
               SIPTAG_CONTENT_TYPE_STR("message/sipfrag"), SIPTAG_PAYLOAD_STR(body), SIPTAG_ACCEPT(NO_ACCEPT),
               TAG_END());
    return 0;
}

/* The Replaces value among a Refer-To's headers, checked: a value that would add headers to our
 * INVITE is left out. */
static const char *refer_replaces(su_home_t *home, url_t const *url)
{
    if (!url->url_headers)
        return NULL;
    // The search works on a copy, so the URL of the received message stays as it came.
    char *headers = su_strdup(home, url->url_headers);
    const char *value = headers ? find_replaces_param(headers) : NULL;
    if (value && !replaces_is_safe(value)) {
        LOG_W("%s: Replaces of the Refer-To is not one header, INVITE sent without it\n", sip_stack.name);
        return NULL;
    }
    return value;
}

/* The new call N is given up; its row (when made) and its screen go with it. */
static void drop_referred(struct sip_call *n)
{
    // A call_id of 0 means that no row was made, so there is neither a row to delete nor a screen
    // to close.
    if (n->call_id) {
        sql_delete_call_by_id((int)n->call_id);
        sendCallEnd(n->call_id, -1);
    }
    if (n->nh)
        nua_handle_destroy(n->nh);
    // Cleared so that self_call_destroy does not meet a handle that is already destroyed.
    n->nh = NULL;
    self_call_destroy(n);
}

// The SIP_4xx and SIP_5xx names expand to a status and its phrase, which fill both parameters.
static void refuse(nua_t *nua, nua_handle_t *nh, int status, const char *phrase)
{
    nua_respond(nh, status, phrase, NUTAG_WITH_THIS(nua), TAG_END());
}

void self_i_refer(nua_t *nua, nua_handle_t *nh, struct sip_call *k, sip_t const *sip)
{
    if (!sip || !sip->sip_refer_to) {
        LOG_W("%s(): no sip - exiting\n", "self_i_refer");
        if (sip)
            refuse(nua, nh, SIP_400_BAD_REQUEST);
        return;
    }
    url_t const *rt = sip->sip_refer_to->r_url;
    log_url("Refer-To: ", rt);
    // Checked before anything is created, so a refusal leaves nothing to clean up.
    if (k->pinned) {
        LOG_W("%s: call 0x%08X is pinned - refer forbidden", sip_stack.name, k->call_id);
        refuse(nua, nh, SIP_403_FORBIDDEN);
        return;
    }
    struct sip_endpoint *ep = k->endpoint;
    int account = sip_call_account(k);
    const struct sip_profile *prof = get_profile(k->profile);
    struct sip_call *n = sip_call_create(ep, 0, k->profile);
    if (!n) {
        LOG_E("%s: error, can't create call!\n", sip_stack.name);
        refuse(nua, nh, SIP_500_INTERNAL_SERVER_ERROR);
        return;
    }
    const char *ruser = rt->url_user ? rt->url_user : "";
    const char *rhost = rt->url_host ? rt->url_host : "";
    // Only the To header takes the profile's domain; the INVITE still goes to the Refer-To host.
    // With "sip:200@pbx" and Domain "corp", To is "<sip:200@corp>" while target becomes
    // "sip:200@pbx:5060".
    const char *domain = k->profile >= 0 && k->profile < 8 && prof->Domain[0] ? prof->Domain : rhost;
    n->to = format_to(n->home, "<sip:%s@%s%s>", ruser, domain, prof->UserPhone ? ";user=phone" : "");
    const char *replaces = prof->UseReplaces ? refer_replaces(n->home, rt) : NULL;
    n->from = sip->sip_from ? sip_from_dup(n->home, sip->sip_from) : NULL;
    if (!n->to || !n->from) {
        LOG_E("%s: error, can't duplicate headers!\n", sip_stack.name);
        refuse(nua, nh, SIP_500_INTERNAL_SERVER_ERROR);
        drop_referred(n);
        return;
    }
    n->contact = build_contact(n, ep, rhost, 0, k);
    // The row is the call this phone now makes: to the target, outgoing, named as the
    // Refer-To names it (the answer's identity may name it later).
    int id = sql_outgoing_call(ruser[0] ? ruser : rhost, account, 0);
    // A failed insert does not stop the transfer: the id becomes 0, the value drop_referred reads
    // as no row.
    n->call_id = id > 0 ? (uint32_t)id : 0;
    if (n->call_id && sip->sip_refer_to->r_display && sip->sip_refer_to->r_display[0]) {
        char *name = msg_unquote_dup(n->home, sip->sip_refer_to->r_display);
        if (name)
            sql_update_name((int)n->call_id, name);
    }
    if (sip->sip_referred_by)
        n->referred_by = sip_referred_by_dup(n->home, sip->sip_referred_by);

    sip_from_t *from = NULL;
    const char *proxy = NULL;
    if (make_account_from(account, k, &from, &proxy) != 0) {
        LOG_E("%s: call %08x: can't create sip_from!\n", sip_stack.name, k->call_id);
        refuse(nua, nh, SIP_500_INTERNAL_SERVER_ERROR);
        drop_referred(n);
        return;
    }
    // Both settings are needed. Otherwise proxy is reset, and the handle gets no default proxy
    // further down.
    int outbound = prof->proxy_mode != 0 && prof->OutboundMode;
    if (!outbound)
        proxy = NULL;
    // Without a user part the "@" is left out too, giving "sip:pbx:5060". A port named in the
    // Refer-To replaces 5060.
    char *target = su_sprintf(n->home, "sip:%s%s%s:%s", ruser, ruser[0] ? "@" : "", rhost,
                              rt->url_port ? rt->url_port : "5060");
    LOG_I("targeturl for referring invite : <%s>\n", target);
    char media_address[50] = "";
    int adv = -1;
    stun_get_public_ip(account, rhost, 1, media_address, sizeof media_address, (int)n->local_rtp_port, &adv);
    // adv starts at -1, so the record keeps its advertised port unless the lookup gives a positive
    // one.
    if (adv > 0)
        n->adv_rtp_port = adv;
    nua_t *agent = nua;
    sip_call_id_t *cid = prof->InsertIPInCallID ? sip_call_id_create(n->home, voip_cfg.signalling_address) : NULL;
    // The record n is attached to the handle, so the stack's events for the new call come back
    // with it. An empty media_address or a missing Call-ID leaves out its tag, and the stack uses
    // its own choice.
    n->nh = agent ? nua_handle(agent, n, SIPTAG_FROM(from), SIPTAG_TO(n->to), SIPTAG_CONTACT(k->contact),
                               NUTAG_URL(target), TAG_IF(cid, SIPTAG_CALL_ID(cid)),
                               TAG_IF(media_address[0], SOATAG_ADDRESS(media_address)),
                               TAG_IF(n->referred_by, SIPTAG_REFERRED_BY(n->referred_by)), TAG_END())
                  : NULL;
    if (!n->nh) {
        LOG_E("%s: call %08x: can't create nua handle!\n", sip_stack.name, k->call_id);
        refuse(nua, nh, SIP_500_INTERNAL_SERVER_ERROR);
        drop_referred(n);
        return;
    }
    if (outbound && proxy)
        nua_set_hparams(n->nh, NTATAG_DEFAULT_PROXY(proxy), TAG_END());
    snprintf(n->next_hop, sizeof n->next_hop, "%s", rhost);
    LOG_I("%s: call %08x: INVITE to %s\n", sip_stack.name, n->call_id, target);
    // From here the REFER has its final answer, so refuse() can no longer be used. The steps above
    // that may still refuse must stay above this line, and a failure below it is reported with a
    // "terminated" NOTIFY.
    nua_respond(nh, SIP_202_ACCEPTED, NUTAG_WITH_THIS(nua), TAG_END());
    // When even this first report can't be built, a closing one would fail in the same way, so the
    // new call is dropped without it.
    if (notify_refer_progress(k, "active", 100, "Trying") != 0) {
        LOG_E("%s: call %08x: can't create subscription state fo NOTIFY!\n", sip_stack.name, k->call_id);
        drop_referred(n);
        return;
    }
    LOG_I("%s: %s() call %08x -> call_id %08x", sip_stack.name, "self_i_refer", k->call_id, n->call_id);
    n->peer.call_id = n->call_id;
    n->peer.port = (uint8_t)account;
    snprintf(n->peer.task, sizeof n->peer.task, "%s", "pbx");
    n->peer.group_id = -1;
    // The offer has to exist before send_invite. Without it the referrer is told 500 and the new
    // call goes away before any INVITE.
    if (make_sdp(n, 1, 0, 0, 0, NULL) < 0) {
        LOG_E("%s: call %08x: no SDP offer, no INVITE\n", sip_stack.name, n->call_id);
        notify_refer_progress(k, "terminated", 500, "Internal Server Error");
        drop_referred(n);
        return;
    }
    if (replaces) {
        LOG_I("INVITE with Replaces header: %s\n", replaces);
        // The value goes into a raw header line, which is why refer_replaces lets through only one
        // that passed replaces_is_safe.
        n->extra_header = su_sprintf(n->home, "Replaces: %s", replaces);
    }
    if (prof->Use100Rel == 1) {
        n->rel100_required = 1;
        snprintf(n->require_text, sizeof n->require_text, "%s", "100rel");
    }
    n->invite_kind = INVITE_INITIAL;
    n->flags |= CALL_REFERRED | CALL_OUTGOING;
    // The origin is kept as an id and not as a pointer, so nothing dangles if the referring call
    // ends first.
    n->refer_origin = k->call_id;
    if (send_invite(n, NULL, target) != 0) {
        notify_refer_progress(k, "terminated", 500, "Internal Server Error");
        drop_referred(n);
        return;
    }
    // As for any call the program places itself, the UI opens its screen.
    sendCallInvite(account, n->call_id, 1, 0, 0, 0);
}
