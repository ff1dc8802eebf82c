/* Answers to our INVITEs and re-INVITEs: progress to the UI and the pbx side, early media,
 * the pinned next hop, homing back to the main server, proxy failover, authentication, the
 * 420 retry, refused re-INVITEs and the end of calls that failed. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <sofia-sip/nua_tag.h>
#include <sofia-sip/sip_header.h>
#include <sofia-sip/sip_status.h>
#include <sofia-sip/url.h>

#include "links/send_message_to_quillon.h"
#include "sip/call/pbx_isup.h"
#include "sip/pbx_sip.h"
#include "sip/stack/pbx_sip_params.h"
#include "sip/stack/pbx_sip_register.h"
#include "sip/sdp/sdp_negotiate.h"
#include "sip/sdp/sdp_srtp.h"

// Takes the answers to INVITEs we sent and moves the call on. Control enters at self_r_invite,
// which pins the next hop, notes SIP-T and 100rel, then hands 180, 183 and 200 to media_step and
// failures to final_error. From there the call may authenticate, go to another server, survive a
// refused re-INVITE or end. A result of 1 means the call has been destroyed, with its handle if
// there was one, so the caller must not touch either again; 0 leaves them in place. The endpoint's
// proxy_switch_count limits failover and is shared by its calls.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

#define KPE_HOLD 3

// Builds the pbx side's address as a copy, zeroed first so that no field is left undefined. An
// empty task name becomes "pbx".
struct call_address peer_address(const struct sip_call *call)
{
    struct call_address to;
    memset(&to, 0, sizeof to);
    to.call_id = call->peer.call_id;
    to.port = call->peer.port;
    snprintf(to.task, sizeof to.task, "%s", call->peer.task[0] ? call->peer.task : "pbx");
    return to;
}

/* Clear reason of a final status. */
static uint32_t reason_of_status(int status)
{
    // A busy 486 gives 4, for example, while a status without its own case, such as 488 or 503,
    // gives 6.
    switch (status) {
    case 302:
    case 305: return 8;
    case 404: return 11;
    case 480:
    case 486: return 4;
    case 484: return 15;
    default: return 6;
    }
}

static int has_text(const msg_list_t *list, const char *item)
{
    // A missing header arrives as NULL and counts as not naming the item.
    return list && sip_has_feature(list, item);
}

// The caller frees what is stored in made, which is NULL when there is no header. The returned
// text is never NULL, so it can go straight into a log line.
static const char *list_text(su_home_t *home, const msg_list_t *list, char **made)
{
    *made = list ? sip_header_as_string(home, (sip_header_t const *)list) : NULL;
    return *made ? *made : "none";
}

/* 0 when the peer refused the 100rel we required: the require text is cleared. */
int rel100_check(struct sip_call *call, sip_t const *sip)
{
    // The 420 can be cured only if our INVITE required 100rel and the answer lists it as
    // unsupported. With no require text there is nothing to drop, so the answer stays a failure.
    if (!call->require_text[0])
        return -1;
    char *uns = NULL;
    const sip_unsupported_t *unsupported = sip ? sip->sip_unsupported : NULL;
    LOG_I("call 0x%08X sip REQUIRE was <%s>, UNSUPPORTED is <%s>", call->call_id, call->require_text,
          list_text(call->home, unsupported, &uns));
    su_free(call->home, uns);
    if (!has_text(unsupported, "100rel")) {
        LOG_E("not 100rel is in usupported!");
        return -1;
    }
    if (!strstr(call->require_text, "100rel")) {
        LOG_E("not 100rel was in require!");
        return -1;
    }
    // The emptied text makes a further check fail at the top, unless something fills it again, so
    // the same cure is not tried twice.
    call->require_text[0] = '\0';
    return 0;
}

