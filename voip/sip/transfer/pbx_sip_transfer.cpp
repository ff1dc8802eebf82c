/* Transfers this phone starts: REFER on a call, blind (to a number) or attended (to another
 * call, with Replaces), its progress NOTIFYs, and the end of both calls after a success. A
 * failure leaves both calls as they were. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sofia-sip/sip_status.h>

#include "database/database.h"
#include "links/send_message_to_quillon.h"
#include "sip/pbx_sip.h"
#include "sip/stack/pbx_sip_params.h"
#include "sip/sdp/sdp_codecs.h"

#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

/* A consultation call that the target has not ended this long after the transfer succeeded
 * is ended here: a target that ignores Replaces would keep it up. */
enum { TRANSFER_FAIL_NOTICE_MS = 500, TRANSFER_CONSULTATION_END_MS = 4000 };

int transfer_call_to_number(uint32_t call_id, const char *user, const char *host, int port)
{
    LOG_I("%s: transfer of call %08x to %s@%s:%d\n", "sip", call_id, user ? user : "", host ? host : "", port);
    if (!sip_stack.root || !sip_call_find(call_id))
        return -1;
    self_on_transfer(call_id, call_id, user, host, port);
    return 0;
}

int transfer_call_to_call(uint32_t call_id, uint32_t target_call_id)
{
    if (!sip_stack.root || !sip_call_find(call_id) || !sip_call_find(target_call_id))
        return -1;
    self_on_transfer(call_id, target_call_id, NULL, NULL, 0);
    return 0;
}

int make_account_from(int endpoint, struct sip_call *call, sip_from_t **from, const char **proxy)
{
    if (!call || !from || endpoint < 0 || endpoint >= SIP_ACCOUNTS)
        return -1;
    const struct sip_profile *prof = get_profile(call->profile);
    struct sip_params p = {};
    p.proxy_on = prof->proxy_mode != 0;
    p.account = endpoint;
    p.home = call->home;
    p.want = WANT_FROM | WANT_ROUTE;
    if (sip_params_create(&p) != 0 || !p.from)
        return -1;
    *from = p.from;
    if (proxy)
        *proxy = p.proxy_on ? p.route : NULL;
    return 0;
}

/* Where the REFER sends the transferee: user and host part of the Refer-To. */
struct refer_target {
    const char *user;
    char host[300];
    int use_proxy;
};

static int refer_target(struct sip_call *k, struct sip_call *a, const char *user, const char *host, int port,
                        struct refer_target *t)
{
    const struct sip_profile *prof = get_profile(k->profile);
    const char *proxy = get_cur_proxy(k->profile);
    char contact_host[256] = "";
    t->user = user;
    if (a && a->remote_contact) {
        const url_t *u = a->remote_contact->m_url;
        snprintf(contact_host, sizeof contact_host, "%s", u->url_host ? u->url_host : "");
        port = u->url_port ? atoi(u->url_port) : 0;
        t->user = u->url_user;
        if (!t->user) {
            t->user = a->to ? a->to->a_url->url_user : NULL;
            LOG_W("%s: transfer call %08x: no user in SIP-contact, using user of SIP-to %s!\n", sip_stack.name,
                  k->call_id, t->user ? t->user : "");
        }
        a->transfer_reference = k->call_id;
        host = contact_host;
    }
    t->use_proxy = 0;
    if (host && host[0]) {
        if (port)
            snprintf(t->host, sizeof t->host, "%s:%d", host, port);
        else
            snprintf(t->host, sizeof t->host, "%s", host);
    } else if (proxy) {
        t->use_proxy = 1;
    } else {
        int kind = 0;
        char route[256] = "";
        if (self_redirect_route(k->home, t->user ? t->user : "", route, &kind, sip_call_account(k)) != 0 ||
            !route[0]) {
            LOG_W("sip proxy required but not configured!\n");
            return -1;
        }
        snprintf(t->host, sizeof t->host, "%s", route);
    }
    if (proxy && prof->OutboundMode)
        t->use_proxy = 1;
    if (t->use_proxy)
        snprintf(t->host, sizeof t->host, "%s", proxy);
    return 0;
}

static sip_refer_to_t *make_refer_to(struct sip_call *k, struct sip_call *a, const struct refer_target *t)
{
    const struct sip_profile *prof = get_profile(k->profile);
    int escape = !prof->UserPhone && prof->UriEscapeHash;
    const char *u = t->user ? escape_user(k->home, t->user, escape) : "";
    const char *at = u && u[0] ? "@" : "";
    const char *phone = prof->UserPhone ? ";user=phone" : "";
    if (a && prof->UseReplaces && a->sip_call_id && a->sip_call_id->i_id) {
        const char *id = escape_user(k->home, a->sip_call_id->i_id, 1);
        const char *to_tag = a->to && a->to->a_tag ? a->to->a_tag : "";
        const char *from_tag = a->from && a->from->a_tag ? a->from->a_tag : "";
        LOG_I("new call: user = %s tag = %s", u, to_tag);
        return format_refer_to(k->home, "<sip:%s%s%s%s?Replaces=%s%%3bto-tag%%3d%s%%3bfrom-tag%%3d%s>", u, at,
                               t->host, phone, id, to_tag, from_tag);
    }
    LOG_I("call: user = %s use proxy = %d, proxy = %s host = %s", u, t->use_proxy,
          t->use_proxy ? t->host : "<NULL>", t->host);
    return format_refer_to(k->home, "<sip:%s%s%s%s>", u, at, t->host, phone);
}

