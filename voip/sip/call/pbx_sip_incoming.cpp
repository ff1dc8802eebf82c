/* Incoming INVITE: the preparation common to new calls and re-INVITEs, then the checks of a
 * new call in their fixed order, the Calls row and the handle's parameters. Ringing and the
 * 18x follow on the stack's "received" call state (pbx_sip_answer.cpp). */
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <sofia-sip/msg_mime.h>
#include <sofia-sip/nua_tag.h>
#include <sofia-sip/soa_tag.h>
#include <sofia-sip/sip_status.h>

#include "database/database.h"
#include "links/send_message_to_quillon.h"
#include "sip/call/pbx_isup.h"
#include "sip/pbx_sip.h"
#include "sip/sdp/sdp_negotiate.h"
#include "stunnerc/stunnerc.h"

#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

#define MAX_CALLS 10

/* What the preparation learns of one INVITE. */
struct invite {
    nua_t *nua;
    nua_handle_t *nh;
    struct sip_call *call; /* the dialog's record of a re-INVITE */
    sip_t const *sip;
    int calls_count;
    struct sip_endpoint *ep;
    int account;
    int profile;
    int isup;        /* SIP-T: an ISUP body came with the INVITE */
    struct sip_call *replaced;
    int rel100;      /* the INVITE asks for or supports 100rel */
    int use_rel;     /* and the profile does not refuse it */
    int reduce_media;
    int peer_update;
    char supported[256];
};

static const char *yes_no(int v)
{
    return v ? "YES" : "NO";
}

/* A part header "Content-Type: application/ISUP" in a multipart body's text (not terminated). */
static int isup_part_in_text(const char *text, size_t len)
{
    static const char key[] = "content-type: application/isup";
    const size_t n = sizeof key - 1;
    for (size_t i = 0; i + n <= len; i++)
        if ((i == 0 || text[i - 1] == '\n') && strncasecmp(text + i, key, n) == 0)
            return 1;
    return 0;
}

/* "application/ISUP" in the body's type or in one part of a multipart body. */
static int has_isup_body(sip_t const *sip)
{
    const sip_content_type_t *ct = sip->sip_content_type;
    if (!ct || !ct->c_type)
        return 0;
    if (strncasecmp(ct->c_type, "application/ISUP", 16) == 0 && sip->sip_payload) {
        LOG_I("recv ISUP part not in multipart");
        return 1;
    }
    if (strncasecmp(ct->c_type, "multipart/", 10) != 0)
        return 0;
    int found = 0;
    // The stack parses an accepted multipart body into its parts.
    for (const msg_multipart_t *p = sip->sip_multipart; p && !found; p = p->mp_next)
        found = p->mp_content_type && p->mp_content_type->c_type &&
                strncasecmp(p->mp_content_type->c_type, "application/ISUP", 16) == 0;
    if (!found && sip->sip_payload && sip->sip_payload->pl_data)
        found = isup_part_in_text(sip->sip_payload->pl_data, sip->sip_payload->pl_len);
    if (found)
        LOG_I("recv ISUP part in multipart");
    return found;
}

/* A final refusal, with an ISUP Release of cause as body for a SIP-T call (cause 0: none). */
static void respond_refusal(struct invite *in, int status, const char *phrase, int cause)
{
    sip_payload_t *rel = in->isup && cause ? isup_rel_payload(sip_stack.home, cause) : NULL;
    nua_respond(in->nh, status, phrase, NUTAG_WITH_THIS(in->nua), TAG_IF(rel, SIPTAG_CONTENT_TYPE_STR(ISUP_CONTENT_TYPE)),
                TAG_IF(rel, SIPTAG_PAYLOAD(rel)), TAG_END());
    su_free(sip_stack.home, rel);
}

/* The refusal a profile's RefuseReason asks for (486 for an unset or unknown one). */
static void respond_refuse_reason(struct invite *in, int reason, const char *what, int cause)
{
    int status = refuse_status(reason, what);
    respond_refusal(in, status, sip_status_phrase(status), cause);
}