/* The SIP-T flag of a message: an ISUP body, alone or as a part. */
static int isup_present(sip_t const *sip)
{
    // A multipart message is judged by its parts alone. The compare covers the 16 characters of
    // application/ISUP without regard to case.
    if (sip->sip_multipart) {
        for (const msg_multipart_t *part = sip->sip_multipart; part; part = part->mp_next)
            if (part->mp_content_type && part->mp_content_type->c_type &&
                strncasecmp(part->mp_content_type->c_type, "application/ISUP", 16) == 0) {
                LOG_D("recv ISUP part in multipart");
                return 1;
            }
        return 0;
    }
    if (sip->sip_content_type && sip->sip_content_type->c_type &&
        strncasecmp(sip->sip_content_type->c_type, "application/ISUP", 16) == 0) {
        LOG_D("recv ISUP part not in multipart");
        return 1;
    }
    return 0;
}

/* Requests of the dialog go where the answer came from. */
static void pin_next_hop(struct sip_call *call, nua_handle_t *nh, sip_t const *sip, const struct sip_profile *prof)
{
    if (!sip) {
        LOG_W("No sip structure, exiting");
        return;
    }
    // In outbound mode requests must keep going through the configured proxy, so the answer's
    // addresses are not used.
    if (prof->proxy_mode && prof->OutboundMode)
        return;
    const url_t *u = NULL;
    // The loop ends on the last Record-Route. Proxies add theirs on top, so in an answer the last
    // one is the proxy nearest to us. The Contact serves only when there is none.
    for (const sip_record_route_t *rr = sip->sip_record_route; rr; rr = rr->r_next)
        u = rr->r_url;
    if (!u && sip->sip_contact)
        u = sip->sip_contact->m_url;
    if (!u || !u->url_host)
        return;
    char *text = url_as_string(call->home, u);
    LOG_I("Contact/Record-route on answer to INVITE: %s", text ? text : "");
    su_free(call->home, text);
    const char *port = u->url_port && u->url_port[0] ? u->url_port : NULL;
    // User 200, host gw and port 5070 give sip:200@gw:5070; without user and port the result is
    // just sip:gw.
    char *proxy = su_sprintf(call->home, "sip:%s%s%s%s%s", u->url_user ? u->url_user : "", u->url_user ? "@" : "",
                             u->url_host, port ? ":" : "", port ? port : "");
    if (!proxy)
        return;
    LOG_I("Setup new proxy addr for call; %s\n", proxy);
    nua_set_hparams(nh, NTATAG_DEFAULT_PROXY(proxy), TAG_END());
    // Only the host is remembered here, while the proxy set on the handle also carries the port.
    snprintf(call->next_hop, sizeof call->next_hop, "%s", u->url_host);
    su_free(call->home, proxy);
}

static void copy_parties(struct sip_call *call, sip_t const *sip)
{
    if (!sip)
        return;
    sip_call_copy_parties(call, sip);
    if (sip->sip_call_id)
        store_call_id_header(call, sip->sip_call_id);
}

/* An INVITE sent again keeps the Call-ID of the first. */
static void keep_call_id(struct sip_call *call, sip_t const *sip)
{
    if (sip && sip->sip_call_id)
        store_call_id_header(call, sip->sip_call_id);
}

static void set_update_refresh(nua_handle_t *nh, sip_t const *sip)
{
    // Session refresh uses UPDATE only if the answer's Allow header lists it; otherwise it is done
    // with a re-INVITE.
    int update = sip && sip_is_allowed(sip->sip_allow, sip_method_update, "UPDATE");
    nua_set_hparams(nh, NUTAG_UPDATE_REFRESH(update), TAG_END());
}

static int alert_info_present(sip_t const *sip)
{
    int found = 0;
    // The search runs on after a match so that each unknown header still reaches the debug log.
    for (const sip_unknown_t *u = sip ? sip->sip_unknown : NULL; u; u = u->un_next) {
        LOG_D("[%s][%s]\n", u->un_name ? u->un_name : "", u->un_value ? u->un_value : "");
        if (u->un_name && strcasecmp(u->un_name, "Alert-Info") == 0)
            found = 1;
    }
    return found;
}

