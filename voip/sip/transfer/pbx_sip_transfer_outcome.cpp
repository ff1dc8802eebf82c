/* The outcome of a transfer this phone started: the REFER's answer, its progress NOTIFYs, the
 * end of its subscription, and the end of either call before the outcome. Success ends both
 * calls; anything else leaves both as they were and tells the UI once (IPC 102). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <sofia-sip/sip_status.h>

#include "database/database.h"
#include "links/send_message_to_quillon.h"
#include "sip/pbx_sip.h"

#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

/* A consultation call that the target has not ended this long after the transfer succeeded
 * is ended here: a target that ignores Replaces would keep it up. A call of the transfer whose
 * far end ended the other waits this long for the outcome before it is given back: a target
 * that takes the Replaces ends the replaced dialog just before the success is reported. */
enum { TRANSFER_FAIL_NOTICE_MS = 500, TRANSFER_CONSULTATION_END_MS = 4000, TRANSFER_PARTNER_GONE_MS = 3000 };

/* The REFER's subscription (the stack keeps no time for it): its first NOTIFY is due within
 * 64*T1 of the 2xx; then it lasts what the last NOTIFY's expires says (this long when it says
 * nothing), and a moment more for a last NOTIFY sent as it expires. */
enum { TRANSFER_FIRST_NOTIFY_MS = 32000, TRANSFER_DEFAULT_EXPIRES_S = 300, TRANSFER_LAPSE_MARGIN_MS = 5000 };

static void stop_lapse(struct sip_call *k)
{
    if (k->transfer_lapse_timer)
        su_timer_reset(k->transfer_lapse_timer);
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
    stop_lapse(k);
}

void transfer_calls_kept(struct sip_call *k, int status)
{
    if (!k)
        return;
    keep_calls(k);
    sendNotifyResponse(status, k->call_id);
}

/* Sets *timer of record k (made on first use; it goes with the record) to call fn in ms. */
static void arm_timer(struct sip_call *k, su_timer_t **timer, su_duration_t ms, su_timer_f fn)
{
    if (!sip_stack.root)
        return;
    if (!*timer)
        *timer = su_timer_create(su_root_task(sip_stack.root), ms);
    if (*timer)
        su_timer_set_interval(*timer, fn, (su_timer_arg_t *)k, ms);
}

/* One stack timer per record serves every wait of a transfer but the subscription's end. */
static void arm_transfer_timer(struct sip_call *k, su_duration_t ms, su_timer_f fn)
{
    arm_timer(k, &k->transfer_notify_fail_timer, ms, fn);
}

/* The record of a transfer timer that fired; the timer is gone. */
static struct sip_call *transfer_timer_fired(su_timer_arg_t *arg)
{
    struct sip_call *c = (struct sip_call *)arg;
    su_timer_destroy(c->transfer_notify_fail_timer);
    c->transfer_notify_fail_timer = NULL;
    return c;
}

