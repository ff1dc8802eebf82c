/* Redirect answers of incoming calls: the 302 to a forward number, the route of a number
 * without a proxy, forwarding by service, the no-reply timer, the pbx side's redirect request
 * and the UI's forward key. */
#include <stdio.h>
#include <string.h>

#include <sofia-sip/nua_tag.h>
#include <sofia-sip/sip_status.h>
#include <sofia-sip/url.h>

#include "sip/call/pbx_isup.h"
#include "sip/pbx_sip.h"
#include "sip/stack/pbx_sip_params.h"

// Answers an incoming INVITE with a 302 whose Contact points the caller to a forward number at the
// account's current proxy, or with a 410 when there is no proxy. The no-reply timer, a redirect
// message from the pbx side and the UI's forward key all end in respond_redirect. That function
// sends the answer but leaves the call's flags alone, so each path sets CALL_TERMINATING after it.
// The timer and the forward key test that flag first, which keeps them from answering a call a
// second time.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

/* Forward numbers keep the full length of their configuration field. */
#define FORWARD_NUMBER_SIZE 128

// Returns 0 with the profile's first server and kind 2 in outbound mode behind a proxy, and 1 when
// there is no such route. Both outputs may be NULL, but a host buffer must hold 256 bytes. On 1
// the kind is left untouched, so the caller has to preset it.
int self_redirect_route(su_home_t *home, const char *number, char *host, int *kind, int account)
{
    (void)home;
    (void)number;
    const struct sip_profile *p = get_profile(account);
    if (host)
        host[0] = '\0';
    if (p->proxy_mode && p->OutboundMode) {
        LOG_I("%s: there is no redirect number in dialplan but it is outbound mode\n", sip_stack.name);
        if (host)
            snprintf(host, 256, "%s", p->servers[0].ProxyServer);
        if (kind)
            *kind = 2;
        return 0;
    }
    return 1;
}

/* Nature of address of a redirection number from a route kind. */
static int redirection_noa(int kind)
{
    // Outbound mode yields kind 2 and so 3 here; the -1 preset in respond_redirect falls to the
    // default and gives 2.
    switch (kind) {
    case 2: return 3;
    case 3: return 4;
    default: return 2;
    }
}

/* The user part of a forward number as the profile writes request URIs. */
static char *forward_user(su_home_t *home, const struct sip_profile *p, const char *number)
{
    // An empty or failed escape falls back to a plain copy. Either way the string comes from home
    // and the caller frees it there.
    char *user = escape_user(home, number, !p->UserPhone && p->UriEscapeHash);
    return user && user[0] ? user : su_strdup(home, number);
}

void respond_redirect(struct sip_call *call, int account, const char *number)
{
    if (!call || !number)
        return;
    const struct sip_profile *p = get_profile(account);
    call->clear_reason = 7;
    uint8_t isup[ISUP_BUFFER_SIZE] = {0};
    size_t isup_len = 0;
    // Without SIP-T isup_len stays 0, and the TAG_IF conditions below then leave out both the
    // content type and the body.
    if (call->sip_t) {
        int kind = -1;
        self_redirect_route(call->home, number, NULL, &kind, account);
        struct isup_number redirection = {number, redirection_noa(kind)};
        if (getVASMode(account, VAS_CFU) != VAS_DISABLED)
            isup_len = Make_ACM(isup, sizeof isup, 17, &redirection, 1, 26);
        else
            isup_len = Make_CPG(isup, sizeof isup, &redirection, 2, 233);
    }
    const char *proxy = get_cur_proxy(account);
    if (!proxy || !proxy[0]) {
        // The REL overwrites the ACM or CPG built above, because this answer refuses the call
        // instead of forwarding it.
        if (call->sip_t)
            isup_len = Make_REL(isup, sizeof isup, 1);
        nua_respond(call->nh, SIP_410_GONE, TAG_IF(isup_len, SIPTAG_CONTENT_TYPE_STR(ISUP_CONTENT_TYPE)),
                    TAG_IF(isup_len, SIPTAG_PAYLOAD(sip_payload_create(call->home, isup, (isize_t)isup_len))),
                    TAG_END());
        return;
    }
    char *user = forward_user(call->home, p, number);
    char *contact =
        su_sprintf(call->home, "<sip:%s@%s%s%s>", user ? user : number, proxy, p->UserPhone ? ";user=phone" : "", "");
    LOG_I("call id = %d nua(%p) %s", (int)call->call_id, (void *)call->nh, contact ? contact : "");
    nua_respond(call->nh, SIP_302_MOVED_TEMPORARILY, SIPTAG_CONTACT_STR(contact),
                TAG_IF(isup_len, SIPTAG_CONTENT_TYPE_STR(ISUP_CONTENT_TYPE)),
                TAG_IF(isup_len, SIPTAG_PAYLOAD(sip_payload_create(call->home, isup, (isize_t)isup_len))), TAG_END());
    su_free(call->home, contact);
    su_free(call->home, user);
}

