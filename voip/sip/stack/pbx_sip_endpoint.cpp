/* Endpoints: one per account, with its AOR user and the Contact its requests carry. */
#include <stdio.h>
#include <string.h>

#include "database/database.h"
#include "sip/pbx_sip.h"

// Sets up or rebuilds the SIP side of the accounts chosen by a bit mask. On a rebuild the old
// subscriptions go first; then the registration is dropped, the user and Contact are made, and an
// enabled account registers. The order matters because the teardown compares the endpoint's old
// profile and user with the new configuration.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

static const char *contact_transport(int transport)
{
    switch (transport) {
    case TRANSPORT_UDP_TCP:
    case TRANSPORT_UDP: return ";transport=udp";
    case TRANSPORT_TCP_UDP:
    case TRANSPORT_TCP: return ";transport=tcp";
    default: return ";transport=tls";
    }
}

/* On a re-initialisation: what the endpoint subscribed to goes. Returns whether the
 * main registration is to be unregistered first. */
static int reinit_endpoint_subscriptions(struct sip_endpoint *ep, int i)
{
    const struct account_config *acc = &accounts[i];
    // ep->profile still holds the value of the last run here, so an account that was disabled or
    // moved to another profile gets unregistered.
    int keep_registration = acc->enabled && ep->profile == acc->profile &&
                            (!ep->aor_user || ep->aor_user == acc->Number);
    subscription_slot_destroy(&ep->subscriptions[0]);
    pthread_mutex_lock(&config_mutex);
    for (int e = 0; e < BLF_ENTRY_COUNT; e++) {
        struct sip_call *c = blf_subscriptions[e].call;
        if (!c || c->endpoint != ep)
            continue;
        // The row id is read from the entry, so the delete comes before blf_entry_destroy.
        sql_delete_blf(blf_subscriptions[e].row_id);
        blf_entry_destroy(e);
    }
    pthread_mutex_unlock(&config_mutex);
    request_blf_flush();
    if (acc->ras_sync)
        subscription_slot_destroy(&ep->subscriptions[1]);
    return !keep_registration;
}

/* Steps 4-5: AOR user and Contact of an account. -1 when the Contact cannot be made. */
static int build_identity(struct sip_endpoint *ep, int i, int escape)
{
    const struct account_config *acc = &accounts[i];
    const struct sip_profile *prof = &profiles[ep->profile];
    su_home_t *home = sip_stack.home;
    char *user = escape_user(home, acc->Number, escape);
    // aor_user points either at the configuration's own Number or at memory from the home;
    // comparing pointers tells which, and only the latter may be freed.
    if (ep->aor_user != acc->Number)
        su_free(home, ep->aor_user);
    ep->aor_user = user && user[0] ? user : (char *)acc->Number;
    if (user && !user[0])
        su_free(home, user);
    su_free(home, ep->contact);
    // A disabled account returns just below without a new Contact, so the freed pointer must not
    // stay.
    ep->contact = NULL;
    if (!acc->enabled)
        return 0;
    char host[300];
    if (acc->user_agent_port)
        snprintf(host, sizeof host, "%s:%d", prof->PublicIPAddress, acc->user_agent_port);
    else
        snprintf(host, sizeof host, "%s", prof->PublicIPAddress);
    // User 100, port 5070, UserPhone set and UDP give sip:100@host:5070;user=phone;transport=udp.
    ep->contact = sip_contact_format(home, "<sip:%s@%s%s%s>", ep->aor_user, host, prof->UserPhone ? ";user=phone" : "",
                                     contact_transport(prof->Transport));
    if (!ep->contact) {
        LOG_E("can`t allocate sip[t]_contact for ep %d\n", i);
        return -1;
    }
    return 0;
}

int self_endpoints_init_reinit(int reinit, uint32_t *mask)
{
    for (int i = 0; i < SIP_ACCOUNTS; i++) {
        // Bit i selects account i, so 0x5 handles accounts 0 and 2; a NULL mask takes every
        // account.
        if (mask && !(*mask & (1u << i)))
            continue;
        struct sip_endpoint *ep = &sip_stack.endpoints[i];
        const struct account_config *acc = &accounts[i];
        int p = acc->profile;
        // The range test on p must come first, because a bad profile is rejected only further
        // down, after the old registration is gone.
        int escape = p >= 0 && p < SIP_ACCOUNTS && !profiles[p].UserPhone && profiles[p].UriEscapeHash;
        ep->index = (uint8_t)i;
        int unregister = reinit ? reinit_endpoint_subscriptions(ep, i) : 0;
        endpoint_registration_destroy(&ep->main_reg, unregister);
        memset(&accounts[i].reg_status, 0, sizeof accounts[i].reg_status);
        if (p < 0 || p >= SIP_ACCOUNTS) {
            LOG_E("%s(): profile (%d) not existed for endpoint(%d)\n", "self_endpoints_init_reinit", p, i);
            continue;
        }
        ep->profile = p;
        // A failed Contact ends the whole run, so later accounts and the MWI update are skipped; a
        // bad profile skips just its own account.
        if (build_identity(ep, i, escape) < 0)
            return -1;
        if (acc->enabled)
            start_registration(ep, 0);
    }
    update_mwi_subscriptions();
    return 0;
}
