/* Outgoing calls: msg_call from the pbx side becomes a call record, a handle and the initial
 * INVITE; send_invite also sends the hold/resume and media-mode re-INVITEs. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <sofia-sip/nua_tag.h>
#include <sofia-sip/sip_header.h>
#include <sofia-sip/soa_tag.h>

#include "core/pbx_ports.h"
#include "database/database.h"
#include "links/send_message_to_quillon.h"
#include "sip/call/pbx_isup.h"
#include "sip/pbx_sip.h"
#include "sip/stack/pbx_sip_params.h"
#include "stunnerc/stunnerc.h"

// Starts outgoing calls and sends every kind of INVITE that a call record asks for. self_on_call
// reads the Calls row through outgoing_target, creates the record, then fills in SIP parameters,
// Contact, media address, handle and SDP offer in that order, since each step uses results of the
// ones before. send_invite works from the record alone, with invite_kind choosing between the
// first INVITE, hold or resume, and a media change. Until the INVITE is handed to the stack, a
// failure after the record exists goes through outgoing_failed and then outgoing_destroy, so that
// row, handle and record go together.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

#define SIPT_DISPOSITION "signal;handling=required"
#define ISUP_HOLD 0xF9
#define ISUP_RETRIEVAL 0xFA
#define ISUP_EVENT_PROGRESS 2

// NULL means that no proxy applies: the profile id is out of range, proxy mode is off or the
// current server index is out of range. The text belongs to the profile and may carry a port, so
// callers that need a bare host cut it at the ':'.
const char *get_cur_proxy(int profile)
{
    if (profile < 0 || profile >= SIP_ACCOUNTS) {
        LOG_W("%d is not profile id, return settings from profile 0\n", profile);
        return NULL;
    }
    const struct sip_profile *p = &profiles[profile];
    if (!p->proxy_mode || p->current_server < 0 || p->current_server >= VOIP_PROXIES)
        return NULL;
    return p->servers[p->current_server].ProxyServer;
}

/* "Replaces: <value>" of an extra header goes as a parsed header, never as free text. */
static const char *replaces_value(const char *header)
{
    // The result points into header and is not a copy. "Replaces: abc;to-tag=1" gives
    // "abc;to-tag=1"; any other header gives NULL and is sent as free text by send_invite.
    static const char name[] = "Replaces:";
    if (!header || strncasecmp(header, name, sizeof name - 1) != 0)
        return NULL;
    const char *v = header + sizeof name - 1;
    while (*v == ' ' || *v == '\t')
        v++;
    return v;
}

static void url_text(const url_t *u, char *out, size_t size)
{
    if (u)
        url_e(out, (isize_t)size, u);
    else if (size)
        out[0] = '\0';
    // A URL longer than the buffer is cut, and the last byte is set here so that the text ends in
    // any case.
    if (size)
        out[size - 1] = '\0';
}

