/* BLF key subscriptions: creation per entry (shared by keys that watch the same number), the
 * re-subscribe timer, the restart after a change of the key settings, the refresh after a
 * registration and the renewal of a subscription the server ended or no longer knows. */
#include <string.h>
#include <time.h>

#include <sofia-sip/su_wait.h>

#include "database/database.h"
#include "sip/pbx_sip.h"
#include "sip/subscription/pbx_sip_blf.h"
#include "sip/stack/pbx_sip_params.h"
#include "sip/subscription/pbx_sip_subscription.h"

// Turns the wanted keys in blf_entries into live subscriptions in blf_subscriptions, with one call
// and one database row shared by entries of the same account and number. Restarts, renewals and
// registrations come together in blf_entry_resubscribe, which leads to
// create_blf_subscription_on_account. The renewals array spaces out repeated attempts for an
// entry. Timer callbacks and blf_restart take sip_mutex, the home's lock and config_mutex
// themselves, while the per-entry functions take none and rely on their caller.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

/* Renewals of an entry: a server that keeps refusing or ending a subscription is asked again
 * only after a pause. Guarded by config_mutex. */
struct blf_renewal {
    time_t last;       /* uptime of the last immediate renewal, 0 none */
    su_timer_t *timer; /* pending delayed renewal */
};
// Indexed like blf_entries. It lies outside sip_stack and is not zeroed with it, so
// blf_stack_teardown has to clear it.
static struct blf_renewal renewals[BLF_ENTRY_COUNT];

static void renewal_cancel(int entry)
{
    if (renewals[entry].timer) {
        su_timer_destroy(renewals[entry].timer);
        renewals[entry].timer = NULL;
    }
}

// Returns the lowest other index with the same account and number, or -1. Entries marked changed
// are passed over, since their subscription may still be for the old settings. The twin may have
// no call yet, which the caller checks.
int blf_entry_find_twin(int entry)
{
    const struct blf_entry *e = &blf_entries[entry];
    for (int i = 0; i < BLF_ENTRY_COUNT; i++) {
        const struct blf_entry *o = &blf_entries[i];
        if (i != entry && o->is_blf && !o->changed && o->account == e->account && strcmp(o->number, e->number) == 0)
            return i;
    }
    return -1;
}

/* The entry's BLF row exists afterwards (inserted when missing; -1 when that failed). */
static void ensure_blf_row(int entry, int account)
{
    struct blf_subscription *s = &blf_subscriptions[entry];
    // A remembered row id is not enough: the row must still be in the database, otherwise a new
    // one is inserted.
    if (s->row_id > 0 && sql_exist_blf(account, blf_entries[entry].number) > 0)
        return;
    s->row_id = sql_insert_blf(account, blf_entries[entry].number);
}

// Sharing a twin's call comes before the checks because it sends nothing. Otherwise the account,
// server, interval and entry must all allow a subscription, or NULL is returned.
struct sip_call *create_blf_subscription_on_account(int entry, int account)
{
    const struct blf_entry *e = &blf_entries[entry];
    struct blf_subscription *s = &blf_subscriptions[entry];
    int profile = subscription_profile(e->account);
    const struct sip_profile *p = &profiles[profile];
    int twin = blf_entry_find_twin(entry);
    if (twin >= 0 && blf_subscriptions[twin].call) {
        struct blf_subscription *t = &blf_subscriptions[twin];
        s->row_id = t->row_id;
        s->call = t->call;
        if (sql_exist_blf(account, e->number) <= 0) {
            LOG_I("BLF subscription %d for number %s not found into DB", twin, e->number);
            s->row_id = sql_insert_blf(account, e->number);
            t->row_id = s->row_id; // the two keys keep sharing one row
        }
        return t->call;
    }
    if (!p->Enable) {
        LOG_W("%s() Account %d disabled\n", "create_blf_subscription_on_account", account + 1);
        return NULL;
    }
    if (account < 0 || account >= SIP_ACCOUNTS || !accounts[account].enabled) {
        LOG_I("%s() nothing to subscribe - incorrect endpoint pointer!\n", "create_blf_subscription_on_account");
        return NULL;
    }
    if (going_to_reboot()) {
        LOG_I("Attempt to resubscribe, but voip are going to reboot");
        return NULL;
    }
    if (!p->mwi_server[0] || p->subscription_interval == 0) {
        LOG_W("Can't create subscription, server or interval not set");
        return NULL;
    }
    if (!e->is_blf || !e->number[0] || e->account != account)
        return NULL;
    LOG_I("start blf subscription for number %s", e->number);
    // An entry that already has a call sends nothing and only gets its row checked, so blf_restart
    // can run this over all entries.
    if (s->call) {
        ensure_blf_row(entry, account);
        return s->call;
    }
    char proxy[512];
    struct sip_call *call =
        subscription_create(&sip_stack.endpoints[account], e->number, "dialog", "application/dialog-info+xml", 1, proxy);
    if (!call)
        return NULL;
    s->call = call;
    // Lies below 0, the first version a dialog-info document carries.
    s->version = -1;
    ensure_blf_row(entry, account);
    subscription_send(call, proxy);
    return call;
}