/* Attributes of the answer's media lines: packet time and, for SRTP, the peer's keys. */
static void read_media_attributes(struct sip_call *call, sdp_parser_t *parser, int srtp)
{
    // With no parser or no session the loop below does not run, and the call keeps its packet time
    // and keys.
    sdp_session_t *session = parser ? sdp_session(parser) : NULL;
    for (sdp_media_t *m = session ? session->sdp_media : NULL; m; m = m->m_next) {
        // Reset for each media line, so that a tag taken from one line is not carried over to the
        // next.
        call->srtp.tag = 0;
        for (sdp_attribute_t *a = m->m_attributes; a; a = a->a_next) {
            const char *value = a->a_value ? a->a_value : "";
            char safe[512];
            // A crypto attribute carries key material, so only the masked text may be logged.
            sdp_mask_keys(value, safe, sizeof safe);
            LOG_D("attr: name: %s value: %s\n", a->a_name ? a->a_name : "", safe);
            if (!a->a_name || !a->a_value)
                continue;
            if (strncmp(a->a_name, "ptime", 5) == 0)
                sdp_codecs_set_ptime(&call->codec_set, 1, atoi(a->a_value));
            else if (strncmp(a->a_name, "crypto", 6) == 0 && srtp)
                crypto_attr_parse(a->a_value, call);
        }
    }
}

/* Steps 12-16 for 180, 183 and 200. */
static void media_step(struct sip_call *call, int status, sip_t const *sip, int sip_t_flag)
{
    const struct sip_profile *prof = get_profile(call->profile);
    int srtp = accounts[sip_call_account(call)].srtp_enabled;
    sdp_parser_t *parser = NULL;
    int have_sdp, read_sdp = 0;
    // Once media runs without SRTP, the answer counts as having SDP and its body is not read
    // again. With SRTP each answer is read, because its crypto attributes hold the peer's keys.
    if (!srtp && (call->flags & CALL_MEDIA_STARTED)) {
        have_sdp = 1;
    } else {
        have_sdp = check_sdp_presence(sip, sip_t_flag, call, &parser) == 1;
        read_sdp = have_sdp;
    }
    struct call_address to = peer_address(call);
    // The second argument is 1 when no SDP was read from this answer. That includes media already
    // started without SRTP, where have_sdp is 1 but read_sdp stays 0.
    if ((status == 180 || (status == 183 && prof->Progress183)) && !call->service_call)
        sendCallRinging(call->call_id, !read_sdp);
    if (!have_sdp) {
        LOG_I("%s: call %08x: %d ringing without SDP descr", sip_stack.name, call->call_id, status);
        int alert_info = alert_info_present(sip);
        // A 180 with Alert-Info is passed on as queued, and one without it as free with 1. A 183
        // without Progress183 tells the pbx side nothing.
        if (status == 180 || (status == 183 && prof->Progress183)) {
            if (alert_info)
                itc_send_queued(sip_stack.task, &to);
            else
                itc_send_free(sip_stack.task, &to, 1);
        } else if (status == 183) {
            call->flags |= CALL_ALERTED;
        }
    } else {
        read_media_attributes(call, parser, srtp);
        // A 200 also comes through here, but only to have its attributes read; the free message,
        // now with 0, is for ringing alone.
        if (status == 180 || status == 183) {
            LOG_I("%s: call %08x: %d ringing with SDP descr", sip_stack.name, call->call_id, status);
            itc_send_free(sip_stack.task, &to, 0);
        }
        LOG_I("%s: call %08x: current status (%d)", sip_stack.name, call->call_id, status);
    }
    // The session and its attributes live inside the parser, so it is freed only after the last
    // use of them.
    if (parser)
        sdp_parser_free(parser);
}

/* A call that came from a REFER reports how it went to the call the REFER came on. */
static void report_transfer(struct sip_call *call, int status, const char *phrase)
{
    if (!(call->flags & CALL_REFERRED))
        return;
    // The call that received the REFER may be gone by now. The flag is cleared even then, so one
    // transfer gets at most one report.
    struct sip_call *origin = sip_call_find(call->refer_origin);
    if (origin)
        notify_refer_progress(origin, "terminated", status, phrase);
    call->flags &= ~(uint32_t)CALL_REFERRED;
}

