/* The broker thread's message table and the handling of configuration notices. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "client/client.h"
#include "client/config_store.h"
#include "client/ipc.h"
#include "client/ipc_notice.h"
#include "phone/parley.h"
#include "client/trace.h"

// Dispatches a received frame by its command byte, once the sending module is checked, and turns
// it into restart or change flags, running settings and new configuration trees. A notice is first
// compared with the running settings under config_mutex; both trees are then fetched with that
// mutex released and swapped in together under it. fetch_mutex spans the fetch and the swap, so it
// is taken before config_mutex and must not be requested while config_mutex is held.
static pthread_mutex_t fetch_mutex = PTHREAD_MUTEX_INITIALIZER;

// The buffers start as copies of the running values, so a field that acs_conf_read leaves alone
// compares equal. A failed read counts as no change.
int notice_acs_conf_changed(const AcsSettings *running)
{
    char url[TEXT_URL], user[TEXT_CRED], password[TEXT_CRED];
    snprintf(url, sizeof url, "%s", running->URL);
    snprintf(user, sizeof user, "%s", running->Username);
    snprintf(password, sizeof password, "%s", running->Password);
    if (acs_conf_read(url, user, password) != 0)
        return 0;
    return strcmp(url, running->URL) != 0 || strcmp(user, running->Username) != 0 ||
           strcmp(password, running->Password) != 0;
}

// A key that is missing or empty in the notice counts as unchanged.
static int text_differs(config_object *n, enum tr069_key key, const char *running)
{
    const char *v = tr069_key_value(n, key);
    return v && v[0] && strcmp(v, running) != 0;
}

static int number_differs(config_object *n, enum tr069_key key, int running)
{
    const char *v = tr069_key_value(n, key);
    return v && v[0] && atoi(v) != running;
}

// Each test only raises restart and none returns early, because the periodic-inform part at the
// end must update running even when a restart is already certain. handle_notify calls this with
// config_mutex held, which covers cfg_common.
int notice_requires_restart(config_object *n, AcsSettings *running, int acs_from_dhcp)
{
    int restart = 0;
    WanAddressing w = {};
    // Both reads fill the same struct, the stored tree first and the notice second, so the DHCP
    // decision rests on the two combined.
    wan_addressing_read(&w, cfg_common);
    wan_addressing_read(&w, n);
    if (wan_acs_from_dhcp(&w) != acs_from_dhcp)
        restart = 1;

    const char *v = tr069_key_value(n, KEY_ENABLE);
    if (v && v[0] && (strcmp(v, "true") == 0) != (running->Enable != 0))
        restart = 1;
    restart |= text_differs(n, KEY_URL, running->URL);
    restart |= text_differs(n, KEY_USERNAME, running->Username);
    if ((v = tr069_key_value(n, KEY_PASSWORD)) && v[0]) {
        /* The stored form changes on every encryption: compare the clear texts. */
        char clear[TEXT_CRED];
        settings_decrypt(v, clear, sizeof clear);
        if (strcmp(clear, running->Password) != 0)
            restart = 1;
    }
    if ((v = tr069_key_value(n, KEY_NAT_MODE)) && v[0] && settings_nat_mode(v) != running->NATMode)
        restart = 1;
    restart |= number_differs(n, KEY_STUN_ENABLE, running->STUNEnable);
    restart |= text_differs(n, KEY_NAT_ADDRESS, running->NATAddress);
    restart |= text_differs(n, KEY_STUN_SERVER_ADDRESS, running->STUNServerAddress);
    restart |= number_differs(n, KEY_STUN_SERVER_PORT, running->STUNServerPort);
    restart |= number_differs(n, KEY_STUN_MIN_KEEPALIVE, running->STUNMinimumKeepAlivePeriod);
    restart |= number_differs(n, KEY_STUN_MAX_KEEPALIVE, running->STUNMaximumKeepAlivePeriod);

    const char *en = tr069_key_value(n, KEY_PERIODIC_ENABLE);
    const char *iv = tr069_key_value(n, KEY_PERIODIC_INTERVAL);
    // A notice may carry just one of the two keys; the other keeps its running value. If 300 s is
    // running enabled and the notice holds only interval 600, the timer is set to enabled and 600
    // without raising restart.
    int enable = en && en[0] ? strcmp(en, "true") == 0 : running->PeriodicInformEnable;
    int interval = iv && iv[0] ? atoi(iv) : running->PeriodicInformInterval;
    if (enable != running->PeriodicInformEnable || interval != running->PeriodicInformInterval) {
        running->PeriodicInformEnable = enable;
        running->PeriodicInformInterval = interval;
        set_periodic_inform(enable, interval, nullptr);
    }
    return restart;
}

