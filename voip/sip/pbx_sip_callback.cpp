/* Event dispatcher: the one callback of every user agent, its locks, log and common tail. */
#include <string.h>

#include <sofia-sip/sip_status.h>

#include "links/send_message_to_quillon.h"
#include "sip/pbx_sip.h"

#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

/* What the dispatcher does after a handler: run the common tail or return at once. */
enum after { TAIL, STOP };

struct event_ctx {
    nua_event_t event;
    int status;
    const char *phrase;
    nua_t *nua;
    nua_handle_t *nh;
    struct sip_call *call;
    sip_t const *sip;
    tagi_t *tags;
};

typedef enum after (*event_handler)(struct event_ctx *ctx);

static const char *phrase_of(const struct event_ctx *c)
{
    return c->phrase ? c->phrase : "";
}

static enum after on_error(struct event_ctx *c)
{
    LOG_E("%s: sip library error %s (%d), status: %03d %s!\n", sip_stack.name, nua_event_name(c->event), c->event,
          c->status, phrase_of(c));
    return TAIL;
}

static enum after on_nothing(struct event_ctx *c)
{
    (void)c;
    return TAIL;
}

/* Shutdown bookkeeping: the root breaks once every account's agent reported its end. */
static enum after on_shutdown(struct event_ctx *c)
{
    if (c->status != 200 && c->status != 500)
        return TAIL;
    int pending = 0;
    pthread_mutex_lock(&config_mutex);
    for (int a = 0; a < SIP_ACCOUNTS; a++) {
        int p = accounts[a].profile;
        struct sip_iport *ip = p >= 0 && p < SIP_ACCOUNTS ? profiles[p].iport : NULL;
        if (!ip || !ip->nua)
            continue;
        if (ip->nua == (void *)c->nua)
            ip->shutdown_done = 1;
        else if (!ip->shutdown_done)
            pending = 1;
    }
    // Profiles no account uses may still share the agent; mark them too.
    for (int p = 0; p < SIP_ACCOUNTS; p++)
        if (profiles[p].iport && profiles[p].iport->nua == (void *)c->nua)
            profiles[p].iport->shutdown_done = 1;
    pthread_mutex_unlock(&config_mutex);
    if (!pending) {
        LOG_I("shutdown all nuas .. breaking the root");
        su_root_break(sip_stack.root);
    }
    return TAIL;
}

/* Incoming MESSAGE: the stack answers it; the UI program gets the text. */
static enum after on_message(struct event_ctx *c)
{
    LOG_I("received MESSAGE: %03d %s\n", c->status, phrase_of(c));
    const sip_t *sip = c->sip;
    if (sip && sip->sip_payload && sip->sip_payload->pl_data) {
        const char *from_user = sip->sip_from && sip->sip_from->a_url->url_user ? sip->sip_from->a_url->url_user : "";
        const char *from_name = sip->sip_from && sip->sip_from->a_display ? sip->sip_from->a_display : "";
        const char *to_user = sip->sip_to && sip->sip_to->a_url->url_user ? sip->sip_to->a_url->url_user : "";
        sendReceiveSIPMessage(from_user, from_name, to_user, sip->sip_payload->pl_data, sip->sip_payload->pl_len);
    }
    // A MESSAGE outside any call leaves a handle nobody else will release.
    if (!c->call) {
        nua_handle_destroy(c->nh);
        c->nh = NULL;
    }
    return TAIL;
}

/* A request whose handler the engine does not have yet still gets a final answer, so the
 * peer does not wait for ever. */
static enum after not_built_yet(struct event_ctx *c)
{
    LOG_W("%s: event %s (%d) not handled: %03d %s\n", sip_stack.name, nua_event_name(c->event), c->event, c->status,
          phrase_of(c));
    int request = c->event == nua_i_invite || c->event == nua_i_options || c->event == nua_i_info ||
                  c->event == nua_i_update || c->event == nua_i_notify || c->event == nua_i_refer;
    if (request && c->nh) {
        nua_respond(c->nh, SIP_501_NOT_IMPLEMENTED, NUTAG_WITH_THIS(c->nua), TAG_END());
        if (!c->call) {
            nua_handle_destroy(c->nh);
            c->nh = NULL;
        }
    }
    return TAIL;
}

