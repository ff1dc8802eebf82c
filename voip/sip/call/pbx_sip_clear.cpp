/* Call clearing: msg_clear from the pbx side, BYE and CANCEL with their Reason, RTP statistics
 * and SIP-T release bodies, the answer to a BYE, and the end of transferred and service calls. */
#include <stdio.h>
#include <string.h>

#include <sofia-sip/nua_tag.h>
#include <sofia-sip/sip_status.h>
#include <sofia-sip/sip_tag.h>
#include <sofia-sip/url.h>

#include "database/database.h"
#include "links/send_message_to_modules.h"
#include "links/send_message_to_quillon.h"
#include "sip/call/pbx_isup.h"
#include "sip/pbx_sip.h"

// Ends calls with the SIP message their state requires. self_on_clear stores the cause as
// clear_reason, then sends a BYE for a connected call, a CANCEL for an unanswered outgoing one and
// a final refusal for an unanswered incoming one. The Reason header and SIP-T bodies of BYE and
// CANCEL are derived from clear_reason, so it must be set first. Flags set after sending make
// sip_call_not_clearable reject a repeated clear. Records are not freed here.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

/* Release causes of a refusal the pbx side asked for. */
#define REL_CAUSE_TEMPORARY_FAILURE 41
#define REL_CAUSE_NOT_AVAILABLE 58

// Unlike sip_call_to_url, this expects a valid call and covers only a missing To header.
static const url_t *to_url(const struct sip_call *call)
{
    static const url_t none[1] = {};
    return call->to ? call->to->a_url : none;
}

// Gives, for a cause of 16, Q.850;cause=16 followed by the quoted cause text. The string belongs
// to home, and the caller frees it there.
char *make_reason_header(su_home_t *home, int clear_reason)
{
    int cause = release_cause_of(clear_reason);
    return su_sprintf(home, "Q.850;cause=%d;text=\"%s\"", cause, q850_cause_text(cause));
}

// Returns NULL when Make_REL produces no bytes, and the callers' TAG_IF then omits both body and
// content type. The payload holds its own copy, as body is on the stack.
sip_payload_t *isup_rel_payload(su_home_t *home, int cause)
{
    uint8_t body[ISUP_BUFFER_SIZE];
    size_t n = Make_REL(body, sizeof body, cause);
    return n ? sip_payload_create(home, body, (isize_t)n) : NULL;
}

// Lets 404, 480 and 486 through and replaces everything else, so a configured 603 is sent as 486.
int refuse_status(int refuse_reason, const char *what)
{
    switch (refuse_reason) {
    case 480:
    case 486:
    case 404: return refuse_reason;
    default:
        // Sending nothing would leave the caller ringing for ever.
        LOG_E("Unknown reason for %s (%d)", what, refuse_reason);
        return 486;
    }
}

/* The statistics header when the call's profile asks for it, else NULL. */
static char *rtp_stat_header(struct sip_call *call)
{
    if (get_profile(call->profile)->rtp_statistics != 1)
        return NULL;
    const uint32_t *s = call->rtp_stats; // sent, received, octets sent, octets received, lost, jitter
    // The header pairs packets with octets per direction while the array groups packets first,
    // hence the index order 0, 2, 1, 3.
    return su_sprintf(call->home, "P-RTP-Stat: PS=%d, OS=%d, PR=%d, OR=%d, PL=%d, JI=%d", (int)s[0], (int)s[2],
                      (int)s[1], (int)s[3], (int)s[4], (int)s[5]);
}

/* The SIP-T release body of a call with the cause of its clear reason, or NULL. */
static sip_payload_t *call_rel_body(struct sip_call *call)
{
    return call->sip_t ? isup_rel_payload(call->home, release_cause_of((int)call->clear_reason)) : NULL;
}

static void mark_terminating(struct sip_call *call)
{
    call->flags &= ~(uint32_t)CALL_CONNECTED;
    call->flags |= CALL_TERMINATING;
}

// The BYE goes out on nh, which need not be the call's own handle, and the call's flags are left
// alone; hang_up adds the marking. The reason text belongs to home and the other parts to
// call->home, so each is freed from its own home.
void send_bye(su_home_t *home, struct sip_call *call, nua_handle_t *nh)
{
    if (!home || !call || !nh) {
        LOG_E("%s: invalid incoming data pointers", "send_bye");
        return;
    }
    char *stat = rtp_stat_header(call);
    LOG_I("%s: call %08x: BYE to " URL_PRINT_FORMAT "\n", sip_stack.name, call->call_id,
          URL_PRINT_ARGS(to_url(call)));
    char *reason = make_reason_header(home, (int)call->clear_reason);
    sip_payload_t *rel = call_rel_body(call);
    nua_bye(nh, SIPTAG_REASON_STR(reason), TAG_IF(rel, SIPTAG_CONTENT_TYPE_STR(ISUP_CONTENT_TYPE)),
            TAG_IF(rel, SIPTAG_PAYLOAD(rel)), TAG_IF(stat, SIPTAG_HEADER_STR(stat)), TAG_END());
    su_free(home, reason);
    su_free(call->home, rel);
    su_free(call->home, stat);
    // With the BYE sent the service timer has no more work. Left running, it would fire later with
    // this record as its argument.
    if (call->service_call_timer) {
        su_timer_destroy(call->service_call_timer);
        call->service_call_timer = NULL;
    }
}

/* BYE on the call's own handle; the call ends with the answer. */
static void hang_up(struct sip_call *call)
{
    send_bye(call->home, call, call->nh);
    mark_terminating(call);
}