struct sip_call *blf_entry_resubscribe(int entry)
{
    if (entry < 0 || entry >= BLF_ENTRY_COUNT)
        return NULL;
    // Cleared first, so that the entry counts as a twin for others again; a delayed renewal is
    // dropped because the attempt is made now.
    blf_entries[entry].changed = 0;
    renewal_cancel(entry);
    int account = blf_entries[entry].account;
    if (account < 0 || account >= SIP_ACCOUNTS)
        return NULL;
    return create_blf_subscription_on_account(entry, sip_stack.endpoints[account].index);
}

/* Keys that shared the entry's ended subscription take the new one. */
static void resubscribe_sharers(int entry)
{
    // Called after the entry itself was renewed. If entries 3 and 8 watch one number, 3 gets the
    // new call and 8 then finds 3 as its twin and takes that call without a second SUBSCRIBE.
    const struct blf_entry *e = &blf_entries[entry];
    for (int j = 0; j < BLF_ENTRY_COUNT; j++) {
        const struct blf_entry *o = &blf_entries[j];
        if (j != entry && o->is_blf && !o->changed && !blf_subscriptions[j].call && o->account == e->account &&
            strcmp(o->number, e->number) == 0)
            blf_entry_resubscribe(j);
    }
}

/* Delayed renewal; the entry index is the argument. */
static void renewal_timer(su_root_magic_t *magic, su_timer_t *t, su_timer_arg_t *arg)
{
    (void)magic;
    (void)t;
    // The index travels inside the pointer argument, so no memory has to outlive the timer.
    int entry = (int)(intptr_t)arg;
    pthread_mutex_lock(&sip_mutex);
    su_home_mutex_lock(sip_stack.home);
    pthread_mutex_lock(&config_mutex);
    LOG_I("BLF entry %d: renewing the subscription after the pause\n", entry);
    renewal_cancel(entry);
    renewals[entry].last = sip_uptime();
    blf_entry_resubscribe(entry);
    resubscribe_sharers(entry);
    pthread_mutex_unlock(&config_mutex);
    su_home_mutex_unlock(sip_stack.home);
    pthread_mutex_unlock(&sip_mutex);
}

void blf_entry_renew(int entry)
{
    if (entry < 0 || entry >= BLF_ENTRY_COUNT)
        return;
    // The old call must go first; otherwise the creation would find it and return it without
    // subscribing.
    blf_entry_destroy(entry);
    struct blf_renewal *r = &renewals[entry];
    int account = blf_entries[entry].account;
    int interval = profiles[subscription_profile(account)].ReSubscribeInterval;
    time_t now = sip_uptime();
    // With an interval of 60 s and the last renewal at 1000, an end at 1070 is renewed at once and
    // one at 1030 is delayed. An interval below 1 never delays.
    if (!r->last || now - r->last >= interval || interval < 1) {
        r->last = now;
        blf_entry_resubscribe(entry);
        resubscribe_sharers(entry);
        return;
    }
    // For an interval of 60 the pause lies between 40 and 60 s, so that entries ended together do
    // not all come back together.
    int seconds = random_in_range(interval - interval / 3, interval);
    LOG_W("BLF entry %d: subscription ended again within %d s, next SUBSCRIBE in %d s\n", entry, interval, seconds);
    renewal_cancel(entry);
    // Created with 0 because su_timer_set_interval supplies the duration itself, in milliseconds:
    // 45 s become 45000.
    r->timer = su_timer_create(su_root_task(sip_stack.root), 0);
    if (r->timer)
        su_timer_set_interval(r->timer, renewal_timer, (su_timer_arg_t *)(intptr_t)entry, (su_duration_t)seconds * 1000);
}

void blf_stack_teardown(void)
{
    for (int i = 0; i < BLF_ENTRY_COUNT; i++) {
        renewal_cancel(i);
        // Lets the first subscription that ends after the next start be renewed without a pause.
        renewals[i].last = 0;
    }
    blf_dialogs_free_all();
}

