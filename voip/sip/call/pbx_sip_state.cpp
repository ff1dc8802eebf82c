/* Call state: the offer/answer tracking of every nua_i_state, the steps of the completing,
 * received, ready and terminated states, and the answers to the engine's own CANCEL, BYE,
 * INFO and REFER. The agent runs without automatic ACK: the completing step sends it. */
#include <stdio.h>
#include <string.h>

#include <sofia-sip/nua_tag.h>
#include <sofia-sip/soa_tag.h>
#include <sofia-sip/url.h>

#include "database/database.h"
#include "links/send_message_to_modules.h"
#include "links/send_message_to_quillon.h"
#include "sip/pbx_sip.h"
#include "sip/stack/pbx_sip_params.h"
#include "sip/sdp/sdp_negotiate.h"

// Moves a call along with each nua_i_state event. self_i_state reads the event's tags, lets
// create_sdp_info bring the offer/answer state and the media up to date, and only then runs the
// step of the new call state. The SDP state leaves SDP_INIT for SDP_SENT or SDP_RECV when an offer
// goes out or comes in, and the matching answer brings it back. Handlers that return int give 1
// when they have destroyed the call and its handle, so the caller must drop both pointers.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

// Milliseconds from the 2xx of a service call until service_call_timer_expired runs.
#define SERVICE_CALL_END_MS 3000

/* What one nua_i_state says. */
struct state_event {
    // Stays 0 when the event carries no call state, and self_i_state then runs no step for it.
    int callstate;
    int offer_sent, answer_recv, offer_recv, answer_sent;
    // These point into the event's tag list and are not owned, so whatever must outlive the event
    // is duplicated by replace_copy.
    const sdp_session_t *local, *remote;
};

static const char *sdp_state_name(uint32_t state)
{
    switch (state) {
    case SDP_INIT: return "sdp_init";
    case SDP_SENT: return "sdp_sent";
    case SDP_RECV: return "sdp_recv";
    default: return "sdp_none";
    }
}

static void read_tags(tagi_t const *tags, struct state_event *e)
{
    // tl_gets writes only the fields whose tags are present, so the rest must be zero beforehand.
    memset(e, 0, sizeof *e);
    tl_gets(tags, NUTAG_CALLSTATE_REF(e->callstate), NUTAG_OFFER_SENT_REF(e->offer_sent),
            NUTAG_ANSWER_RECV_REF(e->answer_recv), NUTAG_OFFER_RECV_REF(e->offer_recv),
            NUTAG_ANSWER_SENT_REF(e->answer_sent), SOATAG_LOCAL_SDP_REF(e->local), SOATAG_REMOTE_SDP_REF(e->remote),
            TAG_END());
}

static void replace_copy(struct sip_call *call, sdp_session_t **copy, const sdp_session_t *sdp)
{
    // The old copy is freed before the new one is made, so sdp must never point into *copy.
    su_free(call->home, *copy);
    *copy = sdp_session_dup(call->home, sdp);
}

/* The switch of a first or second answer and the suffix of its log. */
static int answer_switch(struct sip_call *call, int second, const char **suffix)
{
    *suffix = second ? " <second! (reconfig)>" : "";
    if (call->invite_kind == INVITE_MODE) {
        LOG_I("%s: call %08x: switch %s -> %s", sip_stack.name, call->call_id, itc_codec_name((int)call->codec),
              itc_codec_name((int)call->mode_codec));
        // A mode change counts as voice to voice only if neither codec is T.38. A first answer
        // that moves from voice to T.38 thus returns 0, while a second answer to the same
        // re-INVITE returns 1.
        int voice = call->codec != ITC_CODEC_T38 && call->mode_codec != ITC_CODEC_T38;
        if (voice && !second)
            *suffix = " <change mode voice->voice! (reconfig)>";
        return second || voice;
    }
    if (call->invite_kind == INVITE_HOLD) {
        if (!second)
            *suffix = " <put on hold! (reconfig)>";
        // A hold reconfigures running media on the first answer as well as on a second one.
        return 1;
    }
    // For the other kinds of INVITE the first answer starts the media (0) and a second one
    // reconfigures it (1).
    return second;
}