static enum after unlisted(struct event_ctx *c)
{
    LOG_W("%s: event %s (%d) not handled: %03d %s\n", sip_stack.name, nua_event_name(c->event), c->event, c->status,
          phrase_of(c));
    if (c->call)
        return TAIL;
    nua_handle_destroy(c->nh);
    c->nh = NULL;
    return STOP;
}

/* Handlers by event value; the events the engine has no handler for yet answer or log. */
static event_handler handler_of(nua_event_t event)
{
    switch (event) {
    case nua_i_error: return on_error;
    case nua_i_ack:
    case nua_i_active:
    case nua_r_set_params:
    case nua_r_update:
    case nua_r_unsubscribe: return on_nothing;
    case nua_i_message: return on_message;
    case nua_r_shutdown: return on_shutdown;
    case nua_i_invite:
    case nua_i_cancel:
    case nua_i_state:
    case nua_i_outbound:
    case nua_i_bye:
    case nua_i_options:
    case nua_i_refer:
    case nua_i_info:
    case nua_i_update:
    case nua_i_notify:
    case nua_r_register:
    case nua_r_unregister:
    case nua_r_invite:
    case nua_r_cancel:
    case nua_r_bye:
    case nua_r_info:
    case nua_r_options:
    case nua_r_refer:
    case nua_r_prack:
    case nua_r_message:
    case nua_r_subscribe:
    case nua_r_authenticate:
    case nua_i_network_changed: return not_built_yet;
    default: return unlisted;
    }
}

/* Common tail: calls the server no longer knows go; the auto-answer timer starts. */
static void common_tail(struct event_ctx *c)
{
    struct sip_call *call = c->call;
    if (call_destroyed_mark || !call)
        return;
    if (c->nh && nua_handle_has_active_call(c->nh) && c->status == 481) {
        LOG_E("call 0x%08x: call not exist - destroy", call->call_id);
        nua_handle_destroy(c->nh);
        self_call_destroy(call);
        return;
    }
    if (c->status < 200 && call->autoanswer_kind > 0 && call->autoanswer_delay >= 0 && !call->autoanswer_timer) {
        LOG_I("Setup autoanswer timer for %d milliseconds", call->autoanswer_delay * 1000);
        call->autoanswer_timer = su_timer_create(su_root_task(sip_stack.root), call->autoanswer_delay * 1000 + 1);
        su_timer_set(call->autoanswer_timer, autoanswer_timer_expired, (su_timer_arg_t *)call);
    }
}

void self_callback(nua_event_t event, int status, char const *phrase, nua_t *nua, nua_magic_t *magic,
                   nua_handle_t *nh, nua_hmagic_t *hmagic, sip_t const *sip, tagi_t tags[])
{
    (void)magic;
    pthread_mutex_lock(&sip_mutex);
    su_home_mutex_lock(sip_stack.home);
    call_destroyed_mark = 0;
    // An outgoing MESSAGE's handle carries a message record, not a call.
    struct sip_call *call = event == nua_r_message ? NULL : (struct sip_call *)hmagic;
    struct event_ctx c = {event, status, phrase, nua, nh, call, sip, tags};
    LOG_D("got %s : %d(%s)", nua_event_name(event), status, phrase_of(&c));
    if (!hmagic)
        LOG_D("NO CALL IN %s == %d : %s", nua_event_name(event), status, phrase_of(&c));
    if (!sip)
        LOG_D("NO SIP IN %s == %d : %s", nua_event_name(event), status, phrase_of(&c));
    enum after next = TAIL;
    if ((event == nua_r_subscribe || event == nua_r_unsubscribe) && !hmagic) {
        LOG_W("%s() nua_handle not valid: event %d, status %d", "self_callback", event, status);
        next = STOP;
    } else {
        if (c.call && event != nua_r_shutdown) {
            sip_call_update_identity(c.call, sip, event);
            if (status > 0)
                sip_call_set_extended_reason(c.call, status, phrase);
        }
        next = handler_of(event)(&c);
    }
    if (next == TAIL)
        common_tail(&c);
    su_home_mutex_unlock(sip_stack.home);
    pthread_mutex_unlock(&sip_mutex);
}
