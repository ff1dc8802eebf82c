/* The call record: creation, the call list, lookups, destruction and the teardown of
 * registration and subscription records. */
#include <malloc.h>
#include <stdio.h>
#include <string.h>

#include "database/database.h"
#include "stunnerc/stunnerc.h"
#include "sip/pbx_sip.h"

// Keeps the call records in one linked list headed by sip_stack.call_list. sip_call_create builds
// a record on its own memory home and appends it once complete; self_call_destroy unlinks it,
// stops its timers, releases media and then drops the home. Lookups go by call id through the list
// or by the pointer attached to a nua handle. Subscription and registration teardown destroys the
// nua handle first and then uses self_call_destroy, which does not touch the handle itself.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

int call_destroyed_mark;
int no_subscriptions_mark;

// Appending at the tail keeps creation order, so sip_call_find returns the oldest record if two
// share an id. The pointer to a pointer covers the empty list without a special case.
static void sip_call_append(struct sip_call *call)
{
    struct sip_call **tail = &sip_stack.call_list;
    while (*tail)
        tail = &(*tail)->next;
    *tail = call;
}

static void sip_call_unlink(struct sip_call *call)
{
    for (struct sip_call **link = &sip_stack.call_list; *link; link = &(*link)->next)
        if (*link == call) {
            *link = call->next;
            // The loop must stop here: after removing the last record *link is NULL, and the loop
            // step would read its next field.
            break;
        }
    call->next = NULL;
}

/* Local, advertised and RTCP ports of a record with media; -1 when no port is free. */
static int sip_call_take_port(struct sip_call *call, int profile)
{
    // A negative result means that no port was obtained; sip_call_create then gives the record up.
    int64_t port = choose_rtp_port(profile, call);
    if (port < 0)
        return -1;
    call->local_rtp_port = port;
    call->adv_rtp_port = (int32_t)port;
    int p = profile >= 0 && profile < SIP_ACCOUNTS ? profile : 0;
    if (profiles[p].stun_enabled) {
        char public_ip[64];
        int mapped = stun_get_mapped_port((int)port, public_ip, sizeof public_ip, p);
        // If STUN yields no mapping, the advertised port stays the local one. With local port
        // 10000 mapped to 20000, the call advertises 20000 for RTP and 20001 for RTCP.
        if (mapped > 0)
            call->adv_rtp_port = mapped;
    }
    call->adv_rtcp_port = call->adv_rtp_port + 1;
    return 0;
}

// Returns NULL when the endpoint is missing, memory runs out or no port is free. call_id is left
// for the caller to fill in.
struct sip_call *sip_call_create(struct sip_endpoint *ep, uint32_t flags, int profile)
{
    struct sip_call *call = ep ? (struct sip_call *)su_home_clone(sip_stack.home, sizeof *call) : NULL;
    if (!call) {
        LOG_E("NULL-call\n");
        return NULL;
    }
    su_home_threadsafe(call->home);
    call->endpoint = ep;
    call->flags = flags;
    call->profile = profile;
    // Marks a call that belongs to no group; self_on_busy relies on this value when it decides
    // about forwarding.
    call->group_index = -1;
    call->clear_reason = 1;
    // The settings structure is copied into the record. A negative profile reads the settings of
    // profile 0.
    call->codecs = *get_codec_settings(profile < 0 ? 0 : profile);
    call->t38_tail = sip_stack.t38_tail ? sip_stack.t38_tail : "";
    call->rtp_dscp = voip_cfg.lldp_dscp_defined ? voip_cfg.lldp_dscp : voip_cfg.rtp_dscp;
    // Registration-like records take no RTP port, so they cannot fail for lack of one.
    if (flags & CALL_NO_MEDIA) {
        call->adv_rtcp_port = 1;
    } else if (sip_call_take_port(call, profile) < 0) {
        LOG_E("NULL-call\n");
        // The record is not in the list yet, so dropping its home is all the cleanup needed.
        su_home_unref(call->home);
        return NULL;
    }
    // Has to follow the port choice, as the port is part of the text: port 10000 with an empty
    // tail ends in "m=image 10000 udptl t38".
    call->image_sdp = su_sprintf(call->home, "s=Session SDP\nm=image %lu udptl t38%s",
                                 (unsigned long)call->local_rtp_port, call->t38_tail);
    sip_call_append(call);
    return call;
}