// Returns 0 once the INVITE is handed to the stack, which says nothing about the peer's answer,
// and -1 when nothing was sent. The caller sets invite_kind and the matching SDP first; on -1 the
// record and its handle are left for the caller to clean up.
int send_invite(struct sip_call *call, const char *default_proxy, const char *url)
{
    if (!call) {
        LOG_E("%s() no call", "send_invite");
        return -1;
    }
    if (!call->nh) {
        LOG_E("%s: call %08x: no handle, no INVITE\n", sip_stack.name, call->call_id);
        return -1;
    }
    struct sip_profile *prof = get_profile(call->profile);
    char supported[256] = "";
    get_support_params(call->profile < 0 || call->profile >= SIP_ACCOUNTS ? 0 : call->profile, supported);
    // Records which of the profile's servers was current when this INVITE went out.
    call->server_index = prof->current_server;
    // 100rel is required only when the profile asks for it and the record still carries it in
    // require_text; clearing that text is enough to send a later INVITE without the Require
    // header.
    int require = prof->Use100Rel == 1 && strstr(call->require_text, "100rel") != NULL;
    int timer = prof->TimerEnable;
    // A media change offers its own mode_sdp and leaves current_sdp alone; the other kinds send
    // current_sdp.
    const char *sdp = call->invite_kind == INVITE_MODE ? call->mode_sdp : call->current_sdp;
    if (!sdp) {
        LOG_E("%s: call %08x: no SDP, no INVITE\n", sip_stack.name, call->call_id);
        return -1;
    }
    // The stack takes a next hop only as a handle parameter; it then serves the whole dialog.
    if (default_proxy)
        nua_set_hparams(call->nh, NTATAG_DEFAULT_PROXY(default_proxy), TAG_END());
    switch (call->invite_kind) {
    case INVITE_INITIAL: {
        const char *rv = replaces_value(call->extra_header);
        sip_replaces_t *replaces = rv ? sip_replaces_make(call->home, rv) : NULL;
        if (rv && !replaces)
            LOG_W("%s: call %08x: Replaces <%s> does not parse, left out\n", sip_stack.name, call->call_id, rv);
        // A header that starts as Replaces is never passed on as text, even when it failed to
        // parse: the call then goes out as an ordinary INVITE.
        const char *header = rv ? NULL : call->extra_header;
        int sipt = call->sip_t && call->isup;
        // An INVITE sent again after a 420 or a failed proxy stays the same call for its peers.
        nua_invite(call->nh, SOATAG_RTP_SELECT(0), NUTAG_AUTOANSWER(0),
                   TAG_IF(call->sip_call_id, SIPTAG_CALL_ID(call->sip_call_id)), TAG_IF(url, NUTAG_URL(url)),
                   SIPTAG_ALLOW_EVENTS_STR(SIP_ALLOW_EVENTS), SOATAG_USER_SDP_STR(sdp),
                   TAG_IF(require, SIPTAG_REQUIRE_STR("100rel")), SIPTAG_SUPPORTED_STR(supported),
                   TAG_IF(replaces, SIPTAG_REPLACES(replaces)), TAG_IF(header, SIPTAG_HEADER_STR(header)),
                   SOATAG_AUDIO_AUX("telephone-event"), TAG_IF(sipt && call->mime, SIPTAG_MIME_VERSION(call->mime)),
                   TAG_IF(sipt, SIPTAG_CONTENT_TYPE_STR(ISUP_CONTENT_TYPE)),
                   TAG_IF(sipt, SIPTAG_CONTENT_DISPOSITION_STR(SIPT_DISPOSITION)),
                   TAG_IF(sipt, SIPTAG_PAYLOAD(call->isup)),
                   TAG_IF(timer, NUTAG_SESSION_TIMER(prof->TimerSessionExpires)),
                   TAG_IF(timer, NUTAG_MIN_SE(prof->TimerMinSE)), TAG_END());
        // The stack duplicates the tag list when it queues the request, so the parsed header can
        // be freed at once; su_free accepts NULL when there was none.
        su_free(call->home, replaces);
        return 0;
    }
    case INVITE_HOLD: {
        // States 1 and 2 count as held, and any other state makes this INVITE a resume. Only the
        // hold sets sendonly_request; a resume leaves the flag as it was.
        int held = call->hold_state == 1 || call->hold_state == 2;
        if (held) {
            LOG_I("Set attribute sendonly\n");
            call->sendonly_request = 1;
        }
        uint8_t cpg[ISUP_BUFFER_SIZE];
        // A SIP-T call also tells the ISUP side, with a CPG that carries hold or retrieval. A
        // length of 0, for a plain SIP call or when no message was built, leaves body NULL, and
        // TAG_IF then drops both body tags.
        size_t n = call->sip_t ? Make_CPG(cpg, sizeof cpg, NULL, ISUP_EVENT_PROGRESS, held ? ISUP_HOLD : ISUP_RETRIEVAL)
                               : 0;
        sip_payload_t *body = n ? sip_payload_create(call->home, cpg, (isize_t)n) : NULL;
        nua_invite(call->nh, SOATAG_RTP_SELECT(0), SIPTAG_ALLOW_EVENTS_STR(SIP_ALLOW_EVENTS), SOATAG_USER_SDP_STR(sdp),
                   TAG_IF(url, NUTAG_URL(url)),
                   TAG_IF(require, SIPTAG_REQUIRE_STR("100rel")), SIPTAG_SUPPORTED_STR(supported),
                   TAG_IF(body, SIPTAG_CONTENT_TYPE_STR(ISUP_CONTENT_TYPE)), TAG_IF(body, SIPTAG_PAYLOAD(body)),
                   TAG_IF(timer, NUTAG_SESSION_TIMER(prof->TimerSessionExpires)),
                   TAG_IF(timer, NUTAG_MIN_SE(prof->TimerMinSE)), TAG_END());
        su_free(call->home, body);
        return 0;
    }
    case INVITE_MODE:
        // The media lines keep the order of mode_sdp, and the slots of rejected lines may be used
        // again, so a change between audio and fax need not add lines to the session. T.38 carries
        // no RTP audio, so telephone-event is left out for it.
        nua_invite(call->nh, SOATAG_RTP_SELECT(0), SIPTAG_ALLOW_EVENTS_STR(SIP_ALLOW_EVENTS), SOATAG_USER_SDP_STR(sdp),
                   TAG_IF(url, NUTAG_URL(url)),
                   SOATAG_ORDERED_USER(1), SOATAG_REUSE_REJECTED(1), TAG_IF(require, SIPTAG_REQUIRE_STR("100rel")),
                   SIPTAG_SUPPORTED_STR(supported), TAG_IF(call->mode != ITC_CODEC_T38, SOATAG_AUDIO_AUX("telephone-event")),
                   TAG_IF(timer, NUTAG_SESSION_TIMER(prof->TimerSessionExpires)),
                   TAG_IF(timer, NUTAG_MIN_SE(prof->TimerMinSE)), TAG_END());
        return 0;
    default:
        LOG_E("%s() calltype(%d) is not set properly!", "send_invite", (int)call->invite_kind);
        return -1;
    }
}

