/* The feature-event subscription of an account ("as-feature-event"): made or ended on each RAS
 * event (ITC 41), the phone's own DND changes pushed as SUBSCRIBE bodies, and the server's
 * NOTIFYs read into the configuration. */
#include <string.h>
#include <strings.h>

#include <sofia-sip/sip_header.h>
#include <sofia-sip/sip_status.h>
#include <sofia-sip/sip_tag.h>

#include "core/itc_msg.h"
#include "sip/pbx_sip.h"
#include "sip/ras/pbx_sip_ras.h"
#include "sip/subscription/pbx_sip_subscription.h"

// Slot 1 of an endpoint's subscriptions array holds at most one such subscription, and every path
// here works through that slot. The control command creates or drops the call in it to follow the
// account's ras_sync, then has set_as_feature_events_states push the pending actions over its
// handle. In the other direction process_ras_notify accepts a report only from the call in that
// slot, and apply_report parses the body and passes the result to the configuration update.
// Creating and pushing both stop once a reboot is pending.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

#define RAS_BODY_ROOM 4096
#define XML_DECLARATION "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"

struct sip_call *create_as_features_subscription(struct sip_endpoint *ep)
{
    if (!ep)
        return NULL;
    if (going_to_reboot()) {
        LOG_W("%s(): attempt to resubscribe, but voip are going to reboot\n", "create_as_features_subscription");
        return NULL;
    }
    int account = ep->index;
    // The server is looked up in the profile that subscription_profile picks for the account, and
    // an empty name there means nothing can be subscribed. This test comes before the old
    // subscription is dropped, so a missing server leaves the slot as it was.
    if (!profiles[subscription_profile(account)].mwi_server[0]) {
        LOG_W("%s(): no subscription server!", "create_as_features_subscription");
        return NULL;
    }
    LOG_I("%s(): start subscription for account: %d\n", "create_as_features_subscription", account);
    // A new subscription (after each registration) replaces the old one; the server hears so.
    if (ep->subscriptions[1]) {
        subscription_unsubscribe(ep->subscriptions[1]);
        subscription_slot_destroy(&ep->subscriptions[1]);
    }
    char proxy[512];
    struct sip_call *call = subscription_create(ep, accounts[account].Number, RAS_EVENT, RAS_CONTENT_TYPE, 0, proxy);
    if (!call)
        return NULL;
    // The slot is filled before the request goes out, because process_ras_notify answers 481 to a
    // NOTIFY whose call is not the one in the slot.
    ep->subscriptions[1] = call;
    subscription_send(call, proxy);
    return call;
}

/* Appends the action text of the service's pending action. 0, or -1 when there is none. */
static int add_ras_action_string(char *body, size_t room, int account, int service)
{
    if (service != VAS_DND) {
        LOG_W("%s(): unknown additional service\n", "add_ras_action_string");
        return -1;
    }
    // Action 1 asks for the service on and 2 for off. Any other value means nothing is pending,
    // and -1 makes the caller skip the service.
    int action = getVASRemoteAction(account, service);
    if (action != 1 && action != 2)
        return -1;
    size_t used = strlen(body);
    int n = snprintf(body + used, room - used,
                     "<SetDoNotDisturb><doNotDisturbOn>%s</doNotDisturbOn></SetDoNotDisturb>",
                     action == 1 ? "true" : "false");
    // snprintf returns the length it wanted without the terminator, so a result equal to the space
    // left already means a cut text. The body is then ended at its old length, which leaves no
    // half-written element in it.
    if (n < 0 || (size_t)n >= room - used) {
        body[used] = 0;
        LOG_E("%s: incorrect payload buffer!\n", "add_ras_action_string");
        return -1;
    }
    return 0;
}

// Sends one SUBSCRIBE per service with a pending action, inside the existing dialog of slot 1. It
// returns 0 even if no service had anything to send; -1 means a bad account or no subscription
// handle. The actions are not cleared here: the configuration update calls clearVASRemoteActions
// when a report is applied.
int send_ras_actions(int account)
{
    if (account < 0 || account >= SIP_ACCOUNTS)
        return -1;
    struct sip_call *r = sip_stack.endpoints[account].subscriptions[1];
    if (!r || !r->nh)
        return -1;
    char body[RAS_BODY_ROOM];
    snprintf(body, sizeof body, "%s", XML_DECLARATION);
    for (int s = VAS_CFU; s <= VAS_CLIR; s++) {
        if (add_ras_action_string(body, sizeof body, account, s) != 0)
            continue;
        nua_subscribe(r->nh, SIPTAG_CONTENT_TYPE_STR(RAS_CONTENT_TYPE), SIPTAG_ACCEPT_STR(RAS_CONTENT_TYPE),
                      SIPTAG_PAYLOAD_STR(body), TAG_END());
        // Back to the bare declaration, since the text is appended. Otherwise the next service's
        // element would follow this one and the document would have two roots.
        snprintf(body, sizeof body, "%s", XML_DECLARATION);
    }
    return 0;
}