struct sip_call *sip_call_find(uint32_t call_id)
{
    for (struct sip_call *c = sip_stack.call_list; c; c = c->next)
        if (c->call_id == call_id)
            return c;
    return NULL;
}

struct sip_call *sip_call_by_handle(nua_handle_t *nh)
{
    return nh ? (struct sip_call *)nua_handle_magic(nh) : NULL;
}

// Returns 0 for an unknown id. A fresh record starts with reason 1, so the two can be told apart.
int get_call_reason(uint32_t call_id)
{
    struct sip_call *c = sip_call_find(call_id);
    return c ? (int)c->clear_reason : 0;
}

// dst is left untouched when the call is not found, so the caller should initialise it beforehand.
void get_call_extended_reason(uint32_t call_id, char *dst, size_t size)
{
    struct sip_call *c = sip_call_find(call_id);
    if (c && dst && size)
        snprintf(dst, size, "%s", c->extended_reason);
}

// Stores "486: Busy Here" when a phrase is given and just "486" when it is NULL or empty. Longer
// text is cut to the size of the field.
void sip_call_set_extended_reason(struct sip_call *call, int status, const char *phrase)
{
    if (phrase && phrase[0])
        snprintf(call->extended_reason, sizeof call->extended_reason, "%d: %s", status, phrase);
    else
        snprintf(call->extended_reason, sizeof call->extended_reason, "%d", status);
}

static void destroy_timer(su_timer_t **t, const char *text)
{
    if (!*t)
        return;
    su_timer_destroy(*t);
    *t = NULL;
    LOG_D("%s", text);
}

// Order matters: the transfer code is told while the record is still whole and listed, then
// lookups stop finding it, then the timers go, and the memory is dropped last. registration_timer
// is not handled here, so its owner must stop it first.
void self_call_destroy(struct sip_call *call)
{
    if (!sip_stack.home)
        LOG_E("home assertion at %s\n", "self_call_destroy");
    if (call) {
        transfer_call_gone(call);
        sip_call_unlink(call);
        destroy_timer(&call->autoanswer_timer, "Destroyed autoanswer timer");
        destroy_timer(&call->autoanswer_tone_timer, "Destroyed autoanswer tone timer");
        destroy_timer(&call->service_call_timer, "Destroyed remote additional service call timer");
        destroy_timer(&call->cfnr_timer, "self_call_destroy(): destroyed CFNR timer");
        destroy_timer(&call->transfer_notify_fail_timer, "self_call_destroy(): destroyed transfer notify fail timer");
        destroy_timer(&call->transfer_lapse_timer, "self_call_destroy(): destroyed transfer lapse timer");
        // Its argument is the record.
        destroy_timer(&call->resubscribe_timer, "Destroyed re-subscribe timer");
        sip_media_release(call);
        // Texts allocated on the call's home, such as image_sdp, go with it when this was the last
        // reference. The pointer must not be used afterwards.
        su_home_unref(call->home);
        malloc_trim(0);
    }
    // Set even when call is NULL.
    call_destroyed_mark = 1;
}

// Takes the slot's address so that the owner's pointer is cleared along with the record. An empty
// slot is accepted.
void subscription_slot_destroy(struct sip_call **slot)
{
    struct sip_call *call = *slot;
    if (!call)
        return;
    destroy_timer(&call->resubscribe_timer, "Destroyed resubscribe timer");
    if (call->nh)
        nua_handle_destroy(call->nh);
    call->nh = NULL;
    self_call_destroy(call);
    *slot = NULL;
}

/* config_mutex held. */
void blf_entry_destroy(int index)
{
    if (index < 0 || index >= BLF_ENTRY_COUNT)
        return;
    struct blf_subscription *e = &blf_subscriptions[index];
    subscription_slot_destroy(&e->call);
    // Other entries of the same row may point to the record just destroyed, so their pointer is
    // cleared without a second destroy. They keep their row_id. This entry's row_id is cleared
    // last because the loop compares against it.
    if (e->row_id)
        for (int i = 0; i < BLF_ENTRY_COUNT; i++)
            if (i != index && blf_subscriptions[i].row_id == e->row_id) {
                blf_subscriptions[i].call = NULL;
                blf_subscriptions[i].version = -1;
            }
    e->version = -1;
    e->row_id = 0;
}

