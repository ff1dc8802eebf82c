/* Transfers this phone starts: the REFER on a call, blind (to a number) or attended (to another
 * call, with Replaces). Its outcome is pbx_sip_transfer_outcome.cpp's. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sofia-sip/sip_status.h>

#include "database/database.h"
#include "links/send_message_to_quillon.h"
#include "sip/pbx_sip.h"
#include "sip/stack/pbx_sip_params.h"
#include "sip/sdp/sdp_codecs.h"

// Checks that the call exists, works out where its far end is to be sent, and puts a REFER out on
// the call's handle. Both entry points lead to self_on_transfer, which tells a blind transfer from
// an attended one by whether the target id equals the call's own id. It fills a refer_target,
// turns that into the Refer-To, and builds the Referred-By from the account's own From. A REFER
// that cannot be built is reported as 404 through transfer_calls_kept, which also undoes the links
// already set between the calls.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

// Returns 0 once the request has been handed on, not once it has succeeded: self_on_transfer
// returns nothing and reports its own failures to the UI. -1 means that the stack is down or the
// call is gone, and then nothing is reported from here.
int transfer_call_to_number(uint32_t call_id, const char *user, const char *host, int port)
{
    LOG_I("%s: transfer of call %08x to %s@%s:%d\n", "sip", call_id, user ? user : "", host ? host : "", port);
    if (!sip_stack.root || !sip_call_find(call_id))
        return -1;
    // Passing the call as its own target is what marks the transfer as blind, here and later in
    // transfer_failed.
    self_on_transfer(call_id, call_id, user, host, port);
    return 0;
}

int transfer_call_to_call(uint32_t call_id, uint32_t target_call_id)
{
    if (!sip_stack.root || !sip_call_find(call_id))
        return -1;
    if (!sip_call_find(target_call_id)) {
        // The other call ended as the key was pressed: the UI waits for an outcome all the same.
        LOG_W("%s: transfer of call %08x: call %08x is gone\n", sip_stack.name, call_id, target_call_id);
        // No transfer_reference has been set for this attempt yet; the call is used here to carry
        // the 404 to the UI.
        transfer_calls_kept(sip_call_find(call_id), 404);
        return -1;
    }
    self_on_transfer(call_id, target_call_id, NULL, NULL, 0);
    return 0;
}

// Builds the From of account endpoint out of the call's home, so the header lives as long as that
// home. *from and *proxy are written only on success; proxy may be NULL, and gets NULL when the
// profile uses no proxy.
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
    // Borrowed from the caller, the contact or the To header, so it must outlive this struct; may
    // be NULL. The host is copied instead, because it can come from a local buffer.
    const char *user;
    char host[300];
    int use_proxy;
};

static int refer_target(struct sip_call *k, struct sip_call *a, const char *user, const char *host, int port,
                        struct refer_target *t)
{
    // The host is chosen in this order: the contact of the target call or the host given, then the
    // proxy, then a looked-up route. A proxy in outbound mode overrides them all.
    const struct sip_profile *prof = get_profile(k->profile);
    const char *proxy = get_cur_proxy(k->profile);
    char contact_host[256] = "";
    t->user = user;
    // An attended transfer aims at the target's own contact, which replaces the user, host and
    // port passed in. A contact without a host leaves an empty string, so the choice falls through
    // to the proxy below.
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
        host = contact_host;
    }
    t->use_proxy = 0;
    if (host && host[0]) {
        // Port 0 stands for no port: host "pbx" with 5070 gives "pbx:5070", with 0 just "pbx".
        if (port)
            snprintf(t->host, sizeof t->host, "%s:%d", host, port);
        else
            snprintf(t->host, sizeof t->host, "%s", host);
    } else if (proxy) {
        t->use_proxy = 1;
    } else {
        // Neither host nor proxy: the route is looked up by the user, and without one the caller
        // gives the transfer up.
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

/* The host a call was dialled to, or NULL when it went to the account's proxy: such a call
 * keeps the proxy's host without its port, which alone would name the wrong port. */
static const char *dialled_host(const struct sip_call *a)
{
    if (!a->target_host[0])
        return NULL;
    const char *proxy = get_cur_proxy(a->profile);
    const size_t n = strlen(a->target_host);
    // Compares the host with the part of the proxy before its colon. With proxy "pbx:5070" and
    // target "pbx", n is 3 and strcspn gives 3, so the result is NULL and refer_target later takes
    // "pbx:5070" whole. A conference_port other than 0 keeps the host as dialled.
    if (proxy && a->conference_port == 0 && strcspn(proxy, ":") == n && strncmp(proxy, a->target_host, n) == 0)
        return NULL;
    return a->target_host;
}