void subscribe_timer_task(su_root_magic_t *magic, su_timer_t *t, su_timer_arg_t *arg)
{
    (void)magic;
    (void)t;
    struct sip_call *call = (struct sip_call *)arg;
    pthread_mutex_lock(&sip_mutex);
    su_home_mutex_lock(sip_stack.home);
    pthread_mutex_lock(&config_mutex);
    LOG_I("===== Re-Subscribe timer ====%s=============================\n", "");
    if (!call) {
        LOG_E("Subcribe call does not exist");
    } else {
        int found = 0;
        // The call may have been destroyed while the timer was pending, so the pointer is only
        // compared with the live ones and not dereferenced until it is found.
        for (int i = 0; i < BLF_ENTRY_COUNT && !found; i++)
            found = blf_subscriptions[i].call == call;
        if (!found) {
            LOG_W("BLF subscriprion was destroyed before resubscribe timer was destroyed!\n");
        } else if (call->profile < 0 || call->profile >= SIP_ACCOUNTS) {
            LOG_E("(%s)%s() profile (%d) NOT find\n", sip_stack.name, "subscribe_timer_task", call->profile);
        } else if (call->nh) {
            nua_subscribe(call->nh, TAG_END());
        }
    }
    pthread_mutex_unlock(&config_mutex);
    su_home_mutex_unlock(sip_stack.home);
    pthread_mutex_unlock(&sip_mutex);
}

/* Runs on the stack thread (su_task_execute). */
static int run_blf_restart(void *arg)
{
    (void)arg;
    blf_restart();
    return 0;
}

void on_msg_restart_blf(void *msg)
{
    (void)msg;
    no_subscriptions_mark = 1;
    su_root_t *root = sip_stack.root;
    if (!root)
        return;
    // blf_restart takes sip_mutex itself on the stack thread.
    pthread_mutex_unlock(&sip_mutex);
    int result = 0;
    // Waits for the stack thread to finish the restart, so the settings have been applied when the
    // handler returns.
    su_task_execute(su_root_task(root), run_blf_restart, NULL, &result);
    pthread_mutex_lock(&sip_mutex);
}

/* Another entry that keeps using row_id: BLF, unchanged. */
static int row_kept_by_other(int entry, int row_id)
{
    // Tells blf_restart whether a row, and the call that goes with it, must survive the change of
    // this entry.
    for (int j = 0; j < BLF_ENTRY_COUNT; j++)
        if (j != entry && blf_subscriptions[j].row_id == row_id && blf_entries[j].is_blf && !blf_entries[j].changed)
            return 1;
    return 0;
}

// Works in two passes: entries that changed or are no longer BLF lose their subscription first,
// then all entries are subscribed again. It takes sip_mutex itself, so the caller must not hold
// it.
void blf_restart(void)
{
    pthread_mutex_lock(&sip_mutex);
    pthread_mutex_lock(&config_mutex);
    su_home_mutex_lock(sip_stack.home);
    int handled = 0;
    for (int i = 0; i < BLF_ENTRY_COUNT; i++) {
        struct blf_subscription *s = &blf_subscriptions[i];
        if (!s->row_id || (blf_entries[i].is_blf && !blf_entries[i].changed))
            continue;
        handled = 1;
        // Another key still uses the row and its call, so this entry only lets go of them and
        // destroys nothing.
        if (row_kept_by_other(i, s->row_id)) {
            s->row_id = 0;
            s->call = NULL;
            s->version = -1;
            continue;
        }
        // Destroying the handle makes the stack end the subscription with Expires 0; an
        // un-SUBSCRIBE of our own before it would go out twice.
        sql_delete_blf(s->row_id);
        blf_entry_destroy(i);
    }
    if (handled)
        request_blf_flush();
    // Starts once the first pass is through, so a new subscription does not attach to one that is
    // about to be removed.
    for (int i = 0; i < BLF_ENTRY_COUNT; i++)
        blf_entry_resubscribe(i);
    su_home_mutex_unlock(sip_stack.home);
    pthread_mutex_unlock(&config_mutex);
    pthread_mutex_unlock(&sip_mutex);
}

void subscribe_register(int account)
{
    if (account < 0 || account >= SIP_ACCOUNTS || !accounts[account].enabled)
        return;
    struct sip_endpoint *ep = &sip_stack.endpoints[account];
    pthread_mutex_lock(&config_mutex);
    for (int i = 0; i < BLF_ENTRY_COUNT; i++) {
        if (blf_entries[i].account != account)
            continue;
        struct sip_call *call = blf_subscriptions[i].call;
        // The handle must still be bound to this call; then a refresh on the existing handle is
        // enough, otherwise the entry is subscribed anew.
        if (call && call->nh && nua_handle_magic(call->nh) == call) {
            LOG_I("===== Re-Subscribe ====%s=========================", "");
            nua_subscribe(call->nh, TAG_END());
        } else {
            blf_entry_resubscribe(i);
        }
    }
    pthread_mutex_unlock(&config_mutex);
    // The old message-summary dialog makes way for the new one: destroying its handle makes the
    // stack end it with Expires 0.
    subscription_slot_destroy(&ep->subscriptions[0]);
    create_subscription(ep);
    if (accounts[account].ras_sync)
        create_as_features_subscription(ep);
    request_blf_flush();
}