void self_on_transfer(uint32_t call_id, uint32_t target_id, const char *user, const char *host, int port)
{
    LOG_I("self_on_transfer: from == %d to == %d\n", call_id, target_id);
    struct sip_call *k = sip_call_find(call_id);
    if (!k) {
        LOG_E("%s: can't find call with id = %08X\n", "self_on_transfer", call_id);
        return;
    }
    k->transfer_reference = target_id;
    struct sip_call *a = target_id != call_id ? sip_call_find(target_id) : NULL;
    if (a && !(a->flags & CALL_CONNECTED)) {
        // The target still rings: our ring there stops, and the transferee calls the number
        // as it was dialled (a Replaces of an early dialog may be refused).
        user = a->to ? a->to->a_url->url_user : NULL;
        host = a->target_host;
        port = a->target_host[0] ? a->conference_port : 0;
        LOG_I("%s: transfer call %08x: call %08x not answered yet, cancelled\n", sip_stack.name, k->call_id,
              a->call_id);
        end_unanswered_call(a);
        a = NULL;
        k->transfer_reference = call_id;
    }
    struct refer_target t = {};
    if (refer_target(k, a, user, host, port, &t) != 0)
        return;
    int account = sip_call_account(k);
    LOG_I("%s: transfer call %08x from endpoint %d\n", sip_stack.name, k->call_id, account);
    sip_refer_to_t *refer_to = make_refer_to(k, a, &t);
    sip_from_t *from = NULL;
    sip_referred_by_t *by = NULL;
    if (make_account_from(account, k, &from, NULL) != 0) {
        LOG_E("%s: call %08x: can't create sip_from!\n", sip_stack.name, k->call_id);
    } else {
        char *uri = url_as_string(k->home, from->a_url);
        if (!uri)
            LOG_E("%s: url error %08x from endpoint %d\n", sip_stack.name, k->call_id, account);
        else if (!(by = format_referred_by(k->home, "<%s>", uri)))
            LOG_E("%s: referred_by error %08x from endpoint %d\n", sip_stack.name, k->call_id, account);
        else if (!refer_to)
            LOG_E("%s %s: call %08x: can't create refer-to param!\n", sip_stack.name, "self_on_transfer",
                  k->call_id);
    }
    if (!from || !by || !refer_to) {
        // The call itself is not harmed by a REFER we cannot build: it goes on as it was.
        sendNotifyResponse(404, call_id);
        return;
    }
    char *text = sip_header_as_string(k->home, (sip_header_t const *)refer_to);
    LOG_I("%s: call %08x: Refer-To: %s\n", sip_stack.name, k->call_id, text ? text : "");
    if (a)
        a->flags |= CALL_FORWARD_REASON;
    k->flags |= CALL_FORWARD_REASON | CALL_REFER_SENT;
    k->flags &= ~(uint32_t)CALL_AUTH_TRIED;
    nua_refer(k->nh, SIPTAG_REFER_TO(refer_to), SIPTAG_REFERRED_BY(by), SIPTAG_ACCEPT(NO_ACCEPT), TAG_END());
}

/* Both calls go on as they were; their history rows no longer name a transfer. */
static void keep_calls(struct sip_call *k)
{
    struct sip_call *a = sip_call_find(k->transfer_reference);
    if (a && a != k) {
        a->flags &= ~(uint32_t)CALL_FORWARD_REASON;
        if (a->transfer_reference == k->call_id)
            a->transfer_reference = 0;
    }
    k->flags &= ~(uint32_t)CALL_FORWARD_REASON;
    k->transfer_reference = 0;
}

/* One stack timer per record serves every wait of a transfer; it goes with the record. */
static void arm_transfer_timer(struct sip_call *k, su_duration_t ms, su_timer_f fn)
{
    if (!sip_stack.root)
        return;
    if (!k->transfer_notify_fail_timer)
        k->transfer_notify_fail_timer = su_timer_create(su_root_task(sip_stack.root), ms);
    if (k->transfer_notify_fail_timer)
        su_timer_set_interval(k->transfer_notify_fail_timer, fn, (su_timer_arg_t *)k, ms);
}

void self_unattened_transfer_fail_send_invite(su_root_magic_t *magic, su_timer_t *t, su_timer_arg_t *arg)
{
    (void)magic;
    (void)t;
    struct sip_call *k = (struct sip_call *)arg;
    LOG_I("Elapsed transfer_notify_fail_timer");
    su_timer_destroy(k->transfer_notify_fail_timer);
    k->transfer_notify_fail_timer = NULL;
    LOG_I("%s(): destroyed transfer_notify_fail_timer", "self_unattened_transfer_fail_send_invite");
    if (!(k->flags & CALL_TERMINATING)) {
        LOG_I("%s(): call 0x%08x", "self_unattened_transfer_fail_send_invite", k->call_id);
        sendNotifyResponse(k->transfer_fail_status, k->call_id);
    }
    k->transfer_fail_status = 0;
}