static void drop_handle(struct invite *in)
{
    nua_handle_destroy(in->nh);
    in->nh = NULL;
}

/* The call an INVITE with Replaces takes the place of. */
static void find_replaced(struct invite *in)
{
    sip_t const *sip = in->sip;
    if (!profiles[in->profile].UseReplaces || !sip->sip_replaces)
        return;
    LOG_I("%s: INVITE from " URL_PRINT_FORMAT " have replaces", sip_stack.name,
          URL_PRINT_ARGS(sip->sip_from ? sip->sip_from->a_url : sip_no_url));
    nua_handle_t *h = nua_handle_by_replaces(in->nua, sip->sip_replaces);
    if (!h) {
        LOG_W("can't find nua_handle by Replaces!\n");
        return;
    }
    struct sip_call *old = sip_call_by_handle(h);
    nua_handle_unref(h);
    if (!old) {
        LOG_W("can't find replacing call!\n");
        return;
    }
    in->replaced = old;
    if (old->hold_state == 0 || old->hold_state == 3) {
        LOG_I("Replacing call %08x\n", old->call_id);
        sdp_parser_t *parser = NULL;
        if (check_sdp_presence(sip, in->isup, old, &parser) == 1)
            old->hold_state = 1;
        if (parser)
            sdp_parser_free(parser);
    }
}

/* Steps 1-6; 1 when the INVITE was answered here. */
static int prepare(struct invite *in)
{
    sip_t const *sip = in->sip;
    in->calls_count = sql_get_calls_count();
    in->ep = sip->sip_request ? self_url_endpoint(sip_stack.home, sip->sip_request->rq_url, 0) : NULL;
    in->account = in->ep ? in->ep->index : 0;
    in->profile = in->ep ? accounts[in->account].profile : 0;
    if (in->profile < 0 || in->profile >= SIP_ACCOUNTS)
        in->profile = 0;
    in->isup = has_isup_body(sip);
    find_replaced(in);
    const struct sip_profile *p = &profiles[in->profile];
    in->rel100 = peer_requires_100rel(sip) || peer_supports_100rel(sip);
    in->use_rel = in->rel100 && p->Use100Rel != 2;
    in->reduce_media = p->ReduceInactiveMedia != 0;
    in->peer_update = peer_allows_update(sip);
    get_support_params(in->profile, in->supported);
    if (peer_requires_100rel(sip) && p->Use100Rel == 2) {
        nua_respond(in->nh, SIP_420_BAD_EXTENSION, NUTAG_WITH_THIS(in->nua), SIPTAG_SUPPORTED_STR(in->supported),
                    SIPTAG_UNSUPPORTED_STR("100rel"), TAG_END());
        // A dialog's handle stays with its call record.
        if (!in->call)
            drop_handle(in);
        return 1;
    }
    return 0;
}

/* The diversion text of a Diversion header: after the last ':' (or the '<') up to '@' or
 * '>'; 0 when the header gives none. */
static int diversion_text(const char *value, char *out, size_t size)
{
    const char *lt = value ? strchr(value, '<') : NULL;
    if (!lt)
        return 0;
    const char *start = lt + 1;
    const char *end = start + strcspn(start, "@>");
    for (const char *c = start; c < end; c++)
        if (*c == ':')
            start = c + 1;
    size_t n = (size_t)(end - start);
    if (n == 0)
        return 0;
    if (n >= size)
        n = size - 1;
    memcpy(out, start, n);
    out[n] = '\0';
    return 1;
}

static void autoanswer_header(struct sip_call *call, const char *log_received, const char *value, const char *ok,
                              const char *not_ok)
{
    if (log_received)
        LOG_I(log_received, value);
    LOG_I("%s", detect_autoanswer(value, call) ? ok : not_ok);
}