static void answer_received(struct sip_call *call, const struct state_event *e)
{
    int second;
    // The first answer put the state back to SDP_INIT, so a further answer to the same INVITE is
    // recognised by that state plus a kept offer copy. The local media is built again from the
    // copy and the state set as if the offer had just gone out.
    if (call->sdp_state == SDP_INIT && call->local_offer) {
        LOG_I("%s: call %08x: second answer - reinit offer-answer operations\n", sip_stack.name, call->call_id);
        self_create_local_media(call, call->local_offer);
        call->sdp_state = SDP_SENT;
        second = 1;
    } else if (call->sdp_state == SDP_SENT) {
        second = 0;
    } else {
        // Without an outstanding or kept offer of ours there is nothing this answer could belong
        // to, so it is ignored.
        return;
    }
    LOG_I("%s: call %08x: SDP answer received\n", sip_stack.name, call->call_id);
    LOG_I("%s: call %08x: calltype %d, mode_codec %d, codec %d\n", sip_stack.name, call->call_id,
          (int)call->invite_kind, (int)call->mode_codec, (int)call->codec);
    const char *suffix;
    int reconfig = answer_switch(call, second, &suffix);
    LOG_I("%s: call %08x: SDP answer received%s", sip_stack.name, call->call_id, suffix);
    media_start_for_received_answer(call, e->remote, reconfig);
    // Closes the exchange: the next offer, ours or the peer's, is accepted only in SDP_INIT.
    call->sdp_state = SDP_INIT;
}

static void answer_sent(struct sip_call *call, const struct state_event *e)
{
    int reconfig;
    const char *what;
    int first_or_update = 0;
    // The hold flag is tested first and wins if the mode flag is set too; both are cleared below,
    // so neither leaks into the next answer.
    if (call->flags & CALL_HOLD_REINVITE) {
        what = "hold re-invite (reconfig)";
        reconfig = 1;
    } else if (call->flags & CALL_MODE_REINVITE_ANSWERED) {
        what = "mode re-invite (reconfig)";
        reconfig = 1;
    } else {
        // Without CALL_UPDATE this is the answer to the first INVITE and the media starts fresh.
        // The flag is left set here, because the completing and ready steps still have to see it.
        reconfig = (call->flags & CALL_UPDATE) != 0;
        what = reconfig ? "mode update (reconfig)" : "first invite";
        first_or_update = 1;
    }
    LOG_I("%s: call %08x: SDP answer sent for the %s", sip_stack.name, call->call_id, what);
    media_start_for_sent_answer(call, e->local, reconfig);
    call->sdp_state = SDP_INIT;
    call->flags &= ~(uint32_t)(CALL_MODE_REINVITE_ANSWERED | CALL_HOLD_REINVITE);
    if (first_or_update) {
        LOG_I("%s: call %08x: local SDP offer copy\n", sip_stack.name, call->call_id);
        // Although the field is named for an offer, it takes our answer here. Answers to hold and
        // mode re-INVITEs leave the copy as it was.
        replace_copy(call, &call->local_offer, e->local);
    }
}

/* Keeps the call's offer/answer state and the offer copies, and drives media set-up. */
static void create_sdp_info(struct sip_call *call, const struct state_event *e)
{
    LOG_I("%s(): call state %d: %s%s%s%s: %s%s: %s %s", "create_sdp_info", e->callstate,
          e->offer_sent ? "os " : "", e->answer_recv ? "ar " : "", e->offer_recv ? "or " : "",
          e->answer_sent ? "as " : "", e->local ? "local sdp " : "", e->remote ? "remote sdp " : "",
          sdp_state_name(call->sdp_state), call->local_offer ? "have_oc" : "no_oc");
    // Service calls get no media and no offer/answer tracking, and their callstate field is not
    // updated here.
    if (call->service_call)
        return;
    // do_hold later compares this stored value with the ready state before it accepts a server's
    // hold or talk event.
    call->callstate = (uint32_t)e->callstate;
    // The four checks run in order on the live state, so one event can pass through several. An
    // event with both offer_recv and answer_sent goes from SDP_INIT to SDP_RECV and back to
    // SDP_INIT in one pass.
    if (e->local && e->offer_sent && call->sdp_state == SDP_INIT) {
        LOG_I("%s: call %08x: SDP offer sent\n", sip_stack.name, call->call_id);
        self_create_local_media(call, e->local);
        call->sdp_state = SDP_SENT;
        LOG_I("%s: call %08x: local SDP offer copy\n", sip_stack.name, call->call_id);
        replace_copy(call, &call->local_offer, e->local);
    }
    if (e->remote && e->answer_recv)
        answer_received(call, e);
    if (e->remote && e->offer_recv && call->sdp_state == SDP_INIT) {
        LOG_I("%s: call %08x: SDP offer received\n", sip_stack.name, call->call_id);
        test_caps_simple(call, e->remote);
        call->sdp_state = SDP_RECV;
        LOG_I("%s: call %08x: remote SDP offer copy\n", sip_stack.name, call->call_id);
        replace_copy(call, &call->remote_offer, e->remote);
    }
    if (e->local && e->answer_sent && call->sdp_state == SDP_RECV)
        answer_sent(call, e);
}