void subscription_call_remove(struct sip_call *call)
{
    if (!call)
        return;
    call->flags &= ~CALL_SUBSCRIBED;
    int others = 0;
    for (int i = 0; i < SIP_ACCOUNTS; i++) {
        struct sip_call *s = sip_stack.endpoints[i].subscriptions[0];
        if (s && s != call && (s->flags & CALL_SUBSCRIBED))
            others++;
    }
    // Read now because blf_entry_destroy may free the record inside the loop below, after which
    // call may only be compared as a pointer.
    struct sip_endpoint *ep = call->endpoint;
    int in_table = 0;
    pthread_mutex_lock(&config_mutex);
    for (int i = 0; i < BLF_ENTRY_COUNT && !in_table; i++) {
        if (blf_subscriptions[i].call != call)
            continue;
        in_table = 1;
        // The database row has to be deleted before blf_entry_destroy sets row_id to 0.
        if (blf_subscriptions[i].row_id) {
            sql_delete_blf(blf_subscriptions[i].row_id);
            request_blf_flush();
        }
        blf_entry_destroy(i);
    }
    pthread_mutex_unlock(&config_mutex);
    // The table entry destroyed the record itself; only the endpoint's own slots remain.
    if (ep && !in_table) {
        if (ep->subscriptions[1] == call)
            subscription_slot_destroy(&ep->subscriptions[1]);
        else if (ep->subscriptions[0] == call)
            subscription_slot_destroy(&ep->subscriptions[0]);
    }
    // No other endpoint holds an active subscription in its first slot, so the subscription
    // shutdown counts as finished.
    if (!others) {
        no_subscriptions_mark = 1;
        sip_stack.subscriptions_done = 1;
    }
}

void endpoint_registration_destroy(struct endpoint_registration *reg, int unregister)
{
    struct sip_call *call = reg->call;
    if (!call)
        return;
    // When self_unregister returns 0 there is no answer to wait for, and the record is destroyed
    // at once.
    if (unregister && call->nh && self_unregister(call))
        return; // lives until the un-REGISTER is answered
    if (call->nh)
        nua_handle_destroy(call->nh);
    call->nh = NULL;
    // self_call_destroy does not stop this timer, so it must be destroyed before the record is.
    destroy_timer(&call->registration_timer, "Destroyed registration timer");
    self_call_destroy(call);
    reg->call = NULL;
}

void self_on_statistic(void *msg)
{
    const uint8_t *m = (const uint8_t *)msg;
    uint32_t call_id;
    // The id sits at byte 4 of the message and the counters start at byte 8. memcpy avoids an
    // unaligned read.
    memcpy(&call_id, m + 4, sizeof call_id);
    struct sip_call *call = sip_call_find(call_id);
    if (!call) {
        LOG_W("%s: call %08x not found\n", sip_stack.name, call_id);
        return;
    }
    // Copies as many bytes as the field holds, so the message must be at least 8 bytes longer than
    // that. rtp_stat_header later prints these counters.
    memcpy(call->rtp_stats, m + 8, sizeof call->rtp_stats);
}

void self_on_pin(void *msg)
{
    const uint8_t *m = (const uint8_t *)msg;
    uint32_t call_id;
    memcpy(&call_id, m + 4, sizeof call_id);
    struct sip_call *call = sip_call_find(call_id);
    if (!call) {
        LOG_W("call 0x%08X not found at %s()", call_id, "self_on_pin");
        return;
    }
    call->pinned = m[9];
    LOG_I("call 0x%08X %spinned", call_id, call->pinned ? "" : "UN-");
}

// Yields an empty URL instead of NULL, so log calls can print the address without a check.
const url_t *sip_call_to_url(const struct sip_call *call)
{
    static const url_t none[1] = {};
    return call && call->to ? call->to->a_url : none;
}

// Returns 1 when the caller must send nothing: a CANCEL or final answer is already under way, or
// the record carries no call. The busy and clear handlers both ask this first.
int sip_call_not_clearable(const struct sip_call *call)
{
    if (call->flags & (CALL_CANCEL_SENT | CALL_TERMINATING)) {
        LOG_I("%s: call %08x: wait for termination\n", sip_stack.name, call->call_id);
        return 1;
    }
    if (call->flags & CALL_NO_MEDIA) {
        LOG_E("%s: call %08x: it is registration!\n", sip_stack.name, call->call_id);
        return 1;
    }
    return 0;
}