/* What a msg_call needs to start a call, worked out from its Calls row. */
struct outgoing {
    // Identifies both the Calls row and the call record, which share this number.
    uint32_t call_id;
    // Nonzero for a call the UI is not told about when it starts or when its row is missing.
    int service_call;
    // Index into accounts and into the stack's endpoints; outgoing_target checks its range before
    // either is used.
    int account;
    char number[128];
    char host[256];          /* of the dialled number, else the current proxy's */
    const char *explicit_host; /* NULL: the Domain or the proxy decides */
    int port;                /* the conference server's port, else one dialled after the host */
};

/* The call cannot start: history row, Calls row and stream gone, and the UI told. */
static void outgoing_failed(uint32_t call_id, int service_call, const struct sip_call *call)
{
    call_end_info info;
    memset(&info, 0, sizeof info);
    info.call_id = call_id;
    info.service_call = service_call;
    // Without a record there is no reason to copy, and 1 is stored instead.
    info.clear_reason = call ? call->clear_reason : 1;
    if (call)
        snprintf(info.extended_reason, sizeof info.extended_reason, "%s", call->extended_reason);
    info.report = CALL_END_REPORT_INTERNAL_ERROR; // sent by the history writer, with the row's id
    sql_delete_call(&info);
}

/* Record and handle go; the endpoint's homing test ends with them. */
static void outgoing_destroy(struct sip_call *call)
{
    // The endpoint is read before the record goes, since it is still needed afterwards. The handle
    // goes before the record because it was created with the record as its context.
    struct sip_endpoint *ep = call->endpoint;
    if (call->nh)
        nua_handle_destroy(call->nh);
    call->nh = NULL;
    self_call_destroy(call);
    if (ep)
        ep->proxy_test_pending = 0;
}

/* Steps before the record: number and host of the row, the account and the explicit host.
 * 0 to go on, -1 when the call ended here. */
