/* Busy answers of incoming calls: the pbx side's busy report and the busy road of the INVITE
 * handler, each forwarding on busy when the account asks for it. */
#include <stdio.h>
#include <string.h>

#include <sofia-sip/nua_tag.h>
#include <sofia-sip/sip_status.h>
#include <sofia-sip/url.h>

#include "sip/call/pbx_isup.h"
#include "sip/pbx_sip.h"

// Turns incoming calls away as busy or sends them on to the number set for forwarding on busy.
// self_on_busy serves the pbx message: it finds the record, checks that it may still be cleared,
// and ends in refuse with 486, 302 or 410. busy_or_forward serves the INVITE handler, leaving
// forwarding to forward_by_service and otherwise answering 486 directly. clear_reason is set
// before each answer sent here, and refuse marks the record as terminating so that a later busy or
// clear message is ignored.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

#define ISUP_CAUSE_USER_BUSY 17
#define ISUP_CAUSE_NO_ROUTE 3

/* The final answer of a call turned away: the record then waits for the stack's end. */
static void refuse(struct sip_call *call, int status, const char *phrase, const char *contact, const uint8_t *isup,
                   size_t isup_len)
{
    // Contact and ISUP body are left out when contact is NULL or isup_len is 0. The callers'
    // SIP_... macros expand to a status and its phrase, filling two parameters at once.
    nua_respond(call->nh, status, phrase, TAG_IF(contact, SIPTAG_CONTACT_STR(contact)),
                TAG_IF(isup_len, SIPTAG_CONTENT_TYPE_STR(ISUP_CONTENT_TYPE)),
                TAG_IF(isup_len, SIPTAG_PAYLOAD(sip_payload_create(call->home, isup, (isize_t)isup_len))), TAG_END());
    call->flags &= ~(uint32_t)CALL_CONNECTED;
    // From here sip_call_not_clearable returns 1 for the record, which prevents a second final
    // answer.
    call->flags |= CALL_TERMINATING;
}

/* Forward on busy to the CFB number of a call to one port. */
static void forward_on_busy(struct sip_call *call, int account)
{
    LOG_I("%s: call %08x: redirection\n", sip_stack.name, call->call_id);
    char number[sizeof call->forward_number];
    getVASNumber(account, VAS_CFB, number, sizeof number);
    uint8_t isup[ISUP_BUFFER_SIZE] = {0};
    size_t isup_len = 0;
    // The first route lookup passes no host because only the kind is wanted for the ACM. Kind 2
    // becomes 3, kind 3 becomes 4, and everything else, including the initial -1, becomes 2.
    if (call->sip_t) {
        int kind = -1;
        self_redirect_route(call->home, number, NULL, &kind, account);
        struct isup_number redirection = {number, kind == 2 ? 3 : kind == 3 ? 4 : 2};
        isup_len = Make_ACM(isup, sizeof isup, ISUP_CAUSE_USER_BUSY, &redirection, 1, 26);
    }
    char host[256];
    int kind = 0;
    // Without a route the call cannot be forwarded. For SIP-T the REL overwrites the ACM built
    // above, so the 410 carries a release with cause 3.
    if (self_redirect_route(call->home, number, host, &kind, account) != 0) {
        if (call->sip_t)
            isup_len = Make_REL(isup, sizeof isup, ISUP_CAUSE_NO_ROUTE);
        call->clear_reason = 3;
        refuse(call, SIP_410_GONE, NULL, isup, isup_len);
        return;
    }
    const struct sip_profile *p = get_profile(account);
    // '#' escaping is requested only when UserPhone is off and UriEscapeHash is on. If no escaped
    // text comes back, the Contact uses the plain number.
    char *user = escape_user(call->home, number, !p->UserPhone && p->UriEscapeHash);
    char *contact = su_sprintf(call->home, "<sip:%s@%s%s%s>", user && user[0] ? user : number, host,
                               p->UserPhone ? ";user=phone" : "", "");
    call->forward_kind = 3;
    snprintf(call->forward_number, sizeof call->forward_number, "%s", number);
    LOG_I("redirecting to %s\n", contact ? contact : "");
    call->clear_reason = 7;
    refuse(call, SIP_302_MOVED_TEMPORARILY, contact, isup, isup_len);
    // Both strings live on the call's home and may be freed only after refuse has passed the
    // Contact to the stack.
    su_free(call->home, contact);
    su_free(call->home, user);
}

void self_on_busy(void *msg)
{
    const struct itc_busy_msg *m = (const struct itc_busy_msg *)msg;
    LOG_I("self_on_busy, code: %d\n", m->code);
    if (m->port >= SIP_ACCOUNTS) {
        LOG_E("%s: incorrect endpoint %d!\n", sip_stack.name, m->port);
        return;
    }
    struct sip_call *call = sip_call_find(m->call_id);
    LOG_I("%s: call %08x: endpoint %d is busy\n", sip_stack.name, m->call_id, m->port);
    if (!call) {
        LOG_I("%s: call %08x not found\n", sip_stack.name, m->call_id);
        return;
    }
    LOG_I("%s: BUSY call SIPT %d \n", sip_stack.name, call->sip_t);
    if (sip_call_not_clearable(call))
        return;
    LOG_I("%s: call %08x: BYE to " URL_PRINT_FORMAT "\n", sip_stack.name, call->call_id, URL_PRINT_ARGS(sip_call_to_url(call)));
    int account = sip_call_account(call);
    // A call with a group index is not forwarded, even with the service enabled. sip_call_create
    // sets -1, which stands for no group.
    if (getVASMode(account, VAS_CFB) == VAS_DISABLED || call->group_index != -1) {
        uint8_t isup[ISUP_BUFFER_SIZE] = {0};
        // A length of 0 makes refuse send the 486 without a body, as for every call that is not
        // SIP-T.
        size_t isup_len = call->sip_t ? Make_REL(isup, sizeof isup, ISUP_CAUSE_USER_BUSY) : 0;
        call->clear_reason = 3;
        refuse(call, SIP_486_BUSY_HERE, NULL, isup, isup_len);
        return;
    }
    forward_on_busy(call, account);
}

// nh, when given, receives the 486 instead of the record's own handle. Forwarding works from the
// record alone.
void busy_or_forward(struct sip_call *call, nua_handle_t *nh)
{
    if (!call)
        return;
    if (getVASMode(sip_call_account(call), VAS_CFB) != VAS_DISABLED) {
        forward_by_service(call, VAS_CFB);
        return;
    }
    call->clear_reason = 3;
    nua_respond(nh ? nh : call->nh, SIP_486_BUSY_HERE, TAG_END());
}