static sip_refer_to_t *make_refer_to(struct sip_call *k, struct sip_call *a, const struct refer_target *t)
{
    const struct sip_profile *prof = get_profile(k->profile);
    // The escape flag is set only when the URI carries no user=phone and the profile asks for it.
    int escape = !prof->UserPhone && prof->UriEscapeHash;
    const char *u = t->user ? escape_user(k->home, t->user, escape) : "";
    // Without a user the "@" goes too, leaving "sip:host".
    const char *at = u && u[0] ? "@" : "";
    const char *phone = prof->UserPhone ? ";user=phone" : "";
    if (a && prof->UseReplaces && a->sip_call_id && a->sip_call_id->i_id) {
        // The Call-ID becomes part of a URI header, so it is escaped whatever the profile says.
        const char *id = escape_user(k->home, a->sip_call_id->i_id, 1);
        const char *to_tag = a->to && a->to->a_tag ? a->to->a_tag : "";
        const char *from_tag = a->from && a->from->a_tag ? a->from->a_tag : "";
        LOG_I("new call: user = %s tag = %s", u, to_tag);
        // The separators inside Replaces are escaped as well, or they would be read as part of the
        // outer URI. Id "c1" with tags "t" and "f" gives
        // "?Replaces=c1%3bto-tag%3dt%3bfrom-tag%3df".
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
    // Set before anything can fail: transfer_calls_kept finds the other call through it and clears
    // it again.
    k->transfer_reference = target_id;
    // a is non-NULL only for an attended transfer; from here on it decides between the two forms
    // of the REFER.
    struct sip_call *a = target_id != call_id ? sip_call_find(target_id) : NULL;
    if (a && !(a->flags & CALL_CONNECTED)) {
        // The target still rings: our ring there stops, and the transferee calls the number
        // as it was dialled (a Replaces of an early dialog may be refused).
        user = a->to ? a->to->a_url->url_user : NULL;
        // User, host and port are read before end_unanswered_call, while the record still
        // describes the dialled call.
        host = dialled_host(a);
        port = host ? a->conference_port : 0;
        LOG_I("%s: transfer call %08x: call %08x not answered yet, cancelled\n", sip_stack.name, k->call_id,
              a->call_id);
        end_unanswered_call(a);
        a = NULL;
        // The transfer goes on as a blind one, so the call refers to itself and a later failure is
        // reported that way.
        k->transfer_reference = call_id;
    }
    // Each call names the other until the outcome, so either's end reaches the other.
    if (a)
        a->transfer_reference = k->call_id;
    struct refer_target t = {};
    if (refer_target(k, a, user, host, port, &t) != 0) {
        transfer_calls_kept(k, 404);
        return;
    }
    int account = sip_call_account(k);
    LOG_I("%s: transfer call %08x from endpoint %d\n", sip_stack.name, k->call_id, account);
    sip_refer_to_t *refer_to = make_refer_to(k, a, &t);
    sip_from_t *from = NULL;
    sip_referred_by_t *by = NULL;
    if (make_account_from(account, k, &from, NULL) != 0) {
        LOG_E("%s: call %08x: can't create sip_from!\n", sip_stack.name, k->call_id);
    } else {
        // Referred-By carries the account's address as text, without the rest of the From header.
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
        transfer_calls_kept(k, 404);
        return;
    }
    char *text = sip_header_as_string(k->home, (sip_header_t const *)refer_to);
    LOG_I("%s: call %08x: Refer-To: %s\n", sip_stack.name, k->call_id, text ? text : "");
    if (a)
        a->flags |= CALL_FORWARD_REASON;
    // Marks the call before the request leaves, so that its answer finds the flags in place.
    k->flags |= CALL_FORWARD_REASON | CALL_REFER_SENT;
    // The mark may be left from an earlier request of this call; the REFER starts without it.
    k->flags &= ~(uint32_t)CALL_AUTH_TRIED;
    // Only queues the request; the answer and the NOTIFYs arrive later as stack events.
    nua_refer(k->nh, SIPTAG_REFER_TO(refer_to), SIPTAG_REFERRED_BY(by), SIPTAG_ACCEPT(NO_ACCEPT), TAG_END());
}

