/* Every NOTIFY that reaches the phone: the server's check-sync, remote talk and hold inside a
 * call, and the dispatch of subscription NOTIFYs to BLF and message waiting. */
#include <netdb.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>

#include <sofia-sip/msg_addr.h>
#include <sofia-sip/sip_status.h>
#include <sofia-sip/su_tagarg.h>

#include "database/database.h"
#include "links/send_message_to_modules.h"
#include "sip/pbx_sip.h"

// Sorts an incoming NOTIFY and sees that it gets its final answer. One that is not on the call's
// own handle is handed on by content type or checked as a check-sync, and its handle is then
// destroyed. One inside a known call first passes the account's event switch; talk and hold are
// matched against the call's database row, while the rest need a Subscription-State and are
// dispatched by event name or sipfrag body. The event's status travels along to the code that
// answers, because a NOTIFY the stack has answered must not be answered twice.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

/* Handles of out-of-dialog NOTIFYs not yet destroyed (each is destroyed after its answer);
 * logged after each one, so a leak shows. */
static int open_handles;

// An event_status below 200 means the request still waits for its final answer: with 100 a 403
// passed here goes out, with 200 the same call only logs. Callers therefore hand event_status on
// unchanged. The tags must close with TAG_END(), which ends the variadic list.
void notify_respond(nua_t *nua, nua_handle_t *nh, int event_status, int status, char const *phrase, tag_type_t tag,
                    tag_value_t value, ...)
{
    // The stack answers a NOTIFY of a subscription it keeps before handing it up, and refuses
    // any answer after that one.
    if (event_status >= 200) {
        LOG_D("%s: NOTIFY answered %03d by the stack, %03d %s not sent\n", sip_stack.name, event_status, status,
              phrase);
        return;
    }
    ta_list ta;
    ta_start(ta, tag, value);
    // NUTAG_WITH_THIS ties the answer to the request the stack is delivering now, so this has to
    // run before the event callback returns.
    nua_respond(nh, status, phrase, NUTAG_WITH_THIS(nua), ta_tags(ta));
    ta_end(ta);
}

static void drop_handle(nua_handle_t *nh)
{
    nua_handle_destroy(nh);
    open_handles--;
}

/* Numeric text of a socket address (no port). */
static int address_text(const struct sockaddr *sa, socklen_t len, char out[NI_MAXHOST])
{
    return getnameinfo(sa, len, out, NI_MAXHOST, NULL, 0, NI_NUMERICHOST) == 0 ? 0 : -1;
}

/* 1 when server (a "host[:port]" setting) resolves to the address text. */
static int server_has_address(const char *server, const char *address)
{
    if (!server || !server[0])
        return 0;
    char host[256];
    // Cutting at the first colon turns "pbx:5060" into "pbx", but "sip:pbx:5060" into just "sip".
    // The next test sees the colon at index 3 and cuts again after the scheme, which gives "pbx";
    // a host such as "sip.corp" has a dot there and stays whole.
    snprintf(host, sizeof host, "%.*s", (int)strcspn(server, ":"), server);
    if (strncasecmp(host, "sip", 3) == 0 && server[3] == ':') // "sip:host"
        snprintf(host, sizeof host, "%.*s", (int)strcspn(server + 4, ":"), server + 4);
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    // One socket type keeps getaddrinfo from listing an address once per type. The family stays
    // unspecified, so IPv4 and IPv6 results are both compared.
    hints.ai_socktype = SOCK_DGRAM;
    struct addrinfo *list = NULL;
    if (getaddrinfo(host, NULL, &hints, &list) != 0)
        return 0;
    int found = 0;
    for (struct addrinfo *ai = list; ai && !found; ai = ai->ai_next) {
        char text[NI_MAXHOST];
        found = address_text(ai->ai_addr, ai->ai_addrlen, text) == 0 && strcmp(text, address) == 0;
    }
    freeaddrinfo(list);
    return found;
}

/* A check-sync makes the phone fetch its configuration and reboot: it is taken only from a
 * server of an enabled account. */