static const url_t *url_of(const sip_to_t *a)
{
    // URL_PRINT_ARGS reads the fields of its argument, so a missing header must yield an empty URL
    // and not NULL.
    static const url_t none[1] = {};
    return a ? a->a_url : none;
}

/* BYE for a call the user cancelled while its INVITE was pending. */
static void bye_cancelled(struct sip_call *call, nua_handle_t *nh)
{
    LOG_I("%s: call %08x: BYE of the cancelled call to " URL_PRINT_FORMAT "\n", sip_stack.name, call->call_id,
          URL_PRINT_ARGS(url_of(call->to)));
    send_bye(call->home, call, nh);
    // With CALL_CANCEL_SENT cleared and CALL_TERMINATING set, a later ready event returns early:
    // it neither sends a second BYE nor marks the call as answered.
    call->flags &= ~(uint32_t)(CALL_CANCEL_SENT | CALL_CONNECTED);
    call->flags |= CALL_TERMINATING;
}

static void send_ack(struct sip_call *call, nua_handle_t *nh)
{
    LOG_I("%s: call %08x: ACK to " URL_PRINT_FORMAT "\n", sip_stack.name, call->call_id,
          URL_PRINT_ARGS(url_of(call->to)));
    nua_ack(nh, TAG_END());
}

static void service_call_end_timer(struct sip_call *call)
{
    // A repeated 2xx finds the timer running and leaves it alone, so the end of the call is not
    // pushed back.
    if (call->service_call_timer)
        return;
    LOG_I("%s: call %08x: created end service call timer\n", sip_stack.name, call->call_id);
    call->service_call_timer = su_timer_create(su_root_task(sip_stack.root), SERVICE_CALL_END_MS);
    // The timer holds the bare call pointer, so the call must not be freed while the timer is
    // still armed.
    su_timer_set(call->service_call_timer, service_call_timer_expired, (su_timer_arg_t *)call);
}

/* A 2xx to our INVITE. */
static void callstate_completing(struct sip_call *call, nua_handle_t *nh)
{
    // On a connected call the completed update only uses up its flag: no ACK is sent and the call
    // is not reported as answered again.
    if ((call->flags & CALL_UPDATE) && (call->flags & CALL_CONNECTED)) {
        LOG_I("%s(): process after update\n", "self_callstate_completing");
        call->flags &= ~(uint32_t)CALL_UPDATE;
        return;
    }
    if (call->flags & CALL_CANCEL_SENT) {
        // The 2xx is ACKed first, or the peer retransmits it until it gives up.
        send_ack(call, nh);
        bye_cancelled(call, nh);
        return;
    }
    // CALL_CONNECTED makes the database row, the UI message and the tone stop happen once. The 2xx
    // of a later re-INVITE skips all this and is just ACKed.
    if (!(call->flags & CALL_CONNECTED)) {
        LOG_I("%s: call %08x: call answered\n", sip_stack.name, call->call_id);
        // A service call is not marked connected here, so each further 2xx comes this way again
        // and relies on the timer's own check.
        if (call->service_call) {
            service_call_end_timer(call);
        } else {
            call->flags &= ~(uint32_t)CALL_ALERTED;
            call->flags |= CALL_CONNECTED;
            sql_set_call_talk((int)call->call_id);
            sendCallTalking(call->call_id);
            sendStopTone();
        }
    }
    send_ack(call, nh);
}