static void handle_notify(const uint8_t *payload, uint32_t len)
{
    INFO("Received notify\n");
    pthread_mutex_lock(&config_mutex);
    config_object *n = create_config_object(0);
    if (!n || n->load(n, payload, len) != 0) {
        pthread_mutex_unlock(&config_mutex);
        free_config_object(n);
        ERROR("Malformed notify dropped\n");
        return;
    }
    n->postLoad(n);

    int trace = config_holds(n, "config.Trace.Common") || config_holds(n, "config.Trace.TR069");
    settings_read_trace(&acs_settings, n);
    if (trace)
        settings_apply_trace(&acs_settings);
    const char *prio = config_lookup(n, "config.System.Autoprovision.DHCPBased", "Priority");
    if (prio) {
        snprintf(acs_settings.DhcpPriority, sizeof acs_settings.DhcpPriority, "%s", prio);
        // A new priority alone does not restart: the ACS must already come from DHCP and the file
        // must differ from the running settings.
        if (strcmp(prio, "DHCP") == 0 && client_acs_from_dhcp && notice_acs_conf_changed(&acs_settings))
            client_restart = 1;
    }
    NetworkStatus ns;
    network_status_get(&ns);
    bool changed = false;
    // Until the network is ready the notice is not compared and no change is announced, but the
    // trees are still fetched and the notice is still pushed.
    if (network_status_ready(&ns)) {
        if (notice_requires_restart(n, &acs_settings, client_acs_from_dhcp))
            client_restart = 1;
        changed = true;
    }
    pthread_mutex_unlock(&config_mutex);

    /* Fetched without the configuration mutex, swapped in under it. */
    pthread_mutex_lock(&fetch_mutex);
    config_object *common = nullptr, *monitoring = nullptr;
    int r = config_fetch_tree("config", &common, &client_stopping, ipc_hold_frame);
    if (r == 0)
        r = config_fetch_tree("Monitoring", &monitoring, &client_stopping, ipc_hold_frame);
    if (r == 0) {
        /* The notice goes in with the trees it was fetched for: a change still pending from
         * an earlier notice must not apply this one over the trees from before it. */
        pthread_mutex_lock(&config_mutex);
        // Old trees are freed and replaced within one hold of the mutex, so a reader that takes it
        // meets neither a freed tree nor a mix of old and new. The globals own the new trees from
        // here on.
        free_config_object(cfg_common);
        free_config_object(cfg_monitoring);
        cfg_common = common;
        cfg_monitoring = monitoring;
        cfg_notice_push(payload, len);
        pthread_mutex_unlock(&config_mutex);
        free_config_object(n);
        /* Only now: the main loop's rebuild must see the notified values. */
        if (changed)
            client_config_changed = 1;
    } else {
        // After a failed fetch the old trees stay in place and a restart is asked for instead.
        // monitoring is still null if the first fetch failed.
        free_config_object(common);
        free_config_object(monitoring);
        free_config_object(n);
        client_restart = 1;
    }
    pthread_mutex_unlock(&fetch_mutex);
}

static void handle_network_status(const uint8_t *payload, uint32_t len)
{
    NetworkStatus ns;
    if (network_status_parse(payload, len, &ns) != 0) {
        ERROR("Short eNetworkConnectionStatus dropped\n");
        return;
    }
    DEBUG("received eNetworkConnectionStatus { iface: %s; status: %s(%d); link: %s(%d) }\n", ns.iface,
          ns.status == 1 ? "ready" : "notReady", ns.status, ns.link == 0 ? "up" : "down", ns.link);
    NetworkStatus cur;
    network_status_get(&cur);
    // Ready on the interface already in use needs nothing. Any other report is stored before the
    // restart flag is raised.
    if (strcmp(cur.iface, ns.iface) == 0 && network_status_ready(&ns))
        return;
    network_status_set(&ns);
    client_restart = 1;
}

/* Senders each command is accepted from (0xFF: any). */
static uint8_t sender_of(uint8_t cmd)
{
    switch (cmd) {
    case 5: case 6: case 10: case 11: return 1;
    case 75: return 4;
    case 9: return 0;
    default: return 0xFF;
    }
}

// The broker thread runs this and also serves the PutConfigGet and PutConfigSet queue, so a
// handler calling either would wait for itself until the caller's time-out.
void process_ipc_message(const uint8_t *frame)
{
    const broker_msg *h = (const broker_msg *)frame;
    if (h->len == 0)
        return;
    const uint8_t *payload = frame + sizeof(broker_msg);
    uint8_t cmd = payload[0];
    DEBUG("processing ipc message of type %d\n", cmd);
    uint8_t from = sender_of(cmd);
    if (from != 0xFF && from != h->src) {
        ERROR("Message %d from module %d ignored\n", cmd, h->src);
        return;
    }
    switch (cmd) {
    case eResponse: {
        DEBUG("Received response\n");
        // wait_answer consumes the response a queued request waits for, so one that gets here may
        // have come after the time-out. It is parsed and discarded; the shared trees stay
        // untouched.
        config_object *scratch = create_config_object(0);
        if (scratch && scratch->load(scratch, payload, h->len) == 0)
            scratch->postLoad(scratch);
        free_config_object(scratch);
        break;
    }
    case eNotify:
        handle_notify(payload, h->len);
        break;
    case 8:
        INFO("Received reread\n");
        if (client_acs_from_dhcp && notice_acs_conf_changed(&acs_settings))
            client_restart = 1;
        break;
    case 9:
    case 11:
        ERROR("Received error message\n");
        ViewError(payload + 1, h->len - 1);
        break;
    case 75:
        handle_network_status(payload, h->len);
        break;
    case 83:
        client_restart = 1;
        break;
    default:
        ERROR("Unknown message id - %d\n", cmd);
        break;
    }
}