static int outgoing_target(const struct itc_call_msg *m, struct outgoing *o)
{
    call_row row;
    memset(&row, 0, sizeof row);
    o->call_id = m->call_id;
    o->service_call = m->service_call != 0;
    // No row but a live record means that the call is already running: it is left alone and the UI
    // hears nothing. Without a record either, the UI is told directly, as there is no row to end.
    if (sql_fill_call_fields((int)o->call_id, &row) != 0) {
        if (sip_call_find(o->call_id)) {
            LOG_E("%s: call %08x: error, duplicated call!\n", sip_stack.name, o->call_id);
            return -1;
        }
        // Nothing to call; the UI must not keep waiting for the call.
        LOG_E("%s: call %08x: no Calls row, no INVITE\n", sip_stack.name, o->call_id);
        if (!o->service_call)
            sendCallInternalError(o->call_id, -1);
        return -1;
    }
    // The UI program's row has no time yet: the history orders calls by it.
    if (!row.time_create[0])
        sql_call_stamp_create_time((int)o->call_id);
    snprintf(o->number, sizeof o->number, "%s", row.number);
    char *at = strchr(o->number, '@');
    if (at) {
        *at = '\0';
        sql_update_number((int)o->call_id, o->number);
        snprintf(o->host, sizeof o->host, "%s", at + 1);
        // A port dialled after the host is the destination port, never part of the host: a
        // proxy's port would otherwise follow it in the route.
        char *colon = strrchr(o->host, ':');
        // The test of colon[1] is needed because an empty port would pass the digit test: 0 digits
        // equal a length of 0. A host with ']' is left whole, since the colons of a bracketed IPv6
        // address are part of it.
        if (colon && colon[1] && strspn(colon + 1, "0123456789") == strlen(colon + 1) && !strchr(o->host, ']')) {
            o->port = atoi(colon + 1);
            *colon = '\0';
        }
    }
    o->account = row.account;
    if (o->account < 0 || o->account >= SIP_ACCOUNTS) {
        LOG_E("%s: no endpoint!\n", sip_stack.name);
        // A live record with this id supplies its own service flag and clear reason for the
        // report; otherwise those of the message and the default apply.
        struct sip_call *live = sip_call_find(o->call_id);
        outgoing_failed(o->call_id, live ? (int)live->service_call : o->service_call, live);
        return -1;
    }
    int profile = accounts[o->account].profile;
    if (!at) {
        // Only a number dialled without '@' takes the proxy's host, cut before its port:
        // "pbx.example:5060" gives "pbx.example".
        const char *proxy = get_cur_proxy(profile);
        if (proxy)
            snprintf(o->host, sizeof o->host, "%.*s", (int)strcspn(proxy, ":"), proxy);
    }
    const struct sip_profile *prof = get_profile(profile);
    // A conference server in the row is where the call goes.
    if (row.conf_server_addr[0]) {
        // Host and port are replaced together, so a port dialled by the user does not survive next
        // to the conference server's address.
        snprintf(o->host, sizeof o->host, "%s", row.conf_server_addr);
        o->port = row.conf_server_port;
    }
    int domain_host = prof->Domain[0] && strcmp(o->host, prof->Domain) == 0;
    // This points into o->host, so the struct must stay where it is while the pointer is in use; a
    // copy of it would still refer to the original.
    o->explicit_host = domain_host || !o->host[0] ? NULL : o->host;
    LOG_I("%s: outgoing call %08x from endpoint %d to %s@%s\n", sip_stack.name, o->call_id, o->account, o->number,
          o->explicit_host ? o->explicit_host : "<NULL>");
    // Here the row exists and so does a record. The row belongs to the running call, so it is
    // neither deleted nor reported as failed.
    if (sip_call_find(o->call_id)) {
        LOG_E("%s: call %08x: error, duplicated call!\n", sip_stack.name, o->call_id);
        return -1;
    }
    return 0;
}

static void log_invite(const struct sip_call *call, const struct sip_params *p)
{
    char from[512], to[512];
    url_text(p->from ? p->from->a_url : NULL, from, sizeof from);
    url_text(p->to ? p->to->a_url : NULL, to, sizeof to);
    LOG_I("%s: call %08x: sip%c INVITE from %s to %s\n", sip_stack.name, call->call_id, call->sip_t ? 't' : ' ',
          from, to);
    LOG_I("%s: call %08x: targeturl is <%s>\n", sip_stack.name, call->call_id,
          p->request_uri ? p->request_uri : "");
}

/* The host a peer is to reach us through decides the addresses of Contact and SDP. */
static const char *contact_host(const struct sip_call *call, const struct outgoing *o, const struct sip_params *p)
{
    // The order is proxy, Domain, explicit host and at last the host of To. The proxy is used only
    // when the parameters chose it, so call->proxy_on must be set before this call. The result is
    // borrowed and may include a port.
    const struct sip_profile *prof = get_profile(call->profile);
    if (call->proxy_on) {
        const char *proxy = get_cur_proxy(call->profile);
        if (proxy)
            return proxy;
    }
    if (prof->Domain[0])
        return prof->Domain;
    if (o->explicit_host)
        return o->explicit_host;
    return p->to && p->to->a_url->url_host ? p->to->a_url->url_host : "";
}