static void callstate_ready(struct sip_call *call, nua_handle_t *nh)
{
    // An update ends here before any of the hold, auto-answer or answered handling below can run
    // for it.
    if (call->flags & CALL_UPDATE) {
        LOG_I("%s(): process after update\n", "self_callstate_ready");
        call->flags &= ~(uint32_t)CALL_UPDATE;
        return;
    }
    LOG_I("%s: call %08x: ACK from " URL_PRINT_FORMAT "\n", sip_stack.name, call->call_id,
          URL_PRINT_ARGS(url_of(call->from)));
    // Only the ACK of the hold re-INVITE's own answer: the ACK of an earlier INVITE can be
    // reported after a hold key already sent the next re-INVITE, still unanswered.
    if (call->invite_kind == INVITE_HOLD && !(call->flags & CALL_INVITE_PENDING)) {
        // Hold states 1 and 2 mean held and the others mean talking: after a server's talk event
        // the state is 3 and the row becomes talking.
        if (call->hold_state == 1 || call->hold_state == 2)
            sql_set_call_hold((int)call->call_id);
        else
            sql_set_call_talk((int)call->call_id);
    }
    // For an incoming call, ready means that the peer has ACKed our answer.
    if (!(call->flags & CALL_OUTGOING)) {
        if ((call->flags & CALL_CONNECTED) && call->autoanswer_kind > 0) {
            // Cleared before the report, so the ACK of a later re-INVITE does not announce the
            // auto-answer again.
            call->autoanswer_kind = 0;
            sendCallAutoAnswer((int32_t)call->call_id, call->endpoint ? call->endpoint->index : 0,
                               (int)call->autoanswer_mute);
        }
        LOG_I("%s: call %08x: ACK from " URL_PRINT_FORMAT "\n", sip_stack.name, call->call_id,
              URL_PRINT_ARGS(url_of(call->from)));
        // Must be set before self_hold is called below, which would otherwise see the answer as
        // not yet ACKed and put the request off once more.
        call->flags |= CALL_ANSWER_ACKED;
        if (call->hold_after_ack > 0 && (call->flags & CALL_CONNECTED)) {
            // self_hold stored the request plus one, so that 0 can mean that none is waiting: 2
            // gives back 1 (hold) and 1 gives back 0 (resume).
            const int value = call->hold_after_ack - 1;
            call->hold_after_ack = 0;
            self_hold(call->call_id, call->endpoint ? call->endpoint->index : 0, value);
        }
        return;
    }
    // From here on the call is outgoing. If the completing step has already connected it, or its
    // BYE is already out, there is nothing left to do.
    if (call->flags & (CALL_CONNECTED | CALL_TERMINATING))
        return;
    if (call->flags & CALL_CANCEL_SENT) {
        bye_cancelled(call, nh);
        return;
    }
    LOG_I("%s: call %08x: call answered\n", sip_stack.name, call->call_id);
    call->flags &= ~(uint32_t)CALL_ALERTED;
    call->flags |= CALL_CONNECTED;
    sql_set_call_talk((int)call->call_id);
}

static int remove_rows(struct sip_call *call, call_end_report report)
{
    call_end_info info;
    // forward_reason stays 0 unless CALL_FORWARD_REASON is set, so the cleared struct supplies the
    // default.
    memset(&info, 0, sizeof info);
    info.call_id = call->call_id;
    info.service_call = (int)call->service_call;
    info.clear_reason = call->clear_reason;
    snprintf(info.extended_reason, sizeof info.extended_reason, "%s", call->extended_reason);
    if (call->flags & CALL_FORWARD_REASON)
        info.forward_reason = (int32_t)call->forward_kind;
    info.report = report;
    info.media_stopped = (int)call->media_stopped;
    // Turns the database result around: 1 means that sql_delete_call returned 0.
    return sql_delete_call(&info) == 0;
}

int sip_call_remove_rows(struct sip_call *call)
{
    // Takes the same path as sip_call_end_rows but asks for no end report.
    return remove_rows(call, CALL_END_REPORT_NONE);
}

void sip_call_end_rows(struct sip_call *call)
{
    // The writer sends IPC 92 with the history row's id once the row is written.
    remove_rows(call, CALL_END_REPORT_END);
}

static void destroy_call(struct sip_call *call, nua_handle_t *nh)
{
    // The handle may be NULL. It goes first, while the call that belongs to it still exists, and
    // neither may be used afterwards.
    if (nh)
        nua_handle_destroy(nh);
    self_call_destroy(call);
}