/* The call ends here; the stack will report nothing more of it. */
static int end_failed_call(struct sip_call *call, nua_handle_t *nh, int status, const char *phrase)
{
    // The reason and the rows need the live call, so they come before self_call_destroy. The
    // handle is a separate argument because call must not be read after that.
    sip_call_set_extended_reason(call, status, phrase);
    sip_call_end_rows(call);
    self_call_destroy(call);
    if (nh)
        nua_handle_destroy(nh);
    return 1;
}

/* A 488 to our re-INVITE keeps the call; one to the first INVITE ends it. */
static int refused_488(struct sip_call *call, nua_handle_t *nh, int status, const char *phrase)
{
    struct call_address to = peer_address(call);
    // Either flag marks a request inside an existing call. Refusing it leaves the earlier session
    // in force, so the call goes on and 0 is returned.
    if (call->flags & (CALL_INVITE_PENDING | CALL_HOLD_PENDING)) {
        if (call->fax_switch_pending) {
            LOG_I("Switch to second fax codec\n");
            // The refused fax codec is replaced by another: 1 leads to G711U, 2 to T38 and other
            // values to G711A. With 3 there is no further choice and nothing is sent.
            int mt = call->codecs.modem_transfer;
            if (mt == 3) {
                LOG_I("failed switch to second fax codec\n");
            } else {
                call->fax_switch_pending = 0;
                uint8_t buf[ITC_MSG_MAX] = {0};
                struct itc_mode_msg *m = (struct itc_mode_msg *)buf;
                m->type = msg_mode;
                m->call_id = call->call_id;
                m->port = (uint8_t)sip_call_account(call);
                m->kind = 1;
                m->mode = mt == 1 ? ITC_CODEC_G711U : mt == 2 ? ITC_CODEC_T38 : ITC_CODEC_G711A;
                // The handler is called directly with a message built on the stack, so the switch
                // runs before this function goes on.
                self_on_mode(buf);
            }
        } else {
            LOG_I("%s: call %08x: 488 answers our re-INVITE\n", sip_stack.name, call->call_id);
            // State 1 means a hold was refused, so the UI gets the 488. State 0 means an unhold
            // was refused, so the pbx side is told that the call is still held.
            if (call->hold_state == 1) {
                LOG_I("hold failed\n");
                sendCommandResponse(KPE_HOLD, 488, call->call_id);
            } else if (call->hold_state == 0) {
                LOG_I("unhold fail failed\n");
                itc_send_hold(sip_stack.task, &to);
            }
            if (call->flags & CALL_HOLD_PENDING)
                hold_refused(call);
        }
        call->fax_switch_pending = 0;
        call->flags &= ~(uint32_t)CALL_INVITE_PENDING;
        return 0;
    }
    LOG_I("not re-INVITE - send BYE\n");
    // This is the same value reason_of_status gives for 488.
    call->clear_reason = 6;
    sip_call_set_extended_reason(call, status, phrase);
    sip_call_end_rows(call);
    // The message takes its address and reason from the call, so it has to go out before the call
    // is destroyed.
    itc_send_clear(sip_stack.task, &to, (int)call->clear_reason);
    self_call_destroy(call);
    if (nh)
        nua_handle_destroy(nh);
    return 1;
}