void self_unattened_transfer_fail_send_invite(su_root_magic_t *magic, su_timer_t *t, su_timer_arg_t *arg)
{
    (void)magic;
    (void)t;
    LOG_I("Elapsed transfer_notify_fail_timer");
    struct sip_call *k = transfer_timer_fired(arg);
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
    if (!k->transfer_reference) {
        // Already reported (a REFER refused, then its subscription's last NOTIFY).
        LOG_I("%s: call %08x: no transfer under way\n", sip_stack.name, k->call_id);
        return;
    }
    struct sip_call *a = sip_call_find(k->transfer_reference);
    // The user keeps both calls: the transferee stays held, the consultation call as it is.
    keep_calls(k);
    if (a != k) {
        LOG_I("Semi-Attended or Attended transfer failed");
        // The other call may have ended meanwhile: the report then names this one.
        sendNotifyResponse(status, a ? a->call_id : k->call_id);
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
    struct sip_call *a = transfer_timer_fired(arg);
    if (a->flags & CALL_TERMINATING)
        return;
    LOG_I("%s: call %08x: consultation call still up after the transfer, ended\n", sip_stack.name, a->call_id);
    end_transferred_dialog(a);
}

void transfer_succeeded(struct sip_call *k)
{
    stop_lapse(k);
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

/* The other call of x's transfer while both wait for its outcome, else NULL. */
static struct sip_call *waiting_partner(const struct sip_call *x)
{
    if (!x->transfer_reference || x->transfer_reference == x->call_id)
        return NULL;
    struct sip_call *y = sip_call_find(x->transfer_reference);
    if (!y || y == x || y->transfer_reference != x->call_id)
        return NULL;
    if ((x->flags | y->flags) & CALL_TRANSFERRED_AWAY || (y->flags & CALL_TERMINATING))
        return NULL;
    return y;
}

/* The other call ended and no outcome came: this one is the user's again. */
static void partner_gone_timer(su_root_magic_t *magic, su_timer_t *t, su_timer_arg_t *arg)
{
    (void)magic;
    (void)t;
    struct sip_call *y = transfer_timer_fired(arg);
    if ((y->flags & CALL_TERMINATING) || !y->transfer_reference)
        return;
    LOG_I("%s: call %08x: the other call of the transfer ended, no outcome: transfer given up\n", sip_stack.name,
          y->call_id);
    transfer_calls_kept(y, 487);
}

void transfer_call_gone(struct sip_call *x)
{
    struct sip_call *y = waiting_partner(x);
    if (!y)
        return;
    if (x->flags & (CALL_TERMINATING | CALL_CANCEL_SENT)) {
        // Ended here: the user gave the transfer up, and the UI gave the other call back.
        LOG_I("%s: call %08x ended: transfer given up, call %08x stays\n", sip_stack.name, x->call_id, y->call_id);
        keep_calls(y);
        return;
    }
    LOG_I("%s: call %08x ended by its far end during a transfer: call %08x waits %d ms for the outcome\n",
          sip_stack.name, x->call_id, y->call_id, TRANSFER_PARTNER_GONE_MS);
    arm_transfer_timer(y, TRANSFER_PARTNER_GONE_MS, partner_gone_timer);
}

/* The status the UI hears for a subscription that ended without a final answer. */
static int unfinished_status(int sipfrag_status, const char *reason)
{
    static const struct {
        const char *reason;
        int status;
    } by_reason[] = {{"timeout", 408}, {"giveup", 408}, {"rejected", 603}, {"noresource", 480}};
    if (sipfrag_status >= 300)
        return sipfrag_status;
    for (size_t i = 0; reason && i < sizeof by_reason / sizeof by_reason[0]; i++)
        if (strcasecmp(reason, by_reason[i].reason) == 0)
            return by_reason[i].status;
    return 487;
}

void transfer_subscription_lost(struct sip_call *k, int status)
{
    LOG_I("%s: call %08x: REFER subscription ended without a NOTIFY (%d)\n", sip_stack.name, k->call_id, status);
    if (!(k->flags & CALL_TERMINATING))
        transfer_failed(k, status >= 300 && status < 700 ? status : 408);
}

static void lapse_timer(su_root_magic_t *magic, su_timer_t *t, su_timer_arg_t *arg)
{
    (void)magic;
    (void)t;
    struct sip_call *k = (struct sip_call *)arg;
    if ((k->flags & CALL_TERMINATING) || !k->transfer_reference)
        return;
    LOG_I("%s: call %08x: REFER subscription lapsed without a final NOTIFY\n", sip_stack.name, k->call_id);
    transfer_failed(k, 408);
}

static void arm_lapse(struct sip_call *k, su_duration_t ms)
{
    arm_timer(k, &k->transfer_lapse_timer, ms, lapse_timer);
}

void transfer_refer_accepted(struct sip_call *k)
{
    // A NOTIFY that overtook the 2xx has set the subscription's time already.
    if (k->transfer_reference && !(k->transfer_lapse_timer && su_timer_is_set(k->transfer_lapse_timer)))
        arm_lapse(k, TRANSFER_FIRST_NOTIFY_MS);
}

/* A NOTIFY with no outcome: the subscription lasts what it says from now. */
static void subscription_goes_on(struct sip_call *k, sip_subscription_state_t const *ss)
{
    long expires = ss->ss_expires ? strtol(ss->ss_expires, NULL, 10) : 0;
    if (expires <= 0 || expires > 86400)
        expires = (long)TRANSFER_DEFAULT_EXPIRES_S;
    arm_lapse(k, (su_duration_t)(expires * 1000 + TRANSFER_LAPSE_MARGIN_MS));
}

static int is_success(int sipfrag_status)
{
    return sipfrag_status >= 200 && sipfrag_status < 300;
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
        if (is_success(sipfrag_status) && !(k->flags & CALL_TERMINATING))
            transfer_succeeded(k);
        return 1;
    case nua_substate_terminated:
        LOG_I("%s: NOTIFY state %s reason %s end call %08x endpoint %d\n", sip_stack.name, substate, "", k->call_id,
              account);
        if (is_success(sipfrag_status)) {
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
    else if (k->substate == nua_substate_terminated && !is_success(status) && !(k->flags & CALL_TERMINATING))
        // The subscription is over and no final answer came: there will be no outcome.
        transfer_failed(k, unfinished_status(status, sip->sip_subscription_state->ss_reason));
    else
        check_subscription_state(nua, status, k, substate, 4);
    if ((k->substate == nua_substate_active || k->substate == nua_substate_pending) && k->transfer_reference &&
        !(k->flags & CALL_TERMINATING))
        subscription_goes_on(k, sip->sip_subscription_state);
    return 1;
}