static int callstate_terminated(struct sip_call *call, nua_handle_t *nh, sip_t const *sip)
{
    // A one-shot guard: it swallows a single terminated event and keeps the call, and the next
    // such event ends it.
    if (call->dont_terminate) {
        call->dont_terminate = 0;
        LOG_I("%s: call %08x: should not be terminated", sip_stack.name, call->call_id);
        return 0;
    }
    LOG_I("%s: call %08x: terminated\n", sip_stack.name, call->call_id);
    // The status has to be stored before sip_call_end_rows, because remove_rows copies the
    // extended reason into the end record.
    if (sip && sip->sip_status && sip->sip_status->st_status > 0)
        sip_call_set_extended_reason(call, sip->sip_status->st_status, sip->sip_status->st_phrase);
    // A call ended by the answer to our CANCEL has told the UI already.
    sip_call_end_rows(call);
    destroy_call(call, nh);
    return 1;
}

int self_i_state(struct sip_call *call, nua_handle_t *nh, sip_t const *sip, tagi_t const *tags)
{
    if (!call)
        return 0;
    struct state_event e;
    read_tags(tags, &e);
    // Runs before the state step because callstate_ready may start a postponed hold through
    // self_hold. That sends a new offer, so the exchange reported by this event must be closed
    // first.
    create_sdp_info(call, &e);
    switch (e.callstate) {
    case nua_callstate_completing: callstate_completing(call, nh); return 0;
    case nua_callstate_received: self_callstate_received(call); return 0;
    case nua_callstate_ready: callstate_ready(call, nh); return 0;
    case nua_callstate_terminated: return callstate_terminated(call, nh, sip);
    default: return 0;
    }
}

int self_r_cancel(struct sip_call *call, sip_t const *sip)
{
    if (!call)
        return 0;
    if (sip && sip->sip_reason && sip->sip_reason->re_text)
        LOG_W("%s() Reason: %s", "self_r_cancel", sip->sip_reason->re_text);
    else
        LOG_E("%s() Reason: unknown (sip is null)", "self_r_cancel");
    // Ends the rows as soon as the CANCEL is answered. The call itself stays, hence the 0, until a
    // terminated event destroys it.
    sip_call_end_rows(call);
    return 0;
}

int self_r_bye(struct sip_call *call, nua_handle_t *nh, int status, const char *phrase, sip_t const *sip)
{
    LOG_I("%s: call %08x: BYE/INFO: %03d %s\n", sip_stack.name, call->call_id, status, phrase ? phrase : "");
    // Any other status, success included, needs no action here and leaves the call in place.
    if (status != 401 && status != 407)
        return 0;
    if (!sip) {
        LOG_W("%s: call %08x: no message to authenticate with\n", sip_stack.name, call->call_id);
        return 0;
    }
    // Credentials are tried once, so a peer that keeps answering 401 cannot cause an endless loop.
    // self_r_refer uses the same flag.
    if (!(call->flags & CALL_AUTH_TRIED)) {
        LOG_I("%s: call %08x: trying to authenticate BYE\n", sip_stack.name, call->call_id);
        call->flags |= CALL_AUTH_TRIED;
        if (self_authenticate(nh, call->endpoint, call, sip))
            return 0;
    }
    LOG_W("%s: call %08x: authentication not accepted!\n", sip_stack.name, call->call_id);
    // The stack will not report this dialog again: end it for the UI and the database here.
    sip_call_end_rows(call);
    destroy_call(call, nh);
    // Both call and nh are gone at this point, which the 1 reports to the caller.
    return 1;
}

void self_r_refer(struct sip_call *call, nua_handle_t *nh, int status, const char *phrase, sip_t const *sip)
{
    if (status >= 200 && status < 300) {
        LOG_I("%s: call %08x: 202 Accepted\n", sip_stack.name, call->call_id);
        transfer_refer_accepted(call);
    } else if (status < 200) {
        LOG_I("%s: call %08x: Proxy %d wait 202 Accepted\n", sip_stack.name, call->call_id, status);
    } else if ((status == 401 || status == 407) && !(call->flags & CALL_AUTH_TRIED)) {
        LOG_I("%s: call %08x: trying to authenticate REFER\n", sip_stack.name, call->call_id);
        if (!sip) {
            LOG_W("%s: call %08x: no message to authenticate with\n", sip_stack.name, call->call_id);
            return;
        }
        // Set before the attempt, so that a second 401 or 407 skips this branch and falls to the
        // one for 300 and above, which fails the transfer.
        call->flags |= CALL_AUTH_TRIED;
        if (self_authenticate(nh, call->endpoint, call, sip))
            return;
        transfer_failed(call, status);
    } else if (status >= 300) {
        transfer_failed(call, status);
    }
    LOG_W("%s: call %08x: REFER: %03d %s\n", sip_stack.name, call->call_id, status, phrase ? phrase : "");
}