/* The proxy did not answer; the INVITE goes again through the next one. */
static int failover(struct sip_call *call, nua_handle_t *nh, int status, const char *phrase, sip_t const *sip)
{
    struct sip_endpoint *ep = call->endpoint;
    struct sip_profile *prof = get_profile(call->profile);
    const char *to_host = call->to && call->to->a_url->url_host ? call->to->a_url->url_host : "";
    LOG_W("server %s unreachable\n", to_host);
    // While a test is pending the server has already been chosen, so neither the limit nor the
    // switch below applies.
    if (!ep->proxy_test_pending) {
        LOG_I("unreachable is current - should reregister all to the next\n");
        // With three servers the limit is 2: counts 0 and 1 switch on, and 2 ends the call. The
        // count then restarts at 0 so that the next call can try again.
        if (ep->proxy_switch_count >= prof->proxy_count - 1) {
            LOG_I("\t>Switch count limit (%d of %d) - exit\n", ep->proxy_switch_count, prof->proxy_count - 1);
            ep->proxy_switch_count = 0;
            call->clear_reason = 6;
            call->fax_switch_pending = 0;
            return end_failed_call(call, nh, status, phrase);
        }
        LOG_I("\t>Switch next (%d of %d)\n", ep->proxy_switch_count + 1, prof->proxy_count - 1);
        // Another call may have moved the account on already. Switching only when this call used
        // the current server keeps one outage from skipping a server, though the attempt is
        // counted either way.
        if (call->server_index == prof->current_server)
            switch_server_next(call->profile);
        ep->proxy_switch_count++;
    }
    ep->proxy_test_pending = 1;
    const char *proxy = get_cur_proxy(call->profile);
    LOG_I("duplicate invite to [%s]\n", proxy ? proxy : "none");
    // Zeroed, so that fields not set below read as 0 or NULL.
    struct sip_params p = {};
    p.account = sip_call_account(call);
    p.home = call->home;
    // The To user is escaped already; escaping touches only '#' and '@', so it stays as it is.
    p.user = call->to && call->to->a_url->url_user ? call->to->a_url->url_user : NULL;
    p.host = call->target_host[0] ? call->target_host : NULL;
    p.port = call->conference_port;
    p.feature_kind = call->call_kind;
    p.feature_prefix = call->call_text;
    p.want = WANT_TO | WANT_ROUTE | WANT_REQUEST_URI;
    int proxy_on = 0;
    if (sip_params_create_maybe_testing(&p, &proxy_on) != 0) {
        LOG_E("%s: call %08x: can't create sip params!\n", sip_stack.name, call->call_id);
        call->dont_terminate = 0;
        ep->proxy_test_pending = 0;
        call->fax_switch_pending = 0;
        // Nothing will be sent: the call ends for the UI too.
        return end_failed_call(call, nh, status, phrase);
    }
    // send_invite takes only the route and the request URI, so the To made here is released at
    // once.
    su_free(call->home, p.to);
    call->proxy_on = (uint32_t)proxy_on;
    // Both resends, this one and the one after a 420, set this before send_invite. The branch
    // above that gives up puts it back to 0.
    call->dont_terminate = 1;
    keep_call_id(call, sip);
    // The new server starts with a clean record: its first answer may pin a new next hop, and a
    // 408 without a 1xx counts as unreachable again.
    call->first_response = 0;
    call->received_1xx = 0;
    char port[256];
    // The route decides the next hop when there is one; otherwise the request URI does.
    parse_host_port(p.route ? p.route : p.request_uri, call->next_hop, port);
    send_invite(call, p.route, p.request_uri);
    ep->proxy_test_pending = 0;
    call->fax_switch_pending = 0;
    return 0;
}