/* The record's handle with To, From, media address, Call-ID, target and Contact. */
static nua_handle_t *outgoing_handle(struct sip_call *call, const struct outgoing *o, const struct sip_params *p,
                                     const char *media_address)
{
    const struct sip_profile *prof = get_profile(call->profile);
    // The account's port selects the stack instance. The record is passed as the handle's context,
    // which is how later events find their way back to it.
    nua_t *nua = (nua_t *)get_nua_by_port(accounts[o->account].user_agent_port, 1);
    if (!nua)
        return NULL;
    // With InsertIPInCallID the Call-ID ends in our signalling address; otherwise cid stays NULL
    // and the stack generates one by itself.
    sip_call_id_t *cid = prof->InsertIPInCallID ? sip_call_id_create(call->home, voip_cfg.signalling_address) : NULL;
    nua_handle_t *nh = nua_handle(nua, call, SIPTAG_TO(p->to), SIPTAG_FROM(p->from), SOATAG_ADDRESS(media_address),
                                  TAG_IF(cid, SIPTAG_CALL_ID(cid)), TAG_IF(p->request_uri, NUTAG_URL(p->request_uri)),
                                  SIPTAG_CONTACT(call->contact), TAG_END());
    // The stack ignores a next hop among the tags of a new handle.
    if (nh && p->route)
        nua_set_hparams(nh, NTATAG_DEFAULT_PROXY(p->route), TAG_END());
    return nh;
}

/* Pickup by Replaces of an early dialog that a BLF key watches. */
static void pickup_replaces(struct sip_call *call, int account)
{
    const struct account_config *acc = &accounts[account];
    // Applies only with pickup enabled in mode 2, and to call kinds other than 0 and 2.
    if (call->call_kind == 0 || call->call_kind == 2 || !acc->pickup.enabled || acc->pickup.mode != 2)
        return;
    const char *replaces = NULL;
    // An extra header already on the record is kept, and then no pickup data is looked up.
    if (!call->extra_header && call->to && call->to->a_url->url_user)
        replaces = blf_pickup_replaces(call->to->a_url->url_user);
    if (!replaces) {
        LOG_I("INVITE without Replaces: no pickup data");
        return;
    }
    // The text is allocated from the call's home and so lives as long as the record. send_invite
    // recognises the prefix and turns the value into a parsed header.
    call->extra_header = su_sprintf(call->home, "Replaces: %s", replaces);
    LOG_I("INVITE with Replaces: %s\n", replaces);
}

