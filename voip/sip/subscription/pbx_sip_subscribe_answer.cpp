/* Answers to the engine's SUBSCRIBEs and the result of answering their challenges: the
 * subscribed mark, the expiry and the re-subscribe timer of the record, and the BLF entry
 * the record serves. Under the config mutex, as the subscribe timer takes it. */
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "database/database.h"
#include "sip/pbx_sip.h"
#include "sip/subscription/pbx_sip_blf.h"
#include "sip/stack/pbx_sip_params.h"
#include "sip/subscription/pbx_sip_subscription.h"

#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

#define AUTH_STATE_AWAITING_RESULT 5

/* The BLF entry whose subscription record this is, or -1. */
static int blf_entry_of(const struct sip_call *call)
{
    for (int i = 0; i < BLF_ENTRY_COUNT; i++)
        if (blf_subscriptions[i].call == call)
            return i;
    return -1;
}

/* Profiles above the table's last go to the first one. */
static int profile_of(const struct sip_call *call)
{
    return call->profile >= 0 && call->profile < SIP_ACCOUNTS ? call->profile : 0;
}

static void subscribed(struct sip_call *call, sip_t const *sip, const struct sip_profile *p)
{
    call->flags |= CALL_SUBSCRIBED;
    int has_expires = sip && sip->sip_expires;
    int t = has_expires ? (int)sip->sip_expires->ex_delta : p->subscription_interval;
    subscription_arm_timer(call, t);
    long expires = has_expires ? (long)sip->sip_expires->ex_delta : 0;
    if (!has_expires) {
        sip_contact_t *own = find_own_contact(call, sip);
        expires = own && own->m_expires ? strtol(own->m_expires, NULL, 10) : 0;
    }
    call->expires_at = sip_uptime() + expires;
}

/* A BLF entry whose server no longer knows the subscription starts a new one (after a pause
 * when that happens again within the re-subscribe interval). */
static void subscription_gone(struct sip_call *call, int entry)
{
    call->flags &= ~(uint32_t)CALL_SUBSCRIBED;
    int row_id = blf_subscriptions[entry].row_id;
    if (row_id) {
        sql_delete_blf(row_id);
        request_blf_flush();
    }
    blf_entry_renew(entry);
}

static void subscription_failed(struct sip_call *call, int entry, const struct sip_profile *p)
{
    call->flags &= ~(uint32_t)CALL_SUBSCRIBED;
    if (entry >= 0) {
        int row_id = blf_subscriptions[entry].row_id;
        sql_update_blf(row_id, profile_of(call), blf_entries[entry].number, 0, 0);
        blf_queue_update((uint32_t)row_id, 0, 0);
    } else {
        LOG_W("%s(): BLF is empty\n", "self_r_subscribe");
    }
    subscription_arm_timer(call, p->ReSubscribeInterval);
    call->expires_at = 0;
}

int self_r_subscribe(struct sip_call *call, nua_handle_t *nh, int status, sip_t const *sip)
{
    pthread_mutex_lock(&config_mutex);
    if (call->nh != nh) {
        LOG_W("answer on unexisting call, exiting");
        nua_handle_destroy(nh);
        pthread_mutex_unlock(&config_mutex);
        return -1;
    }
    int entry = blf_entry_of(call);
    const struct sip_profile *p = get_profile(profile_of(call));
    // A challenge is answered with the same SUBSCRIBE: it is still awaited.
    if (status >= 200 && status != 401 && status != 407)
        call->flags &= ~(uint32_t)CALL_SUBSCRIBE_PENDING;
    if (status == 200 || status == 202) {
        subscribed(call, sip, p);
    } else if (status == 401 || status == 407) {
        if (sip) {
            self_authenticate(nh, call->endpoint, call, sip);
            call->flags |= CALL_AUTH_TRIED;
            call->auth_state = AUTH_STATE_AWAITING_RESULT;
        } else {
            LOG_W("%s: subscription: no message to authenticate with\n", sip_stack.name);
        }
    } else if (status == 481) {
        if (entry >= 0) {
            // The entry's record is this one: it goes with the entry.
            subscription_gone(call, entry);
            pthread_mutex_unlock(&config_mutex);
            update_mwi_subscriptions();
            return 1;
        }
        LOG_W("%s(): BLF is empty\n", "self_r_subscribe");
    } else if (status >= 400) {
        subscription_failed(call, entry, p);
    }
    pthread_mutex_unlock(&config_mutex);
    update_mwi_subscriptions();
    return 0;
}

void self_r_authenticate(struct sip_call *call, nua_handle_t *nh, nua_event_t event, int status,
                         const char *phrase)
{
    LOG_E("%s: error authenticate %s (%d), status: %03d %s!\n", sip_stack.name, nua_event_name(event), event, status,
          phrase ? phrase : "");
    pthread_mutex_lock(&config_mutex);
    if (call && call->nh == nh) {
        call->flags &= ~(uint32_t)CALL_AUTH_TRIED;
        // No request left to restart: the subscription is tried again by its timer.
        if (status == 202 && call->auth_state == AUTH_STATE_AWAITING_RESULT) {
            subscription_arm_timer(call, get_profile(profile_of(call))->ReSubscribeInterval);
            call->expires_at = 0;
        }
    } else {
        LOG_W("answer on unexisting call, exiting");
        nua_handle_destroy(nh);
    }
    pthread_mutex_unlock(&config_mutex);
}