static int from_account_server(const char *address)
{
    for (int a = 0; a < SIP_ACCOUNTS; a++) {
        if (!accounts[a].enabled)
            continue;
        const struct sip_profile *p = get_profile(accounts[a].profile);
        for (int e = 0; e < VOIP_PROXIES; e++) {
            const struct proxy_entry *s = &p->servers[e];
            if (server_has_address(s->RegistrationServer, address) || server_has_address(s->ProxyServer, address) ||
                server_has_address(s->dhcp_server, address))
                return 1;
        }
    }
    return 0;
}

static void request_source(nua_t *nua, char out[NI_MAXHOST])
{
    // This text stays when the stack gives no message or address. It equals no numeric address, so
    // from_account_server finds no match and the check-sync is refused.
    snprintf(out, NI_MAXHOST, "an unknown address");
    msg_t *msg = nua_current_request(nua);
    su_addrinfo_t *ai = msg ? msg_addrinfo(msg) : NULL;
    if (ai && ai->ai_addr)
        address_text(ai->ai_addr, (socklen_t)ai->ai_addrlen, out);
}

// After the source check the Event header becomes the two flags of sendCheckSync: a bare
// "check-sync" gives firmware 1 and update 0, "check-sync;reboot=false" gives 0 and 0,
// "check-sync;reboot=true" gives 1 and 1. Another parameter in that place is answered 200 and
// starts nothing.
static void check_sync(nua_t *nua, nua_handle_t *nh, int event_status, sip_t const *sip)
{
    LOG_I("Notify contains check-sync event");
    char source[NI_MAXHOST];
    request_source(nua, source);
    if (!from_account_server(source)) {
        LOG_W("%s: check-sync from %s refused: not a server of an enabled account\n", sip_stack.name, source);
        notify_respond(nua, nh, event_status, SIP_403_FORBIDDEN, TAG_END());
        return;
    }
    su_home_t home[1] = {SU_HOME_INIT(home)};
    // The header is turned back into text because o_type holds the event name without its
    // parameters, and reboot= is one of them. The string lives in home, so it is copied before
    // home is released.
    char *event = sip_header_as_string(home, (sip_header_t const *)sip->sip_event);
    char text[256];
    snprintf(text, sizeof text, "%.*s", event ? (int)strcspn(event, " ") : 0, event ? event : "");
    su_home_deinit(home);
    int firmware, update;
    if (strcmp(text, "check-sync") == 0) {
        firmware = 1;
        update = 0;
    } else {
        const char *second = strchr(text, ';');
        char item[256] = "";
        if (second)
            snprintf(item, sizeof item, "%.*s", (int)strcspn(second + 1, ";"), second + 1);
        if (strcmp(item, "reboot=false") == 0) {
            firmware = update = 0;
        } else if (strcmp(item, "reboot=true") == 0) {
            firmware = update = 1;
        } else {
            notify_respond(nua, nh, event_status, SIP_200_OK, TAG_END());
            LOG_W("%s: no transaction for call\n", sip_stack.name);
            return;
        }
    }
    // The server gets its 200 first, whatever the check_sync setting is; the setting decides only
    // whether the request is passed on.
    notify_respond(nua, nh, event_status, SIP_200_OK, TAG_END());
    if (voip_cfg.check_sync)
        sendCheckSync(1, firmware, update);
    else
        LOG_W("%s: no transaction for call\n", sip_stack.name);
}

// Here call may be NULL or a record with another handle, so it does not show that the NOTIFY
// belongs to that call. Whichever branch ran, nh is destroyed at the end, so the answer has to be
// given before that.
static void out_of_dialog(nua_t *nua, nua_handle_t *nh, int event_status, struct sip_call *call, sip_t const *sip)
{
    if (sip->sip_content_type && sip->sip_content_type->c_type && sip->sip_payload &&
        strcasecmp(sip->sip_content_type->c_type, "application/simservs+xml") == 0) {
        process_notify(nua, nh, event_status, call, sip);
    } else if (sip->sip_event && sip->sip_event->o_type && strcmp(sip->sip_event->o_type, "check-sync") == 0) {
        check_sync(nua, nh, event_status, sip);
    } else {
        LOG_W("%s: no transaction for call\n", sip_stack.name);
        notify_respond(nua, nh, event_status, SIP_481_NO_TRANSACTION, TAG_END());
    }
    drop_handle(nh);
    LOG_I("%s: out-of-dialog NOTIFY handles open: %d\n", sip_stack.name, open_handles);
}

