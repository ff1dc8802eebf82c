/* Outgoing subscriptions: the record, URIs and handle of a SUBSCRIBE dialog (BLF and message
 * waiting alike), its re-subscribe timer and its end with Expires 0. */
#include <stdio.h>
#include <string.h>

#include <sofia-sip/sip_tag.h>

#include "core/pbx_ports.h"
#include "sip/pbx_sip.h"
#include "sip/stack/pbx_sip_params.h"
#include "sip/subscription/pbx_sip_subscription.h"

// Builds and runs the SUBSCRIBE side of a subscription as a call record without media.
// subscription_create prepares the record, its addresses and its stack handle but sends nothing;
// subscription_send then uses the same proxy string, marks the request as pending and arms the
// timer. The answer and NOTIFY code changes the subscribed and pending flags, and the unsubscribe
// relies on them to know whether there is anything to end.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

int going_to_reboot(void)
{
    return get_network_changed() == 1;
}

int subscription_profile(int account)
{
    int p = account >= 0 && account < SIP_ACCOUNTS ? accounts[account].profile : 0;
    return p >= 0 && p < SIP_ACCOUNTS ? p : 0;
}

void subscription_arm_timer(struct sip_call *call, int interval)
{
    if (interval < 1)
        interval = 1;
    // The random delay keeps records with the same interval from all firing together: 3600 gives
    // 2400 to 3600 seconds, and 0 is first raised to 1, which gives exactly 1.
    int seconds = random_in_range(interval - interval / 3, interval);
    // The timer is created once and then reused, so arming it again replaces the earlier delay. It
    // carries the bare record pointer, so the record must not be freed while the timer is armed.
    if (!call->resubscribe_timer)
        call->resubscribe_timer = su_timer_create(su_root_task(sip_stack.root), 0);
    if (call->resubscribe_timer)
        su_timer_set_interval(call->resubscribe_timer, subscribe_timer_task, (su_timer_arg_t *)call,
                              (su_duration_t)seconds * 1000);
}

/* ":port" of the profile's active registration server when it names one, else "". */
static void active_registrar_port(const struct sip_profile *p, char out[260])
{
    out[0] = 0;
    int entry = p->current_server >= 0 && p->current_server < VOIP_PROXIES ? p->current_server : 0;
    // The colon is kept, so "pbx:5070" gives ":5070" and can be appended directly to a host; "pbx"
    // and "pbx:" leave out empty.
    const char *colon = strchr(p->servers[entry].RegistrationServer, ':');
    if (colon && colon[1])
        snprintf(out, 260, "%s", colon);
}

struct sip_call *subscription_create(struct sip_endpoint *ep, const char *target, const char *event,
                                     const char *accept, int config_held, char proxy[512])
{
    int account = ep->index;
    int profile = subscription_profile(account);
    const struct sip_profile *p = &profiles[profile];
    struct sip_call *call = sip_call_create(ep, CALL_NO_MEDIA | CALL_OUTGOING, profile);
    if (!call) {
        LOG_E("%s: endpoint %d: can't create subscription call!\n", sip_stack.name, account);
        return NULL;
    }
    call->call_id = (uint32_t)-1;
    call->contact = ep->contact ? sip_contact_dup(call->home, ep->contact) : NULL;
    call->flags &= ~(uint32_t)(CALL_AUTH_TRIED | CALL_SUBSCRIBED);

    const char *server = p->mwi_server;
    const char *user = accounts[account].Number;
    const char *user_phone = p->UserPhone ? ";user=phone" : "";
    // The proxy always names mwi_server, while the request URI may move to the domain. With target
    // 100, server "pbx", Domain "corp", UseToSubsc set and registrar port 5070, proxy is
    // "sip:100@pbx", the request URI "sip:100@corp:5070" and To "<sip:100@corp>".
    snprintf(proxy, 512, "sip:%s%s%s", target, "@", server);
    char request_uri[1024];
    snprintf(request_uri, sizeof request_uri, "%s", proxy);
    const char *to_host = server;
    if (p->Domain[0]) {
        if (p->UseToSubsc) {
            char port[260];
            active_registrar_port(p, port);
            snprintf(request_uri, sizeof request_uri, "sip:%s@%s%s", target, p->Domain, port);
            LOG_I("create subscription: using SIP domain <%s> ", p->Domain);
        }
        to_host = p->Domain;
    }
    call->to = sip_to_format(call->home, "<sip:%s@%s%s>", target, to_host, user_phone);
    call->from = user[0] ? sip_from_format(call->home, "<sip:%s@%s%s>", user, to_host, user_phone)
                         : sip_from_format(call->home, "<sip:%s%s>", to_host, user_phone);
    LOG_I("build contact field for subscription with To-Host '%s'\n", to_host);
    sip_contact_t *contact = build_contact(call, ep, to_host, call->sip_t, call);
    if (contact)
        call->contact = contact;

    // config_held is passed on inverted, so it must match what the caller really holds.
    nua_t *nua = (nua_t *)get_nua_by_port(accounts[account].user_agent_port, !config_held);
    char expires[16];
    snprintf(expires, sizeof expires, "%d", p->subscription_interval);
    sip_call_id_t *call_id = p->InsertIPInCallID ? sip_call_id_create(call->home, voip_cfg.signalling_address) : NULL;
    call->nh = nua ? nua_handle(nua, call, NUTAG_URL(request_uri), TAG_IF(call_id, SIPTAG_CALL_ID(call_id)),
                                SIPTAG_FROM(call->from), SIPTAG_TO(call->to), SIPTAG_CONTACT(call->contact),
                                SIPTAG_EXPIRES_STR(expires), SIPTAG_ACCEPT_STR(accept), SIPTAG_EVENT_STR(event),
                                TAG_END())
                   : NULL;
    // The record is destroyed here, so the caller gets NULL and has nothing to release, though
    // proxy has already been written.
    if (!call->nh) {
        LOG_E("%s: endpoint %d: error, can't create nua handle!\n", sip_stack.name, account);
        self_call_destroy(call);
        return NULL;
    }
    char host[256], port[256];
    parse_host_port(proxy, host, port);
    snprintf(call->next_hop, sizeof call->next_hop, "%s", host);
    return call;
}

void subscription_send(struct sip_call *call, const char *proxy)
{
    nua_subscribe(call->nh, NUTAG_PROXY(proxy), TAG_END());
    call->flags |= CALL_SUBSCRIBE_PENDING;
    subscription_arm_timer(call, profiles[call->profile].subscription_interval);
    // Zero until the answer sets the real expiry.
    call->expires_at = 0;
}

int subscription_unsubscribe(struct sip_call *call)
{
    if (!call || !call->nh || !(call->flags & CALL_SUBSCRIBED))
        return 0;
    nua_unsubscribe(call->nh, SIPTAG_EXPIRES_STR("0"), TAG_END());
    // Pending is cleared too, since otherwise a late NOTIFY with an active state would mark the
    // record subscribed again. The record, its handle and its timer stay as they are for the
    // caller.
    call->flags &= ~(uint32_t)(CALL_SUBSCRIBED | CALL_SUBSCRIBE_PENDING);
    return 1;
}