/* Steps 12-13: auto-answer requests and the diversion of the headers. */
static void read_call_headers(struct sip_call *call, sip_t const *sip)
{
    if (sip->sip_call_info) {
        char *text = sip_header_as_string(call->home, (sip_header_t const *)sip->sip_call_info);
        autoanswer_header(call, NULL, text ? text : "", "Processed AutoAnswer successfully (Call-Info header)",
                          "AutoAnswer not processed (Call-Info header)");
        su_free(call->home, text);
    }
    for (sip_unknown_t const *u = sip->sip_unknown; u; u = u->un_next) {
        const char *name = u->un_name, *value = u->un_value ? u->un_value : "";
        if (!name)
            continue;
        if (strcasecmp(name, "Auto-Answer") == 0)
            autoanswer_header(call, "received header Auto-Answer: %s\n", value,
                              "Processed AutoAnswer successfully (Auto-Answer header)",
                              "AutoAnswer not processed (Auto-Answer header)");
        else if (strcasecmp(name, "Answer-Mode") == 0)
            autoanswer_header(call, "received header Answer-Mode: %s\n", value,
                              "Processed AutoAnswer successfully (Anwer-Mode header)",
                              "AutoAnswer not processed (Answer-Mode)");
        else if (strcasecmp(name, "Alert-Info") == 0)
            autoanswer_header(call, "received header Alert-Info: %s\n", value,
                              "Processed AutoAnswer successfully (Alert-Info)", "AutoAnswer not processed (Alert-Info)");
        else if (strcasecmp(name, "Diversion") == 0)
            diversion_text(value, call->forward_number, sizeof call->forward_number);
    }
}

/* A refused call record that never had a Calls row: the record and the handle go. */
static void drop_call(struct invite *in, struct sip_call *call)
{
    drop_handle(in);
    self_call_destroy(call);
}

/* Intercom requested while the account's intercom is off. 1 when refused. */
static int refuse_intercom(struct invite *in, struct sip_call *call)
{
    if (call->autoanswer_kind != 1 || accounts[in->account].intercom.enabled)
        return 0;
    LOG_W("Intercom call when it's off. Sending busy on that");
    call->clear_reason = 3;
    call->autoanswer_kind = 0;
    call->autoanswer_delay = 0;
    call->autoanswer_mute = 0;
    int reason = profiles[in->profile].RefuseReason;
    LOG_I("SIP Profile: %d\n", in->profile);
    LOG_I("SIP disconnectCode: %d\n", reason);
    respond_refuse_reason(in, reason, "busy", 58);
    drop_call(in, call);
    return 1;
}

/* The offer against the codec table. 1 when refused. */
static int refuse_offer(struct invite *in, struct sip_call *call)
{
    if (in->replaced)
        call->flags |= CALL_REPLACING;
    call->group_index = -1;
    call->peer.group_id = -1;
    int r = test_caps(in->sip, in->isup, call, NULL);
    switch (r) {
    case CAPS_NO_SDP: LOG_I("Got INVITE without sdp offer"); return 0;
    case CAPS_NO_SDP_STARTED: LOG_I("Got INVITE without sdp offer - media started - possibly \"ping\""); return 0;
    case CAPS_ACCEPTABLE: return 0;
    case CAPS_UNPARSABLE: LOG_I("Got INVITE unparsed sdp offer"); break;
    default: break; // 3, and the negative results: an offer that cannot be taken
    }
    const url_t *ruri = in->sip->sip_request->rq_url;
    LOG_I("%s: " URL_PRINT_FORMAT ": not acceptable!\n", sip_stack.name, URL_PRINT_ARGS(ruri));
    if (in->isup)
        LOG_I("%s: SIP_T %s (" URL_PRINT_FORMAT ")", sip_stack.name, "NE1_UNASSIGNED_NUMBER", URL_PRINT_ARGS(ruri));
    respond_refusal(in, SIP_488_NOT_ACCEPTABLE, 65);
    drop_handle(in);
    // No Calls row yet: the writer keeps no history of it and the UI, which never saw the
    // call, gets no end report.
    sip_call_end_rows(call);
    self_call_destroy(call);
    return 1;
}

