/* Message waiting: the message-summary subscription of each account, its NOTIFYs to the UI
 * program (IPC 117) and the Subscriptions rows of monitoring.db. */
#include <string.h>
#include <strings.h>

#include <sofia-sip/sip_status.h>

#include "database/database.h"
#include "links/send_message_to_quillon.h"
#include "sip/pbx_sip.h"
#include "sip/subscription/pbx_sip_subscription.h"

// Subscribes accounts to their mailbox state and passes the reports on. create_subscription starts
// the subscription and keeps its call in slot 0 of the endpoint. A NOTIFY enters through
// check_subscription_event, which filters by content type and leaves the endpoint and subscription
// checks, the UI message and the answer to process_notify. update_mwi_subscriptions then writes
// the state of the slot 0 calls to the database.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

static void bad_event(nua_t *nua, nua_handle_t *nh, int event_status)
{
    notify_respond(nua, nh, event_status, SIP_489_BAD_EVENT, SIPTAG_ALLOW_EVENTS_STR(SIP_ALLOW_EVENTS), TAG_END());
}

void process_notify(nua_t *nua, nua_handle_t *nh, int event_status, struct sip_call *call, sip_t const *sip)
{
    url_t const *from = sip->sip_from ? sip->sip_from->a_url : NULL;
    LOG_I("%s: NOTIFY from %s@%s\n", sip_stack.name, from && from->url_user ? from->url_user : "",
          from && from->url_host ? from->url_host : "");
    // The lookup uses the stack's home rather than the call's, because call may be NULL at this
    // point.
    struct sip_endpoint *ep =
        sip->sip_request ? self_url_endpoint(sip_stack.home, sip->sip_request->rq_url, 0) : NULL;
    // A subscription's NOTIFY comes back to the endpoint that subscribed.
    if (!ep && call)
        ep = call->endpoint;
    if (!ep) {
        LOG_E("%s: no transaction\n", sip_stack.name);
        notify_respond(nua, nh, event_status, SIP_404_NOT_FOUND, TAG_END());
        return;
    }
    int profile = accounts[ep->index].profile;
    LOG_I("%s: simple call (%d) profile(%d)\n", sip_stack.name, ep->index, profile);
    // A NOTIFY that belongs to no live subscription gets 481, and its body does not reach the UI.
    if (!call || !(call->flags & CALL_SUBSCRIBED)) {
        notify_respond(nua, nh, event_status, SIP_481_NO_TRANSACTION, TAG_END());
        return;
    }
    if (sip->sip_payload && sip->sip_payload->pl_data)
        sendNotifyVoiceMail(profile, sip->sip_payload->pl_data, sip->sip_payload->pl_len);
    notify_respond(nua, nh, event_status, SIP_200_OK, SIPTAG_ALLOW_EVENTS_STR(SIP_ALLOW_EVENTS), TAG_END());
}

void check_subscription_event(nua_t *nua, nua_handle_t *nh, int event_status, struct sip_call *call, sip_t const *sip)
{
    const char *type = sip->sip_content_type ? sip->sip_content_type->c_type : NULL;
    // Both types are compared without regard to case; a missing or different type ends in the 489
    // answer at the bottom.
    if (type && (strcasecmp(type, "application/simservs+xml") == 0 ||
                 strcasecmp(type, "application/simple-message-summary") == 0)) {
        if (!sip->sip_payload || !sip->sip_payload->pl_data) {
            LOG_I("%s: NOTIFY with event \"message-summary\": no sip payload\n", sip_stack.name);
            bad_event(nua, nh, event_status);
            return;
        }
        // process_notify sends the answer itself on each of its paths, so nothing may be answered
        // again here. The rows are refreshed afterwards even if it refused the NOTIFY.
        process_notify(nua, nh, event_status, call, sip);
        update_mwi_subscriptions();
        return;
    }
    LOG_I("%s: NOTIFY with event \"message-summary\": sip content type: %s is %s", sip_stack.name, type ? type : "",
          type ? "unknown\n" : "empty\n");
    bad_event(nua, nh, event_status);
}

// Returns NULL, with slot 0 unchanged, when there is no endpoint, a reboot is coming, MWI is off
// for the profile, the server or interval is missing, or the call cannot be created.
struct sip_call *create_subscription(struct sip_endpoint *ep)
{
    if (!ep)
        return NULL;
    int profile = subscription_profile(ep->index);
    const struct sip_profile *p = &profiles[profile];
    if (going_to_reboot()) {
        LOG_W("Attempt to resubscribe, but voip are going to reboot");
        return NULL;
    }
    if (!p->EnableMWI) {
        LOG_I("%s(): profile %d: MWI is disable\n", "create_subscription", profile);
        return NULL;
    }
    if (!p->mwi_server[0] || p->subscription_interval == 0) {
        LOG_E("%s(): profile %d: subscription server or interval not set\n", "create_subscription", profile);
        return NULL;
    }
    LOG_I("start subscription for profile %d", profile);
    // Not initialised here: subscription_create gets the buffer first, and subscription_send uses
    // it afterwards, so the two calls belong together in this order.
    char proxy[512];
    struct sip_call *call = subscription_create(ep, accounts[ep->index].Number, "message-summary",
                                                "application/simple-message-summary", 0, proxy);
    if (!call)
        return NULL;
    // The slot is how update_mwi_subscriptions finds the call, so it is set before the request
    // goes out.
    ep->subscriptions[0] = call;
    subscription_send(call, proxy);
    return call;
}

static const char *state_text(int substate)
{
    switch (substate) {
    case nua_substate_pending: return "Pending";
    case nua_substate_active: return "Active";
    case nua_substate_terminated: return "Terminated";
    // Also covers a substate outside the three named ones, so the database gets a text in any
    // case.
    default: return "Embryonic";
    }
}

void update_mwi_subscriptions(void)
{
    for (int a = 0; a < SIP_ACCOUNTS; a++) {
        // An account whose profile has MWI off is skipped, which leaves its row as it was.
        if (!profiles[subscription_profile(a)].EnableMWI)
            continue;
        const struct sip_call *call = sip_stack.endpoints[a].subscriptions[0];
        if (call && (call->flags & CALL_SUBSCRIBED)) {
            const char *user = call->from && call->from->a_url->url_user ? call->from->a_url->url_user : "";
            // Accounts count from 0 here but from 1 in the table: index 0 is written as account 1.
            sql_update_subscriptions("message-summary", a + 1, state_text(call->substate), user, (int)call->expires_at);
        } else {
            // Without a subscribed call the row is still written, with an empty user and expiry 0,
            // so that the values of an earlier subscription do not linger.
            sql_update_subscriptions("message-summary", a + 1, "Not subscribe", "", 0);
        }
    }
}