void forward_by_service(struct sip_call *call, int service)
{
    if (!call)
        return;
    int account = sip_call_account(call);
    char number[FORWARD_NUMBER_SIZE];
    getVASNumber(account, service, number, sizeof number);
    call->clear_reason = 7;
    respond_redirect(call, account, number);
    call->flags |= CALL_TERMINATING;
}

void self_call_forward_no_reply(su_root_magic_t *magic, su_timer_t *t, su_timer_arg_t *arg)
{
    (void)magic;
    (void)t;
    struct sip_call *call = (struct sip_call *)arg;
    // The timer can fire when the call is already ending, and an INVITE takes only one final
    // answer.
    if (!call || (call->flags & CALL_TERMINATING))
        return;
    LOG_I("%s(): call 0x%08x", "self_call_forward_no_reply", call->call_id);
    forward_by_service(call, VAS_CFNR);
}

void self_on_redirect(void *msg)
{
    const struct itc_redirect_msg *m = (const struct itc_redirect_msg *)msg;
    LOG_I("%s: call %08x: endpoint %d redirecting\n", sip_stack.name, m->call_id, m->port);
    struct sip_call *call = sip_call_find(m->call_id);
    if (!call) {
        LOG_I("%s: call %08x not found\n", sip_stack.name, m->call_id);
        return;
    }
    int account = sip_call_account(call);
    // Unconditional forwarding wins when both services are on; -1 means that neither is.
    int service = getVASMode(account, VAS_CFU) != VAS_DISABLED    ? VAS_CFU
                  : getVASMode(account, VAS_CFNR) != VAS_DISABLED ? VAS_CFNR
                                                                   : -1;
    // Nothing sent leaves the call as it was, so a later clear still ends it.
    if (service < 0)
        return;
    // The number is kept in the call itself, with kind 2 for VAS_CFU and 4 for VAS_CFNR.
    getVASNumber(account, service, call->forward_number, sizeof call->forward_number);
    call->forward_kind = service == VAS_CFU ? 2 : 4;
    respond_redirect(call, m->port, call->forward_number);
    call->flags |= CALL_TERMINATING;
}

int forward_call(uint32_t call_id, const char *number)
{
    // Returns 0 once the redirect has been passed on. Each -1 leaves the call's flags and state as
    // they were.
    struct sip_call *call = sip_call_find(call_id);
    if (!call) {
        LOG_E("not found call %08x", call_id);
        return -1;
    }
    // Only an incoming call still ringing has an INVITE to answer with the 302.
    if (call->flags & (CALL_OUTGOING | CALL_CONNECTED | CALL_TERMINATING | CALL_NO_MEDIA)) {
        LOG_E("%s: call %08x: flags(%08X) not a ringing call, not redirected\n", "forward_call", call_id, call->flags);
        return -1;
    }
    // No number, no forward: the call keeps ringing.
    if (!number || !number[0]) {
        LOG_W("%s: call %08x: no number, not redirected\n", "forward_call", call_id);
        return -1;
    }
    respond_redirect(call, sip_call_account(call), number);
    call->flags |= CALL_TERMINATING;
    return 0;
}