/* Copies of the request's headers on the record. 1 when they failed. */
static int copy_headers(struct invite *in, struct sip_call *call)
{
    sip_t const *sip = in->sip;
    record_offered_codecs(sip, in->isup, call);
    call->from = sip_from_dup(call->home, sip->sip_from);
    call->to = sip_to_dup(call->home, sip->sip_to);
    sip_request_t *rq = sip_request_dup(call->home, sip->sip_request);
    if (!call->rpid && sip->sip_unknown)
        rpid_from_unknown(call, sip->sip_unknown);
    if (!call->remote_contact && sip->sip_contact) {
        call->remote_contact = sip_contact_dup(call->home, sip->sip_contact);
        store_call_id_header(call, sip->sip_call_id);
    }
    if (!call->privacy && sip->sip_privacy)
        call->privacy = sip_privacy_dup(call->home, sip->sip_privacy);
    if (sip_p_asserted_identity(sip))
        call->pai = sip_p_asserted_identity_dup(call->home, sip_p_asserted_identity(sip));
    if (sip_remote_party_id(sip))
        call->rpid = sip_remote_party_id_dup(call->home, sip_remote_party_id(sip));
    if (in->isup)
        call->sip_t = 1;
    if (call->from && call->to && rq) {
        su_free(call->home, rq);
        return 0;
    }
    LOG_E("%s: error, can't duplicate headers!\n", sip_stack.name);
    nua_respond(in->nh, SIP_500_INTERNAL_SERVER_ERROR, NUTAG_WITH_THIS(in->nua), TAG_END());
    drop_handle(in);
    sip_call_end_rows(call);
    self_call_destroy(call);
    return 1;
}

/* Refused after the Calls row exists: history row, row removed, the UI told by report (IPC
 * 152 or 151), record and handle gone. */
static void end_refused(struct invite *in, struct sip_call *call, void (*report)(int account))
{
    sip_call_remove_rows(call);
    report(in->account);
    drop_call(in, call);
}

/* Steps 22-24; 1 when the call was refused or forwarded. */
static int refuse_by_services(struct invite *in, struct sip_call *call)
{
    const struct sip_profile *p = &profiles[in->profile];
    struct account_config *acc = &accounts[in->account];
    if (getVASMode(in->account, VAS_DND) != VAS_DISABLED) {
        LOG_I("DND response with code: %d\n", p->RefuseReason);
        if (p->RefuseReason == 486)
            busy_or_forward(call, in->nh);
        else
            respond_refuse_reason(in, p->RefuseReason, "DND", 0);
        call->clear_reason = 20;
        end_refused(in, call, sendCallDND);
        return 1;
    }
    if (getVASMode(in->account, VAS_CFU) != VAS_DISABLED) {
        LOG_I("Call Forward Unconditional\n");
        forward_by_service(call, VAS_CFU);
        end_refused(in, call, sendCallForwarded);
        return 1;
    }
    int waiting = acc->call_features ? acc->call_features->call_waiting : 1;
    int count = sql_get_calls_count();
    if (!waiting && count > 1) {
        LOG_I("%s: CallWaiting = false, call counter %d, send busy\n", "checkCallWaiting", count);
        busy_or_forward(call, in->nh);
        end_refused(in, call, sendCallForwarded);
        return 1;
    }
    return 0;
}