// Returns "" when the row can't be read; the callers then find no matching state and answer 403.
// The result points into row, so row must outlive it.
static const char *status_of(const struct sip_call *call, call_row *row)
{
    memset(row, 0, sizeof *row);
    if (sql_fill_call_fields((int)call->call_id, row) != 0)
        row->status[0] = 0;
    return row->status;
}

static void event_talk(nua_t *nua, nua_handle_t *nh, int event_status, struct sip_call *call)
{
    call_row row;
    const char *status = status_of(call, &row);
    // Talk answers a ringing call and resumes a held one. want is the stack state that must go
    // with the row's status, and 0 stands for a status that allows neither.
    uint32_t want = strcmp(status, "ringing") == 0   ? nua_callstate_early
                    : strcmp(status, "holded") == 0 ? nua_callstate_ready
                                                     : 0;
    if (!want) {
        LOG_W("%s: call 0x%08X state '%s' is forbidden for event \"talk\"", sip_stack.name, call->call_id, status);
        notify_respond(nua, nh, event_status, SIP_403_FORBIDDEN, TAG_END());
        return;
    }
    // Row and stack must agree: a row still at "ringing" for a call the stack already has as ready
    // gets 403 and starts nothing.
    if (call->callstate != want) {
        LOG_E("%s: state: \"%s\" for call 0x%08X is forbidden for event: \"talk\"", sip_stack.name,
              nua_callstate_name((enum nua_callstate)call->callstate), call->call_id);
        notify_respond(nua, nh, event_status, SIP_403_FORBIDDEN, TAG_END());
        return;
    }
    if (want == nua_callstate_early) {
        // Kind 3, "notify_event_talk": the dispatcher's tail starts the auto-answer.
        call->autoanswer_kind = 3;
        notify_respond(nua, nh, event_status, SIP_200_OK, TAG_END());
    } else {
        do_hold(call, nua, nh, event_status, 3); // answers 200 itself
    }
}

// The row alone decides here. The answer to an accepted hold is left to do_hold, so none is sent
// in that branch.
static void event_hold(nua_t *nua, nua_handle_t *nh, int event_status, struct sip_call *call)
{
    call_row row;
    const char *status = status_of(call, &row);
    if (strcmp(status, "talking") == 0) {
        do_hold(call, nua, nh, event_status, 2);
        return;
    }
    LOG_W("%s: call 0x%08X status '%s' is incorrect for event \"hold\"", sip_stack.name, call->call_id, status);
    notify_respond(nua, nh, event_status, SIP_403_FORBIDDEN, TAG_END());
}

// Case does not matter, so "Active" gives nua_substate_active. A missing or unknown word gives
// nua_substate_extended, which self_i_notify does not take as a live subscription.
static int substate_of(const char *text)
{
    static const struct { const char *name; int value; } states[] = {
        {"pending", nua_substate_pending}, {"active", nua_substate_active}, {"terminated", nua_substate_terminated}};
    for (const auto &s : states)
        if (text && strcasecmp(text, s.name) == 0)
            return s.value;
    return nua_substate_extended;
}

// Tells a subscription record from a real call by looking for it in the endpoint's two slots and
// the BLF table. When a NOTIFY lacks its Subscription-State, the caller ends a record not found
// here, so a subscription kept anywhere else would be hung up like a call.
static int is_subscription(const struct sip_call *call)
{
    if (call->endpoint && (call->endpoint->subscriptions[0] == call || call->endpoint->subscriptions[1] == call))
        return 1;
    for (int i = 0; i < BLF_ENTRY_COUNT; i++)
        if (blf_subscriptions[i].call == call)
            return 1;
    return 0;
}

/* REFER progress: a body whose type begins with "message/sipfrag". */
static int is_sipfrag(sip_t const *sip)
{
    const char *type = sip->sip_content_type ? sip->sip_content_type->c_type : NULL;
    // Fifteen characters are exactly "message/sipfrag", so a type followed by parameters still
    // matches.
    return sip->sip_payload && type && strncasecmp(type, "message/sipfrag", 15) == 0;
}