/* Steps 18-22: final answers from 300 on (and a 420 that is not about 100rel). */
static int final_error(struct sip_call *call, nua_handle_t *nh, int status, const char *phrase, sip_t const *sip,
                       uint32_t remembered)
{
    struct sip_endpoint *ep = call->endpoint;
    // The redirect is not followed here. The pbx side gets the new host, port and user, and this
    // call ends. Without a Contact host there is no target to pass on, so the call simply fails.
    if (status == 302) {
        const sip_contact_t *m = sip ? sip->sip_contact : NULL;
        if (!m || !m->m_url->url_host) {
            LOG_W("%s: call %02x: received 302 answer w/o sip_contact header!\n", sip_stack.name, call->call_id);
            return end_failed_call(call, nh, status, phrase);
        }
        call->flags &= ~(uint32_t)CALL_INVITE_PENDING;
        ep->proxy_switch_count = 0;
        const url_t *u = m->m_url;
        LOG_I("%s: call %08x: redirected by 302(to %s@%s)\n", sip_stack.name, call->call_id,
              u->url_user ? u->url_user : "", u->url_host);
        struct call_address to = peer_address(call);
        // Port 0 tells the pbx side that the Contact named none.
        itc_send_redirect(sip_stack.task, &to, u->url_host, u->url_port ? atoi(u->url_port) : 0,
                          u->url_user ? u->url_user : "");
        return end_failed_call(call, nh, status, phrase);
    }
    if (status == 401 || status == 407) {
        call->flags &= ~(uint32_t)CALL_INVITE_PENDING;
        ep->proxy_switch_count = 0;
        // A second challenge means the credentials already sent were refused, so the call ends
        // instead of going round again.
        if (call->flags & CALL_AUTH_TRIED) {
            LOG_W("%s: call %08x: authentication not accepted!\n", sip_stack.name, call->call_id);
            return end_failed_call(call, nh, status, phrase);
        }
        // By now self_r_invite has replaced clear_reason with the mapped value, 6 for a 401. A
        // challenge is not yet a failure, so the earlier reason is put back; -1 means that none
        // was remembered.
        if (remembered != (uint32_t)-1)
            call->clear_reason = remembered;
        LOG_I("%s: call %08x: trying to authenticate INVITE\n", sip_stack.name, call->call_id);
        call->flags |= CALL_AUTH_TRIED;
        if (sip && self_authenticate(nh, ep, call, sip))
            return 0;
        // The stack waits for credentials that will not come: the call ends here.
        LOG_W("%s: call %08x: challenge not answered\n", sip_stack.name, call->call_id);
        // The earlier reason was restored above, so the mapped one must be set again before the
        // call ends.
        call->clear_reason = reason_of_status(status);
        return end_failed_call(call, nh, status, phrase);
    }
    if (status == 403 && call->hold_state == 1)
        sendCommandResponse(KPE_HOLD, 403, call->call_id);
    // A 488 is left out because refused_488 calls hold_refused itself, and the hold would
    // otherwise be undone twice.
    if (status >= 300 && status != 488 && (call->flags & CALL_HOLD_PENDING))
        hold_refused(call);

    // The offer will get no answer, so its channels go and the state returns to SDP_INIT. This
    // comes after the 401 and 407 branch, so an INVITE that is being authenticated keeps its
    // proposal.
    if (call->sdp_state == SDP_SENT) {
        LOG_I("%s: call %08x: destroying proposed SDP session\n", sip_stack.name, call->call_id);
        destroy_proposed_channels(call);
        call->sdp_state = SDP_INIT;
    }
    report_transfer(call, status, phrase);
    if (status == 488)
        return refused_488(call, nh, status, phrase);
    call->flags &= ~(uint32_t)CALL_INVITE_PENDING;
    const struct sip_profile *prof = get_profile(call->profile);
    LOG_I("paris_num %d , it was proxy call %d\n", prof->proxy_count, (int)call->proxy_on);
    // A 503 counts at once. A 408 counts only if no 1xx came, since a provisional answer proves
    // that the server was reached and only the callee stayed silent.
    int unreachable = status == 503 || (status == 408 && !call->received_1xx);
    if (unreachable && prof->proxy_count > 1 && call->proxy_on)
        return failover(call, nh, status, phrase, sip);
    return 0; // the stack's terminated state ends the call
}