// Only sends the request. The caller sets CALL_CANCEL_SENT, as end_unanswered_call does.
void send_cancel(su_home_t *home, struct sip_call *call)
{
    LOG_I("%s: call %08x: CANCEL to " URL_PRINT_FORMAT "\n", sip_stack.name, call->call_id,
          URL_PRINT_ARGS(to_url(call)));
    char *reason = make_reason_header(home, (int)call->clear_reason);
    sip_payload_t *rel = call_rel_body(call);
    nua_cancel(call->nh, SIPTAG_REASON_STR(reason), TAG_IF(rel, SIPTAG_CONTENT_TYPE_STR(ISUP_CONTENT_TYPE)),
               TAG_IF(rel, SIPTAG_PAYLOAD(rel)), TAG_END());
    su_free(home, reason);
    su_free(call->home, rel);
}

void answer_bye(nua_t *nua, nua_handle_t *nh, struct sip_call *call)
{
    // With no record there is nobody to own the handle, so it is destroyed right after the 481.
    if (!call) {
        LOG_W("bye without call!");
        nua_respond(nh, SIP_481_NO_TRANSACTION, NUTAG_WITH_THIS(nua), TAG_END());
        nua_handle_destroy(nh);
        return;
    }
    // Only noted here; the record stays in place after the 200. NUTAG_WITH_THIS in the answers
    // ties them to the request being processed.
    call->bye_received = 1;
    char *stat = rtp_stat_header(call);
    sip_payload_t *rel = call_rel_body(call);
    nua_respond(nh, SIP_200_OK, NUTAG_WITH_THIS(nua), SIPTAG_ALLOW_EVENTS_STR(SIP_ALLOW_EVENTS),
                TAG_IF(rel, SIPTAG_CONTENT_TYPE_STR(ISUP_CONTENT_TYPE)), TAG_IF(rel, SIPTAG_PAYLOAD(rel)),
                TAG_IF(stat, SIPTAG_HEADER_STR(stat)), TAG_END());
    su_free(call->home, rel);
    su_free(call->home, stat);
}

/* An incoming call not answered yet: the final refusal the clear reason selects. */
static void reject_incoming(struct sip_call *call)
{
    int status, cause;
    // Reason 5 gives 480 with cause 41. Every other reason gives the profile's RefuseReason,
    // limited by refuse_status, with cause 58.
    if (call->clear_reason == 5) {
        status = 480;
        cause = REL_CAUSE_TEMPORARY_FAILURE;
    } else {
        status = refuse_status(get_profile(call->profile)->RefuseReason, "busy");
        cause = REL_CAUSE_NOT_AVAILABLE;
    }
    sip_payload_t *rel = call->sip_t ? isup_rel_payload(call->home, cause) : NULL;
    nua_respond(call->nh, status, sip_status_phrase(status), TAG_IF(rel, SIPTAG_CONTENT_TYPE_STR(ISUP_CONTENT_TYPE)),
                TAG_IF(rel, SIPTAG_PAYLOAD(rel)), TAG_END());
    su_free(call->home, rel);
    call->flags |= CALL_TERMINATING;
}

void self_on_clear(void *msg)
{
    const struct itc_clear_msg *m = (const struct itc_clear_msg *)msg;
    struct sip_call *call = sip_call_find(m->call_id);
    if (!call) {
        LOG_E("%s: call %08x not found\n", sip_stack.name, m->call_id);
        // The stack no longer knows the call, so its database row is removed to keep it from
        // staying behind as a live call.
        sql_delete_call_by_id((int)m->call_id);
        return;
    }
    LOG_I("call %08x,flags(%08X)%s: endpoint %d cleared", call->call_id, call->flags, call->sip_t ? " sip-t" : "",
          call->endpoint ? call->endpoint->index : -1);
    if (sip_call_not_clearable(call))
        return;
    // Stored before any branch because the messages built below read it.
    call->clear_reason = (uint32_t)m->cause;
    if (call->flags & CALL_CONNECTED) {
        // RTP is stopped before the BYE goes out, and media_stopped records that it has been done.
        sendStopRTP(call->call_id);
        call->media_stopped = 1;
        hang_up(call);
    } else if (call->flags & CALL_OUTGOING) {
        // A clear that belongs to a transfer with Replaces leaves the outgoing call running; only
        // its clear_reason has changed by then.
        if (get_profile(call->profile)->UseReplaces && m->extra != 0) {
            LOG_I("%s() replaces is on, it is CallTransfer - do not send CANCEL", "self_on_clear");
            return;
        }
        end_unanswered_call(call);
    } else {
        reject_incoming(call);
    }
}

// Meant for calls without an answer, as it does not look at CALL_CONNECTED. The direction alone
// selects CANCEL or refusal.
void end_unanswered_call(struct sip_call *call)
{
    if (call->flags & CALL_OUTGOING) {
        send_cancel(call->home, call);
        sql_set_call_canceled((int)call->call_id);
        // Blocks further clearing through sip_call_not_clearable while the CANCEL is being
        // answered.
        call->flags |= CALL_CANCEL_SENT;
    } else {
        reject_incoming(call);
    }
}

// The call's rows are closed whatever the status, but only 200 leads to a BYE.
void end_transferred_call(struct sip_call *call, int status)
{
    sip_call_end_rows(call);
    if (status == 200) {
        hang_up(call);
    }
}

void end_transferred_dialog(struct sip_call *call)
{
    hang_up(call);
}

void service_call_timer_expired(su_root_magic_t *magic, su_timer_t *t, su_timer_arg_t *arg)
{
    (void)magic;
    (void)t;
    struct sip_call *call = (struct sip_call *)arg;
    // A terminating call has already had its BYE or final answer, so the expiry is ignored.
    // Otherwise hang_up sends the BYE, and send_bye destroys this timer on the way.
    if (!call || (call->flags & CALL_TERMINATING))
        return;
    LOG_I("call 0x%08x: remote server service control call, send bye", call->call_id);
    hang_up(call);
}