void self_on_call(void *msg)
{
    const struct itc_call_msg *m = (const struct itc_call_msg *)msg;
    struct outgoing o;
    memset(&o, 0, sizeof o);
    if (outgoing_target(m, &o) != 0)
        return;
    // The index is in range because outgoing_target refused any other account.
    struct sip_endpoint *ep = &sip_stack.endpoints[o.account];
    struct sip_call *call = sip_call_create(ep, CALL_OUTGOING, ep->profile);
    if (!call) {
        LOG_E("%s: can't create call %08x!\n", sip_stack.name, o.call_id);
        outgoing_failed(o.call_id, o.service_call, NULL);
        return;
    }
    call->call_id = o.call_id;
    snprintf(call->target_host, sizeof call->target_host, "%s", o.explicit_host ? o.explicit_host : "");
    call->sip_t = 0;
    call->conference_port = o.port;
    call->service_call = (uint32_t)o.service_call;
    call->call_kind = (uint8_t)m->call_kind;
    // The precision limits how much of m->text is read, not only how much is written.
    snprintf(call->call_text, sizeof call->call_text, "%.*s", (int)sizeof call->call_text - 1, m->text);

    struct sip_params p = {};
    p.kind = call->sip_t;
    p.account = o.account;
    // What is allocated from this home is released with the record, so the record can keep To and
    // From without copying them.
    p.home = call->home;
    p.user = o.number;
    p.host = o.explicit_host;
    p.port = o.port;
    p.tel_uri = 0; // no cpc-rus category is configured
    p.feature_kind = call->call_kind;
    p.feature_prefix = call->call_text;
    p.want = WANT_TO | WANT_FROM | WANT_ROUTE | WANT_REQUEST_URI | WANT_ISUP;
    int proxy_on = 0;
    if (sip_params_create_maybe_testing(&p, &proxy_on) != 0) {
        LOG_E("%s: call %08x: can't create sip params!\n", sip_stack.name, o.call_id);
        // The failure is reported first, because outgoing_failed reads the clear reason from the
        // record that outgoing_destroy then removes.
        outgoing_failed(o.call_id, o.service_call, call);
        outgoing_destroy(call);
        return;
    }
    call->proxy_on = (uint32_t)proxy_on;
    call->to = p.to;
    call->from = p.from;
    log_invite(call, &p);
    const char *chost = contact_host(call, &o, &p);
    LOG_I("build contact field with To-Host '%s'\n", chost);
    // Built before the handle, which takes it as its Contact.
    call->contact = build_contact(call, ep, chost, call->sip_t, call);

    char media_address[50] = "";
    char toward[256];
    // The address lookup gets the host alone, without a port the proxy entry may carry.
    snprintf(toward, sizeof toward, "%.*s", (int)strcspn(chost, ":"), chost);
    int adv = -1;
    stun_get_public_ip(o.account, toward, 1, media_address, sizeof media_address, (int)call->local_rtp_port, &adv);
    // Only a positive result replaces the advertised port; -1 or 0 means that no mapping was
    // learned.
    if (adv > 0)
        call->adv_rtp_port = adv;
    if (call->codecs.rtcp_enabled) {
        char ignored[50];
        int rtcp = -1;
        // RTCP uses the port after RTP, for example 5005 beside 5004. Only its mapped port matters
        // here, since the handle gets the address found for RTP.
        stun_get_public_ip(o.account, toward, 1, ignored, sizeof ignored, (int)call->local_rtp_port + 1, &rtcp);
        if (rtcp > 0)
            call->adv_rtcp_port = rtcp;
    }

    call->nh = outgoing_handle(call, &o, &p, media_address);
    if (!call->nh) {
        LOG_E("%s: call %08x: can't create nua handle! targeturl is <%s>\n", sip_stack.name, o.call_id,
              p.request_uri ? p.request_uri : "");
        outgoing_failed(o.call_id, o.service_call, call);
        outgoing_destroy(call);
        return;
    }
    log_invite(call, &p);
    LOG_I("build contact field with To-Host '%s'\n", chost);
    // Digest answers go only toward the account's servers: remember where the INVITE goes.
    char hop_port[256];
    // The route comes first because it is the real next hop when present; the request URI counts
    // only without one. The port is parsed but not kept.
    parse_host_port(p.route ? p.route : p.request_uri, call->next_hop, hop_port);

    call->peer.call_id = o.call_id;
    call->peer.port = (uint8_t)o.account;
    snprintf(call->peer.task, sizeof call->peer.task, "%s", "pbx");
    call->peer.group_id = -1;
    // Without an offer nothing can be sent, so the call ends here, by now with a handle to destroy
    // as well.
    if (make_sdp(call, 1, 0, 0, 0, NULL) < 0) {
        LOG_E("%s: call %08x: no SDP offer, no INVITE\n", sip_stack.name, o.call_id);
        outgoing_failed(o.call_id, o.service_call, call);
        outgoing_destroy(call);
        return;
    }
    const struct sip_profile *prof = get_profile(call->profile);
    if (prof->Use100Rel == 1) {
        call->rel100_required = 1;
        // send_invite looks for this text before it adds the Require header, so it must be set
        // before the call below.
        snprintf(call->require_text, sizeof call->require_text, "%s", "100rel");
    }
    // Comes after call->to is set, whose user part is the key of the lookup, and before
    // send_invite, which reads extra_header.
    pickup_replaces(call, o.account);
    call->invite_kind = INVITE_INITIAL;
    call->mime = p.mime;
    call->isup = p.isup;
    call->mode = 0;
    call->mode_sdp = NULL;
    // No default proxy is passed, because outgoing_handle has already set the route on the handle.
    if (send_invite(call, NULL, p.request_uri) != 0) {
        outgoing_failed(o.call_id, o.service_call, call);
        outgoing_destroy(call);
        return;
    }
    // The UI learns of the call only after the INVITE was handed over, so a failed start never
    // shows up as an outgoing call first.
    if (!call->service_call)
        sendCallInvite(o.account, o.call_id, 1, 0, 0, 0);
}