/* No-answer forwarding, armed only for calls nobody asked to answer at once. */
static void arm_cfnr(struct invite *in, struct sip_call *call)
{
    if (call->autoanswer_kind != 0 || getVASMode(in->account, VAS_CFNR) == VAS_DISABLED)
        return;
    int timeout = getCFNRTimeout(in->account);
    if (timeout > 0) {
        call->cfnr_timer = su_timer_create(su_root_task(sip_stack.root), (su_duration_t)timeout * 1000);
        su_timer_set(call->cfnr_timer, self_call_forward_no_reply, (su_timer_arg_t *)call);
        LOG_I("%s(): timer initialized", "checkCFNR");
    } else if (timeout == 0 && !(call->flags & CALL_TERMINATING)) {
        LOG_I("%s(): zero timeout, redirecting immediately", "checkCFNR");
        forward_by_service(call, VAS_CFNR);
    }
}

/* Steps 26-29: media address, handle parameters, binding and the call's own Contact. */
static void prepare_handle(struct invite *in, struct sip_call *call)
{
    sip_t const *sip = in->sip;
    const struct sip_profile *p = &profiles[in->profile];
    const char *host = sip->sip_from && sip->sip_from->a_url->url_host ? sip->sip_from->a_url->url_host : "";
    if (p->stun_enabled || p->public_address_in_use) {
        LOG_I("Checking Via host...\n");
        if (sip->sip_via && sip->sip_via->v_host)
            host = sip->sip_via->v_host;
    }
    char public_ip[50] = "";
    int mapped = 0;
    stun_get_public_ip(in->account, host, 1, public_ip, sizeof public_ip, (int)call->local_rtp_port, &mapped);
    if (mapped > 0)
        call->adv_rtp_port = mapped;
    if (call->codecs.rtcp_enabled) {
        char rtcp_ip[50];
        int rtcp_mapped = 0;
        stun_get_public_ip(in->account, host, 1, rtcp_ip, sizeof rtcp_ip, (int)call->local_rtp_port + 1, &rtcp_mapped);
        if (rtcp_mapped > 0)
            call->adv_rtcp_port = rtcp_mapped;
    }
    nua_set_hparams(in->nh, NUTAG_AUTOANSWER(0), SIPTAG_SUPPORTED_STR(in->supported),
                    TAG_IF(p->TimerEnable, NUTAG_SESSION_TIMER(p->TimerSessionExpires)),
                    TAG_IF(p->TimerEnable, NUTAG_MIN_SE(p->TimerMinSE)), SOATAG_ADDRESS(public_ip),
                    NUTAG_EARLY_MEDIA(in->use_rel), TAG_IF(!in->peer_update, NUTAG_UPDATE_REFRESH(0)), TAG_END());
    call->rel100 = (uint32_t)in->rel100;
    if (in->use_rel)
        snprintf(call->require_text, sizeof call->require_text, "100rel");
    nua_handle_bind(in->nh, call);
    call->nh = in->nh;
    call->contact = build_contact(call, in->ep, public_ip[0] ? public_ip : NULL, call->sip_t, call);
    store_call_id_header(call, sip->sip_call_id);
    call->peer.call_id = call->call_id;
    call->peer.port = (uint8_t)in->account;
    snprintf(call->peer.task, sizeof call->peer.task, "pbx");
    LOG_I("%s: handle call id 0x%08X, call id 0x%08X\n", sip_stack.name,
          sip->sip_call_id ? sip->sip_call_id->i_hash : 0, call->call_id);
}