void set_as_feature_events_states(int account, struct sip_endpoint *ep)
{
    if (!ep) {
        LOG_W("%s(): nothing to subscribe - incorrect endpoint pointer!\n", "set_as_feature_events_states");
        return;
    }
    if (going_to_reboot()) {
        LOG_W("%s(): attempt to resubscribe, but voip are going to reboot\n", "set_as_feature_events_states");
        return;
    }
    if (ep->subscriptions[1] && ep->subscriptions[1]->nh)
        send_ras_actions(account);
    else
        LOG_W("No RAS - subscription. Subscribe - messages on any VAO not sent\n");
}

void self_on_send_ras_control_cmd(void *msg)
{
    const struct itc_ras_event_msg *m = (const struct itc_ras_event_msg *)msg;
    int account = m->port;
    if (account < 0 || account >= SIP_ACCOUNTS) {
        LOG_E("%s(): endpoint is empty", "self_on_send_ras_control_cmd");
        return;
    }
    struct sip_endpoint *ep = &sip_stack.endpoints[account];
    struct sip_call *r = ep->subscriptions[1];
    // Four cases follow from the slot and ras_sync: a subscription without sync is ended, sync
    // without a subscription starts one, and the two matching states change nothing.
    int sync = accounts[account].ras_sync;
    if (r && !sync) {
        // The slot is freed too, so that switching the sync on again subscribes anew.
        subscription_unsubscribe(r);
        subscription_slot_destroy(&ep->subscriptions[1]);
    } else if (!r && sync) {
        create_as_features_subscription(ep);
    }
    // The slot is read again inside this call instead of passing r, which is out of date once
    // either branch above has run.
    set_as_feature_events_states(account, ep);
}

/* A body that cannot be read changes nothing, pending actions included. */
static void apply_report(int account, sip_t const *sip)
{
    struct ras_notify_data data;
    memset(&data, 0, sizeof data);
    data.account = (uint8_t)account;
    int rc;
    if (sip->sip_multipart) { // the stack has split the body into its parts
        rc = parse_ras_notify_parts(sip->sip_multipart, &data);
    } else {
        // The type string lives in this temporary home, so the home may be released only after the
        // parser has returned. A NOTIFY without a Content-Type passes NULL as the type.
        su_home_t home[1] = {SU_HOME_INIT(home)};
        char *type =
            sip->sip_content_type ? sip_header_as_string(home, (sip_header_t const *)sip->sip_content_type) : NULL;
        rc = parse_ras_notify_xml_payload(sip->sip_payload->pl_data, sip->sip_payload->pl_len, type, &data);
        su_home_deinit(home);
    }
    if (rc == 0)
        update_ras_configuration_parameters_from_sip_notify_data(&data);
}

void process_ras_notify(nua_t *nua, nua_handle_t *nh, struct sip_call *call, int status, sip_t const *sip)
{
    url_t const *from = sip->sip_from ? sip->sip_from->a_url : NULL;
    LOG_I("%s: NOTIFY from %s@%s\n", sip_stack.name, from && from->url_user ? from->url_user : "",
          from && from->url_host ? from->url_host : "");
    // The request URL decides the endpoint first, and the call's own endpoint is used only if that
    // finds none.
    struct sip_endpoint *ep =
        sip->sip_request ? self_url_endpoint(sip_stack.home, sip->sip_request->rq_url, 0) : NULL;
    // A subscription's NOTIFY comes back to the endpoint that subscribed.
    if (!ep && call)
        ep = call->endpoint;
    if (!ep) {
        notify_respond(nua, nh, status, SIP_404_NOT_FOUND, TAG_END());
        return;
    }
    LOG_I("%s: %s(): simple call (%d) profile(%d)\n", sip_stack.name, "process_ras_notify", ep->index,
          accounts[ep->index].profile);
    // Being in the slot is not enough: the call must also carry CALL_SUBSCRIBED, otherwise the
    // body is ignored and the answer is 481.
    if (call && call == ep->subscriptions[1] && (call->flags & CALL_SUBSCRIBED)) {
        if (sip->sip_multipart || (sip->sip_payload && sip->sip_payload->pl_data && sip->sip_payload->pl_len))
            apply_report(ep->index, sip);
        if (status == 200)
            LOG_I("%s: status is 200 OK, 200 OK answer not needed\n", sip_stack.name);
        else
            notify_respond(nua, nh, status, SIP_200_OK, SIPTAG_ALLOW_EVENTS_STR(SIP_ALLOW_EVENTS), TAG_END());
    } else {
        notify_respond(nua, nh, status, SIP_481_NO_TRANSACTION, TAG_END());
    }
    // Handled last because call is used in the checks above. It applies to whichever call the
    // NOTIFY belongs to, also one that was just answered with 481.
    const sip_subscription_state_t *ss = sip->sip_subscription_state;
    if (call && ss && ss->ss_substate && strcasecmp(ss->ss_substate, "terminated") == 0 && !going_to_reboot())
        subscription_call_remove(call);
}
