/* Event dispatcher: the one callback of every user agent, its locks, log and common tail. */
#include <string.h>

#include <sofia-sip/sip_status.h>

#include <sofia-sip/nua_tag.h>
#include <sofia-sip/soa_tag.h>

#include "links/send_message_to_quillon.h"
#include "sip/pbx_sip.h"
#include "sip/stack/pbx_sip_message.h"
#include "sip/stack/pbx_sip_register.h"

#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

/* What the dispatcher does after a handler: run the common tail or return at once. */
enum after { TAIL, STOP };

struct event_ctx {
    nua_event_t event;
    void *hmagic;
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
    int request = c->event == nua_i_update || c->event == nua_i_notify;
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

static void drop_handle(struct event_ctx *c)
{
    nua_handle_destroy(c->nh);
    c->nh = NULL;
}

/* Answers that came for a handle the engine no longer knows. */
static enum after unexisting(struct event_ctx *c)
{
    LOG_W("answer on unexisting call, exiting");
    drop_handle(c);
    return STOP;
}

/* A new call's handle is bound to its record, or destroyed, by the handler. */
static enum after on_invite(struct event_ctx *c)
{
    self_i_invite(c->nua, c->nh, c->call, c->sip);
    if (!c->call)
        c->nh = NULL;
    return TAIL;
}

static enum after on_cancel(struct event_ctx *c)
{
    if (!c->call || !c->sip)
        return TAIL;
    for (sip_reason_t const *r = c->sip->sip_reason; r; r = r->re_next) {
        if (r->re_text)
            LOG_W("%s() Reason: %s", "self_i_cancel", r->re_text);
        if (r->re_cause && strstr(r->re_cause, "200")) {
            c->call->clear_reason = 18;
            if (c->sip->sip_status && c->sip->sip_status->st_status > 0)
                sip_call_set_extended_reason(c->call, c->sip->sip_status->st_status, c->sip->sip_status->st_phrase);
            break;
        }
    }
    return TAIL;
}

static enum after on_outbound(struct event_ctx *c)
{
    if (!c->call) {
        LOG_E("%s() no call", "self_i_outbound");
        return STOP;
    }
    int profile = c->call->profile;
    if (profile < 0 || profile >= SIP_ACCOUNTS) {
        LOG_E("%s() profile (%d) NOT find\n", "self_i_outbound", profile);
        return TAIL;
    }
    LOG_W("%s() : %d, %s\n", "self_i_outbound", c->status, phrase_of(c));
    if (c->status >= 500)
        switch_server_next(profile);
    return TAIL;
}

/* OPTIONS: 200 with the capabilities of the account (the call's, else account 1's), made on a
 * temporary record so that the call itself is left alone; 500 when no SDP could be made. */
static enum after on_options(struct event_ctx *c)
{
    int account = c->call && c->call->endpoint ? c->call->endpoint->index : 0;
    char *caps = options_sdp(sip_stack.home, account);
    if (caps)
        nua_respond(c->nh, SIP_200_OK, NUTAG_WITH_THIS(c->nua), SIPTAG_ALLOW_EVENTS_STR(SIP_ALLOW_EVENTS),
                    SOATAG_CAPS_SDP_STR(caps), SOATAG_ADDRESS(voip_cfg.rtp_address), TAG_END());
    else
        nua_respond(c->nh, SIP_500_INTERNAL_SERVER_ERROR, NUTAG_WITH_THIS(c->nua), TAG_END());
    su_free(sip_stack.home, caps);
    if (c->call)
        return TAIL;
    drop_handle(c);
    return STOP;
}

/* INFO and REFER outside any call of the phone. */
static enum after outside_call(struct event_ctx *c)
{
    if (c->call)
        return not_built_yet(c);
    nua_respond(c->nh, SIP_481_NO_TRANSACTION, NUTAG_WITH_THIS(c->nua), TAG_END());
    drop_handle(c);
    return TAIL;
}

/* In-dialog requests of a call; a dialog the engine does not know gets 481. */
static enum after on_info(struct event_ctx *c)
{
    if (!c->call)
        return outside_call(c);
    self_i_info(c->call, c->nua, c->nh, c->sip);
    return TAIL;
}

static enum after on_update(struct event_ctx *c)
{
    if (!c->call)
        return outside_call(c);
    self_i_update(c->call, c->nua, c->nh, c->sip);
    return TAIL;
}

static enum after on_register(struct event_ctx *c)
{
    self_r_register(c->status, c->phrase, c->nh, c->call, c->sip);
    return TAIL;
}

static enum after on_unregister(struct event_ctx *c)
{
    if (!c->call)
        return unexisting(c);
    self_r_unregister(c->status, c->nh, c->call, c->sip);
    return TAIL;
}

static enum after on_options_answer(struct event_ctx *c)
{
    if (self_r_options(c->status, c->nh))
        return TAIL;
    LOG_W("somebody else, call id %d sends options!!!", c->call ? (int)c->call->call_id : -1);
    if (c->call)
        return TAIL;
    drop_handle(c);
    return STOP;
}

static enum after on_message_answer(struct event_ctx *c)
{
    self_r_message(c->status, c->phrase, c->nh, c->hmagic, c->sip);
    c->nh = NULL;
    return TAIL;
}

/* The handler ended the call: nothing of it is left for the tail. */
static enum after call_gone(struct event_ctx *c)
{
    c->call = NULL;
    c->nh = NULL;
    return TAIL;
}

static enum after on_state(struct event_ctx *c)
{
    if (self_i_state(c->call, c->nh, c->sip, c->tags))
        return call_gone(c);
    return TAIL;
}

static enum after on_cancel_answer(struct event_ctx *c)
{
    self_r_cancel(c->call, c->sip);
    return TAIL;
}

static enum after on_bye_answer(struct event_ctx *c)
{
    if (!c->call)
        return unexisting(c);
    if (self_r_bye(c->call, c->nh, c->status, c->phrase, c->sip))
        return call_gone(c);
    return TAIL;
}

static enum after on_bye(struct event_ctx *c)
{
    answer_bye(c->nua, c->nh, c->call);
    if (!c->call)
        c->nh = NULL;
    return TAIL;
}

static enum after on_refer(struct event_ctx *c)
{
    if (!c->call)
        return outside_call(c);
    self_i_refer(c->nua, c->nh, c->call, c->sip);
    return TAIL;
}

static enum after on_refer_answer(struct event_ctx *c)
{
    if (c->call)
        self_r_refer(c->call, c->nh, c->status, c->phrase, c->sip);
    return TAIL;
}

static enum after on_subscribe_answer(struct event_ctx *c)
{
    if (!c->call) {
        pthread_mutex_lock(&config_mutex);
        unexisting(c);
        pthread_mutex_unlock(&config_mutex);
        return TAIL;
    }
    int gone = self_r_subscribe(c->call, c->nh, c->status, c->sip);
    if (gone > 0)
        return call_gone(c);
    if (gone < 0)
        c->nh = NULL;
    return TAIL;
}

static enum after on_invite_answer(struct event_ctx *c)
{
    if (!c->call)
        return unexisting(c);
    if (self_r_invite(c->status, c->phrase, c->nh, c->call, c->sip))
        return call_gone(c);
    return TAIL;
}

static enum after on_notify(struct event_ctx *c)
{
    if (self_i_notify(c->status, c->nua, c->nh, c->call, c->sip))
        c->nh = NULL;
    return TAIL;
}

static enum after on_authenticate(struct event_ctx *c)
{
    self_r_authenticate(c->call, c->nh, c->event, c->status, c->phrase);
    if (!c->call || c->call->nh != c->nh)
        c->nh = NULL;
    return TAIL;
}

static enum after on_network_changed(struct event_ctx *c)
{
    self_i_network_changed(c->nua, c->phrase);
    return TAIL;
}

/* Answers to requests of calls the call engine will send. */
static enum after call_answer(struct event_ctx *c)
{
    if (!c->call)
        return unexisting(c);
    return not_built_yet(c);
}

/* Handlers by event value; the events the engine has no handler for yet answer or log. */
static event_handler handler_of(nua_event_t event)
{
    switch (event) {
    case nua_i_error: return on_error;
    case nua_i_invite: return on_invite;
    case nua_i_cancel: return on_cancel;
    case nua_i_ack:
    case nua_i_active:
    case nua_r_set_params:
    case nua_r_update:
    case nua_r_unsubscribe: return on_nothing;
    case nua_i_outbound: return on_outbound;
    case nua_i_options: return on_options;
    case nua_i_refer: return on_refer;
    case nua_i_info: return on_info;
    case nua_i_update: return on_update;
    case nua_i_message: return on_message;
    case nua_r_shutdown: return on_shutdown;
    case nua_r_register: return on_register;
    case nua_r_unregister: return on_unregister;
    case nua_r_options: return on_options_answer;
    case nua_r_message: return on_message_answer;
    case nua_i_state: return on_state;
    case nua_r_cancel: return on_cancel_answer;
    case nua_r_bye:
    case nua_r_info: return on_bye_answer;
    case nua_r_refer: return on_refer_answer;
    case nua_r_prack: return call_answer;
    case nua_i_bye: return on_bye;
    case nua_i_notify: return on_notify;
    case nua_r_subscribe: return on_subscribe_answer;
    case nua_r_invite: return on_invite_answer;
    case nua_r_authenticate: return on_authenticate;
    case nua_i_network_changed: return on_network_changed;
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
        // The handle goes with the call, so no terminated state follows to end its rows.
        sip_call_end_rows(call);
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
    struct sip_call *call = sip_message_record(hmagic) ? NULL : (struct sip_call *)hmagic;
    struct event_ctx c = {event, hmagic, status, phrase, nua, nh, call, sip, tags};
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