void transfer_failed(struct sip_call *k, int status)
{
    if (!k)
        return;
    LOG_I("%s: call %08x: transfer failed: %d\n", sip_stack.name, k->call_id, status);
    struct sip_call *a = sip_call_find(k->transfer_reference);
    if (!a) {
        // Already reported (a REFER refused, then its subscription's last NOTIFY).
        LOG_I("%s: call %08x: no transfer under way\n", sip_stack.name, k->call_id);
        return;
    }
    // The user keeps both calls: the transferee stays held, the consultation call as it is.
    keep_calls(k);
    if (a != k) {
        LOG_I("Semi-Attended or Attended transfer failed");
        sendNotifyResponse(status, a->call_id);
        return;
    }
    LOG_I("Unattened transfer failed");
    k->transfer_fail_status = status;
    arm_transfer_timer(k, TRANSFER_FAIL_NOTICE_MS, self_unattened_transfer_fail_send_invite);
    LOG_I("Started transfer_notify_fail_timer (%d ms)", TRANSFER_FAIL_NOTICE_MS);
}

/* The target has not ended the consultation call it was to replace: the phone does. */
static void consultation_end_timer(su_root_magic_t *magic, su_timer_t *t, su_timer_arg_t *arg)
{
    (void)magic;
    (void)t;
    struct sip_call *a = (struct sip_call *)arg;
    su_timer_destroy(a->transfer_notify_fail_timer);
    a->transfer_notify_fail_timer = NULL;
    if (a->flags & CALL_TERMINATING)
        return;
    LOG_I("%s: call %08x: consultation call still up after the transfer, ended\n", sip_stack.name, a->call_id);
    end_transferred_dialog(a);
}

void transfer_succeeded(struct sip_call *k)
{
    struct sip_call *a = sip_call_find(k->transfer_reference);
    if (a && a != k && !(a->flags & CALL_TERMINATING)) {
        LOG_I("Semi-Attended or Attended transfer successed");
        // Its peer drops the replaced dialog; the rows and the UI's screen go now.
        sip_call_end_rows(a);
        a->flags |= CALL_TRANSFERRED_AWAY;
        arm_transfer_timer(a, TRANSFER_CONSULTATION_END_MS, consultation_end_timer);
    }
    end_transferred_call(k, 200);
}

int check_subscription_state(nua_t *nua, int sipfrag_status, struct sip_call *k, const char *substate, int kind)
{
    (void)nua;
    (void)kind;
    if (!k || !substate)
        return -1;
    int account = sip_call_account(k);
    switch (k->substate) {
    case nua_substate_embryonic:
        LOG_I("%s: NOTIFY embryonic call %08x endpoint %d\n", sip_stack.name, k->call_id, account);
        return 1;
    case nua_substate_pending:
    case nua_substate_active:
        LOG_I("%s: NOTIFY trying to transfer expires %s call %08x endpoint %d\n", sip_stack.name, substate,
              k->call_id, account);
        if (sipfrag_status == 200 && !(k->flags & CALL_TERMINATING))
            transfer_succeeded(k);
        return 1;
    case nua_substate_terminated:
        LOG_I("%s: NOTIFY state %s reason %s end call %08x endpoint %d\n", sip_stack.name, substate, "", k->call_id,
              account);
        if (sipfrag_status == 200) {
            sendNotifyResponse(200, k->transfer_reference);
            if (!(k->flags & CALL_TERMINATING))
                transfer_succeeded(k);
        }
        return 1;
    default: return 0;
    }
}

/* The status of a "SIP/2.0 nnn phrase" line; 0 when the body holds none. */
static int sipfrag_status(sip_t const *sip)
{
    if (!sip->sip_payload || !sip->sip_payload->pl_data)
        return 0;
    char line[64];
    snprintf(line, sizeof line, "%.*s", (int)(sip->sip_payload->pl_len < 63 ? sip->sip_payload->pl_len : 63),
             sip->sip_payload->pl_data);
    int status = 0;
    if (sscanf(line, "SIP/2.0 %3d", &status) != 1)
        return 0;
    return status;
}

int transfer_progress(nua_t *nua, nua_handle_t *nh, int event_status, struct sip_call *k, sip_t const *sip)
{
    if (!sip->sip_subscription_state)
        return 0;
    int status = sipfrag_status(sip);
    const char *substate = sip->sip_subscription_state->ss_substate;
    if (k->substate == nua_substate_extended)
        return 0;
    notify_respond(nua, nh, event_status, SIP_200_OK, TAG_END());
    if (status >= 400)
        transfer_failed(k, status);
    else
        check_subscription_state(nua, status, k, substate, 4);
    return 1;
}