/* Steps 8-29 for an INVITE outside any dialog of the phone. */
static void new_call(struct invite *in)
{
    sip_t const *sip = in->sip;
    const url_t *ruri = sip->sip_request->rq_url;
    LOG_I("%s: INVITE from " URL_PRINT_FORMAT "simple call\n", sip_stack.name,
          URL_PRINT_ARGS(sip->sip_from ? sip->sip_from->a_url : sip_no_url));
    if (!in->ep) {
        LOG_I("%s: no such user (" URL_PRINT_FORMAT ")! SIP_T %s\n", sip_stack.name, URL_PRINT_ARGS(ruri),
              yes_no(in->isup));
        if (in->isup)
            LOG_I("%s: SIP_T %s (" URL_PRINT_FORMAT ")", sip_stack.name, "NE3_NO_ROUT_DESTINATION",
                  URL_PRINT_ARGS(ruri));
        respond_refusal(in, SIP_404_NOT_FOUND, 3);
        drop_handle(in);
        return;
    }
    if (in->calls_count >= MAX_CALLS) {
        LOG_W("%s: incoming call without appropriate replaces.. but must have!", sip_stack.name);
        if (in->isup)
            LOG_I("%s: SIP_T NE17_USER_BUSY (" URL_PRINT_FORMAT ")", sip_stack.name, URL_PRINT_ARGS(ruri));
        respond_refusal(in, SIP_486_BUSY_HERE, 17);
        drop_handle(in);
        return;
    }
    struct sip_call *call = sip_call_create(in->ep, 0, in->profile);
    if (!call) {
        LOG_E("%s: error, can't create call!\n", sip_stack.name);
        nua_respond(in->nh, SIP_500_INTERNAL_SERVER_ERROR, NUTAG_WITH_THIS(in->nua), TAG_END());
        drop_handle(in);
        return;
    }
    read_call_headers(call, sip);
    if (refuse_intercom(in, call))
        return;
    const struct account_config *acc = &accounts[in->account];
    if (call->autoanswer_kind == 0 && acc->autoanswer.enabled) {
        call->autoanswer_kind = 2;
        call->autoanswer_delay = acc->autoanswer.delay < 0 ? 0 : acc->autoanswer.delay;
        call->autoanswer_mute = (uint32_t)acc->autoanswer.mute;
    }
    if (refuse_offer(in, call) || copy_headers(in, call))
        return;
    const char *user = call->from->a_url->url_user ? call->from->a_url->url_user : "anonymous";
    int id = sql_insert_call(user, in->account);
    call->call_id = id > 0 ? (uint32_t)id : 0;
    if (getVASMode(in->account, VAS_DND) == VAS_DISABLED)
        sendCallState(call->call_id, "ringing");
    call->nh = in->nh;
    // A call in progress is replaced at once (self_callstate_received): do-not-disturb,
    // forwarding, call waiting and auto-answer are about new calls, not this one.
    const struct sip_call *old = in->replaced;
    if (old && (old->flags & CALL_CONNECTED) && !(old->flags & CALL_TERMINATING)) {
        call->replaces_call_id = old->call_id;
        call->autoanswer_kind = 0;
    } else {
        if (refuse_by_services(in, call))
            return;
        arm_cfnr(in, call);
    }
    prepare_handle(in, call);
}

void self_i_invite(nua_t *nua, nua_handle_t *nh, struct sip_call *call, sip_t const *sip)
{
    if (!nh)
        return;
    if (!sip || !sip->sip_request) {
        LOG_W("%s() sip or sip_request is null", "self_i_invite");
        nua_respond(nh, SIP_400_BAD_REQUEST, NUTAG_WITH_THIS(nua), TAG_END());
        if (!call)
            nua_handle_destroy(nh);
        return;
    }
    // A new call without a Contact gives no address for our requests in its dialog (a BYE
    // could not reach the caller): refused as RFC 3261 asks of a request that lacks it.
    if (!call && !sip->sip_contact) {
        LOG_W("%s: INVITE from " URL_PRINT_FORMAT " without Contact refused\n", sip_stack.name,
              URL_PRINT_ARGS(sip->sip_from ? sip->sip_from->a_url : sip_no_url));
        nua_respond(nh, 400, "Missing Contact", NUTAG_WITH_THIS(nua), TAG_END());
        nua_handle_destroy(nh);
        return;
    }
    struct invite in;
    memset(&in, 0, sizeof in);
    in.nua = nua;
    in.nh = nh;
    in.sip = sip;
    in.call = call;
    if (prepare(&in))
        return;
    if (call && in.calls_count <= MAX_CALLS - 1) {
        self_i_reinvite(call, nua, nh, sip, in.isup);
        return;
    }
    new_call(&in);
}
