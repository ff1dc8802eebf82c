/* NOTIFY on a BLF subscription: the dialog-info body into the dialog list, the key's
 * aggregated state into its BLF row and the UI queue, and the renewal of an ended one. */
#include <string.h>
#include <strings.h>

#include <sofia-sip/sip_status.h>

#include "database/database.h"
#include "sip/pbx_sip.h"
#include "sip/subscription/pbx_sip_blf.h"
#include "sip/subscription/pbx_sip_subscription.h"

// Carries a BLF key's NOTIFY from the SIP stack to the key's stored state. process_blf_notify
// finds the endpoint and the key's entry, has blf_parse_xml bring the shared dialog list up to
// date, and lets report_entry reduce that list to one state for the BLF row and the UI queue.
// config_mutex is held throughout, and the queue's own mutex is taken inside it, so code holding
// the queue mutex must not wait for config_mutex. Each path answers the NOTIFY once, and an ended
// subscription is renewed only after that answer.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

static int entry_of(const struct sip_call *call)
{
    for (int i = 0; i < BLF_ENTRY_COUNT; i++)
        if (blf_subscriptions[i].call == call)
            return i;
    return -1;
}

static int terminated(sip_t const *sip)
{
    return sip->sip_subscription_state && sip->sip_subscription_state->ss_substate &&
           strcasecmp(sip->sip_subscription_state->ss_substate, "terminated") == 0;
}

/* The entry's state for its key: the most advanced of its dialogs, the later one on a tie. */
static void report_entry(int entry, int profile, int ended)
{
    // Starting at terminated means an entry without dialogs is reported as terminated with no
    // direction. With early (4, recipient) followed by confirmed (5, initiator) the key shows
    // confirmed and initiator; of two confirmed dialogs the later one gives the direction.
    uint32_t state = BLF_TERMINATED, direction = BLF_DIR_NONE;
    for (const struct blf_dialog *d = blf_dialog_list; d; d = d->next) {
        if (d->entry != entry)
            continue;
        if (d->state >= state) {
            state = d->state;
            direction = d->direction;
        }
        LOG_I("Find BLF subscription: structure number '%d' id '%s' state '%s' direction '%s'", entry, d->dialog_id,
              blf_state_name(d->state), blf_direction_name(d->direction));
    }
    // An ended subscription says nothing reliable about the line, so its state becomes none
    // whatever the list still holds.
    if (ended)
        state = BLF_NONE;
    int row_id = blf_subscriptions[entry].row_id;
    if (row_id <= 0)
        return;
    LOG_I("BLF subscription: key %d (number %s) state %s, direction %s to Quillon", entry, blf_entries[entry].number,
          blf_state_name(state), blf_direction_name(direction));
    sql_update_blf(row_id, profile, blf_entries[entry].number, (int)direction, (int)state);
    blf_queue_update((uint32_t)row_id, (uint8_t)direction, (uint8_t)state);
}

void process_blf_notify(nua_t *nua, nua_handle_t *nh, struct sip_call *call, int status, sip_t const *sip)
{
    pthread_mutex_lock(&config_mutex);
    const char *from_user = sip->sip_from && sip->sip_from->a_url->url_user ? sip->sip_from->a_url->url_user : "";
    LOG_I("%s: NOTIFY from %s@%s\n", sip_stack.name, from_user,
          sip->sip_from && sip->sip_from->a_url->url_host ? sip->sip_from->a_url->url_host : "");
    struct sip_endpoint *ep =
        sip->sip_request ? self_url_endpoint(call->home, sip->sip_request->rq_url, 0) : NULL;
    // A subscription's NOTIFY comes back to the endpoint that subscribed.
    if (!ep)
        ep = call->endpoint;
    if (!ep) {
        LOG_W("%s: NOTIFY call endpoint not found\n", sip_stack.name);
        notify_respond(nua, nh, status, SIP_404_NOT_FOUND, TAG_END());
        pthread_mutex_unlock(&config_mutex);
        return;
    }
    LOG_I("%s: NOTIFY call account: %d\n", sip_stack.name, ep->index);
    int entry = entry_of(call);
    if (entry < 0) {
        LOG_I("%s: NOTIFY call is not exist\n", sip_stack.name);
        notify_respond(nua, nh, status, SIP_481_NO_TRANSACTION, TAG_END());
        pthread_mutex_unlock(&config_mutex);
        return;
    }
    int ended = terminated(sip);
    // Stays -1 unless the call is subscribed, which keeps the renewal at the end from acting on a
    // call that never was.
    int current = -1;
    if (!(call->flags & CALL_SUBSCRIBED)) {
        LOG_I("%s: NOTIFY call state: not subscribed\n", sip_stack.name);
    } else {
        current = entry;
        int ignore = 0, restart = 0;
        if (sip->sip_payload && sip->sip_payload->pl_data) {
            char monitored[512];
            snprintf(monitored, sizeof monitored, "%s", from_user);
            blf_parse_xml(entry, call->endpoint ? call->endpoint->index : ep->index, monitored,
                          sip->sip_payload->pl_data, sip->sip_payload->pl_len, &ignore, &restart);
            LOG_I("%s: NOTIFY msg xml payload data parsed", sip_stack.name);
        }
        if (ignore) {
            // With -1 stored, the next document is taken whatever its version. Had 4 been kept
            // after a lost 5, partial documents 6, 7 and so on would each be dropped as a gap.
            blf_subscriptions[entry].version = -1;
            if (restart && call->nh)
                nua_subscribe(call->nh, TAG_END());
        } else {
            report_entry(entry, accounts[ep->index].profile, ended);
        }
    }
    notify_respond(nua, nh, status, SIP_200_OK, TAG_END());
    // No renewal while a reboot, a BLF reinit or a stack restart is under way.
    if (ended && !going_to_reboot() && !get_reinit_flag(REINIT_BLF) && !sip_restart_in_progress() && current >= 0) {
        int row_id = blf_subscriptions[current].row_id;
        if (row_id > 0) {
            sql_delete_blf(row_id);
            // The row is gone, so a single queued update would not do: the flush sets the flag
            // that makes the UI reload its table.
            request_blf_flush();
        }
        blf_entry_renew(current);
    }
    pthread_mutex_unlock(&config_mutex);
}