// Returns 1 only when nh was handled as out of dialog and has been destroyed, so the caller must
// not use it afterwards. The other paths return 0.
int self_i_notify(int event_status, nua_t *nua, nua_handle_t *nh, struct sip_call *call, sip_t const *sip)
{
    if (nh && !sip && call && call->nh == nh && (call->flags & CALL_REFER_SENT)) {
        // The stack's own end of our REFER's subscription (it expired without a last NOTIFY).
        transfer_subscription_lost(call, event_status);
        return 0;
    }
    if (!nua || !nh || !sip)
        return 0;
    if (!call || call->nh != nh) {
        open_handles++;
        out_of_dialog(nua, nh, event_status, call, sip);
        return 1;
    }
    int account = call->endpoint ? call->endpoint->index : 0;
    LOG_I("%s: NOTIFY call %08x endpoint %d\n", sip_stack.name, call->call_id, account);
    const char *event = sip->sip_event && sip->sip_event->o_type ? sip->sip_event->o_type : NULL;
    if (event) {
        // The progress of a REFER we sent belongs to the REFER's own subscription, not to the
        // events the user may turn off: without it a transfer never ends here.
        int own_refer = (call->flags & CALL_REFER_SENT) && strcasecmp(event, "refer") == 0;
        // With the switch off, message-summary and dialog are refused just like talk and hold.
        if (!own_refer && !accounts[account].notify_events.enabled) {
            LOG_W("%s: NOTIFY with events to account %d is forbidden", sip_stack.name, account);
            notify_respond(nua, nh, event_status, SIP_403_FORBIDDEN, TAG_END());
            return 0;
        }
        LOG_I("NOTIFY contains event header: %s", event);
        if (strcasecmp(event, "talk") == 0) {
            event_talk(nua, nh, event_status, call);
            return 0;
        }
        if (strcasecmp(event, "hold") == 0) {
            event_hold(nua, nh, event_status, call);
            return 0;
        }
    }
    if (!sip->sip_subscription_state) {
        LOG_I("%s: NOTIFY ERROR in format substate %s  end call %08x endpoint %d\n", sip_stack.name, "<no substate>",
              call->call_id, account);
        notify_respond(nua, nh, event_status, SIP_400_BAD_REQUEST, TAG_END());
        // A subscription keeps its dialog; a call ends, its rows going with its terminated state.
        if (!is_subscription(call)) {
            send_bye(call->home, call, nh);
            call->flags &= ~(uint32_t)CALL_CONNECTED;
            call->flags |= CALL_TERMINATING;
        }
        return 0;
    }
    // Stored before the pending check below, which reads the state back from the record.
    call->substate = substate_of(sip->sip_subscription_state->ss_substate);
    LOG_I("%s: NOTIFY substate %s\n", sip_stack.name, sip->sip_subscription_state->ss_substate);
    // A server may send its first NOTIFY before its answer to the SUBSCRIBE: a live state in
    // the dialog of that SUBSCRIBE shows the subscription exists.
    if ((call->flags & CALL_SUBSCRIBE_PENDING) &&
        (call->substate == nua_substate_active || call->substate == nua_substate_pending))
        call->flags |= CALL_SUBSCRIBED;
    // Event names are compared first and the body type last, so a "refer" event reaches
    // transfer_progress through its sipfrag body. Without such a body it ends as an unknown event
    // with 489.
    if (event && strcasecmp(event, "message-summary") == 0) {
        check_subscription_event(nua, nh, event_status, call, sip);
    } else if (event && strcasecmp(event, "dialog") == 0) {
        process_blf_notify(nua, nh, call, event_status, sip);
    } else if (event && strcasecmp(event, "as-feature-event") == 0) {
        process_ras_notify(nua, nh, call, event_status, sip);
    } else if (is_sipfrag(sip)) {
        if (!transfer_progress(nua, nh, event_status, call, sip)) {
            LOG_I("%s: NOTIFY ERROR in format substate %s  end call %08x endpoint %d\n", sip_stack.name,
                  sip->sip_subscription_state->ss_substate, call->call_id, account);
            notify_respond(nua, nh, event_status, SIP_400_BAD_REQUEST, TAG_END());
            send_bye(call->home, call, nh);
        }
    } else {
        LOG_E("%s: unknown event", sip_stack.name);
        // The 489 lists the events accepted here, so the sender can tell what it may use.
        notify_respond(nua, nh, event_status, SIP_489_BAD_EVENT, SIPTAG_ALLOW_EVENTS_STR(SIP_ALLOW_EVENTS), TAG_END());
    }
    return 0;
}