int self_r_invite(int status, const char *phrase, nua_handle_t *nh, struct sip_call *call, sip_t const *sip)
{
    if (!phrase)
        phrase = "";
    LOG_I("%s: call %08x: INVITE: %03d %s\n", sip_stack.name, call->call_id, status, phrase);
    // The profile number indexes an array just below, so a value out of range must stop here.
    if (call->profile < 0 || call->profile >= SIP_ACCOUNTS) {
        LOG_E("%s() profile (%d) NOT existed\n", "self_r_invite", call->profile);
        return 0;
    }
    struct sip_profile *prof = &profiles[call->profile];
    struct sip_endpoint *ep = call->endpoint;
    if (status == 100 && ep && !call->service_call)
        sendCallTrying(call->call_id);
    // Pinning repeats until an answer from 101 to 299 arrives. A 100 or an error does not close
    // it, so a 180 after a 100 can still set the address.
    if (!call->first_response) {
        pin_next_hop(call, nh, sip, prof);
        if (status >= 101 && status <= 299)
            call->first_response = 1;
    }
    int sip_t_flag = 0;
    if (sip) {
        sip_t_flag = isup_present(sip);
        // Only the first Contact is kept. It is copied into the call's home because the received
        // message does not outlive this event.
        if (!call->remote_contact && sip->sip_contact) {
            call->remote_contact = sip_contact_dup(call->home, sip->sip_contact);
            if (sip->sip_call_id)
                store_call_id_header(call, sip->sip_call_id);
        }
        // Worked out anew for each answer, so a later one that names 100rel in neither header
        // turns it off. Profile value 2 keeps it off throughout.
        call->rel100 = (has_text(sip->sip_require, "100rel") || has_text(sip->sip_supported, "100rel")) &&
                       prof->Use100Rel != 2;
    }
    // A status below 499 other than 408 shows that the tested server answers, so the account goes
    // back to the main one and the switch count restarts.
    if (ep && ep->proxy_test_pending && prof->proxy_mode == 2 && prof->ProxyServerControlMethod == 0 && status < 499 &&
        status != 408) {
        LOG_I("GOT %d ON THE TEST-INVITE - switch to the main pair\n", status);
        ep->proxy_test_pending = 0;
        switch_server_main(call->profile);
        ep->proxy_switch_count = 0;
    }

    if (status >= 100 && status < 200) {
        // A proxy can pass on a provisional answer after the final one: the call is answered.
        if (call->flags & CALL_CONNECTED) {
            LOG_I("%s: call %08x: %d after the answer ignored\n", sip_stack.name, call->call_id, status);
            return 0;
        }
        LOG_I("call %08d got %d/%s - set received_1xx\n", call->call_id, status, phrase);
        call->received_1xx = 1;
        copy_parties(call, sip);
        if (status == 182) {
            call->flags &= ~(uint32_t)CALL_INVITE_PENDING;
            // A call that has already rung or been cancelled gets no ringback from a queued
            // answer.
            if (call->flags & (CALL_ALERTED | CALL_CANCEL_SENT))
                return 0;
            set_update_refresh(nh, sip);
            LOG_I("%s: call %08x: peer queued - ringback\n", sip_stack.name, call->call_id);
            struct call_address to = peer_address(call);
            itc_send_queued(sip_stack.task, &to);
            return 0;
        }
        if (status != 180 && status != 183)
            return 0;
        call->flags &= ~(uint32_t)CALL_INVITE_PENDING;
        // Ringing that arrives after our CANCEL must not bring the call back for the UI or the pbx
        // side.
        if (call->flags & CALL_CANCEL_SENT)
            return 0;
        set_update_refresh(nh, sip);
        LOG_I("%s: call %08x: ringing back\n", sip_stack.name, call->call_id);
        media_step(call, status, sip, sip_t_flag);
        // From here on a 182 no longer starts a ringback.
        call->flags |= CALL_ALERTED;
        return 0;
    }
    // A 420 is handled beside the 2xx answers because it can still be cured by sending the INVITE
    // again without 100rel.
    if ((status >= 200 && status < 300) || status == 420) {
        copy_parties(call, sip);
        if (status == 200) {
            call->flags &= ~(uint32_t)CALL_INVITE_PENDING;
            set_update_refresh(nh, sip);
            media_step(call, status, sip, sip_t_flag);
            if (ep)
                ep->proxy_switch_count = 0;
            report_transfer(call, status, phrase);
            return 0;
        }
        // Other 2xx answers only update the parties and leave the pending flag as it is.
        if (status != 420)
            return 0;
        if (rel100_check(call, sip) == 0) {
            call->rel100 = 0;
            call->dont_terminate = 1;
            keep_call_id(call, sip);
            // No new route or request URI is given, unlike in failover, since the server itself
            // was reached.
            send_invite(call, NULL, NULL);
            return 0;
        }
        call->clear_reason = reason_of_status(status);
        return final_error(call, nh, status, phrase, sip, (uint32_t)-1);
    }
    if (status >= 300) {
        // Saved before the mapped value overwrites it, because a 401 or 407 that can be answered
        // needs the old reason back.
        uint32_t remembered = call->clear_reason;
        call->clear_reason = reason_of_status(status);
        return final_error(call, nh, status, phrase, sip, remembered);
    }
    return 0;
}
