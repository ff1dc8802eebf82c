/* Network monitor thread: address and route watch of the program's interface. */
#include "net/pbx_watch.h"

#include <arpa/inet.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "core/app.h"
#include "init_config/init_config.h"
#include "net/net.h"
#include "net/net_status.h"
#include "core/pbx_ports.h"
#include "core/sip_seams.h"
#include "core/ut/ut.h"

// Decides on a background thread whether the network has moved under the running program. A round
// of the thread compares the media address, then the signalling address, then the routes toward
// the SIP servers, and stops at the first stage that asks for a restart or is still waiting for an
// address. What earlier rounds saw lives in static watch structures without a lock, so
// net_monitor_start resets them before it creates the thread.
#define LOG_SRC "pbx_ports"
#include "core/voip_log.h"

/* Everything below is used by the monitor thread only. */

/* An IPv4 value that may be absent (a text that is no address). Host byte order. */
struct ip_value {
    int valid;
    uint32_t addr;
};

// changed means a difference is pending, not_set counts the rounds without an address after it was
// first seen, and prev holds the configured address of that moment.
struct addr_watch {
    int changed;
    int not_set;
    uint32_t prev;
};

/* The texts of one address kind. */
struct addr_texts {
    const char *changed_from;  /* info, K and Y */
    const char *not_set;       /* warning */
    int not_set_with_counter;
    const char *restored;      /* info */
    const char *restart;       /* info */
};

static const struct addr_texts media_texts = {
    "Media IP address has been changed from %08X to %08X\n",
    "Media IP address is not set! %d\n", 1,
    "Media IP address has been restored to previous value. VoIP restart is not required\n",
    "Media IP address has been changed. VoIP restart is required\n",
};

static const struct addr_texts signalling_texts = {
    "Signalling: IP address has been changed from %08X to %08X\n",
    "Signalling: IP address is not set!\n", 0,
    "Signalling: IP address has been restored to previous value. VoIP restart is not required\n",
    "Signalling: IP address has been changed. VoIP restart is required\n",
};

static struct addr_watch media_watch, signalling_watch;

#define NOT_SET_LIMIT 5
#define ROUTE_READS 3

struct server_watch {
    char registrar[256];
    char proxy[256];
    int route_count;
    struct route_watch_state routes;
    struct route_entry list[ROUTE_LIST_SIZE];
};
static struct server_watch server_watch[VOIP_ACCOUNTS];
static int server_watch_ready;

static pthread_t monitor_tid;
static int monitor_started; /* main thread only */

// NULL or a text that inet_pton refuses gives valid 0, which check_address then treats as equal to
// an interface without an address.
static struct ip_value parse_ip(const char *text)
{
    struct ip_value v = {0, 0};
    struct in_addr a;
    if (text && inet_pton(AF_INET, text, &a) == 1) {
        v.valid = 1;
        v.addr = ntohl(a.s_addr);
    }
    return v;
}

static void mark_both_changed(void)
{
    media_watch.changed = 1;
    signalling_watch.changed = 1;
}

/* One address kind, configured K against current Y (0 when the interface has none).
 * 1: restart; 0: no restart, and *equal tells whether the next kind is to be checked. */
static int check_address(struct addr_watch *w, const struct addr_texts *t, struct ip_value k, uint32_t y,
                         int *equal)
{
    *equal = k.valid ? k.addr == y : y == 0;
    if (*equal) {
        if (w->changed)
            LOG_I("%s", t->restored);
        w->changed = 0;
        w->not_set = 0;
        return 0;
    }
    LOG_I(t->changed_from, k.addr, y);
    if (w->changed) {
        if (y != 0 && y == w->prev) {
            LOG_I("%s", t->restored);
            w->changed = 0;
            w->not_set = 0;
            return 0;
        }
        if (y != 0) {
            LOG_I("%s", t->restart);
            mark_both_changed();
            return 1;
        }
        if (t->not_set_with_counter)
            LOG_W(t->not_set, w->not_set);
        else
            LOG_W("%s", t->not_set);
        // The round that first sees the loss just sets changed, so counting starts one round
        // later. The count reaches 6 and passes the limit of 5 in the seventh round in a row,
        // about 18 seconds after the first with a period of 3.
        if (++w->not_set > NOT_SET_LIMIT) {
            mark_both_changed();
            return 1;
        }
    }
    // First sight of a difference, or still without address: wait for the interface.
    if (k.valid && k.addr == 0)
        return 1;
    // Another nonzero address asks for the restart at once. Past this line y is 0, and changed
    // opens the wait that later rounds count.
    if (y != 0)
        return 1;
    w->changed = 1;
    w->prev = k.addr;
    return 0;
}

/* Host part of a server text: without "sip:"/"sips:", port and parameters. */
static void server_host(const char *text, char *out, size_t size)
{
    if (strncmp(text, "sips:", 5) == 0)
        text += 5;
    else if (strncmp(text, "sip:", 4) == 0)
        text += 4;
    // For example, sip:pbx:5060;lr leaves pbx. A host too long for out is cut to size - 1
    // characters.
    size_t n = strcspn(text, ":;");
    if (n >= size)
        n = size - 1;
    memcpy(out, text, n);
    out[n] = '\0';
}

static int _check_route(int account)
{
    struct server_watch *w = &server_watch[account];
    char registrar[256], proxy[256];
    // The names are copied under sip_mutex, so the route reads and pauses below run without
    // holding it.
    pthread_mutex_lock(&sip_mutex);
    const struct sip_profile *p = get_profile(get_account_profile(account));
    int cur = p->current_server >= 0 && p->current_server < VOIP_PROXIES ? p->current_server : 0;
    server_host(p->servers[cur].RegistrationServer, registrar, sizeof registrar);
    server_host(p->servers[cur].ProxyServer, proxy, sizeof proxy);
    pthread_mutex_unlock(&sip_mutex);

    int servers_changed = 0;
    // After a reset the stored names are empty, so the first round with a server configured also
    // lands here: it records names and routes and returns 0. A gateway that differs because the
    // server differs therefore asks for no restart.
    if (strcmp(registrar, w->registrar) != 0 || strcmp(proxy, w->proxy) != 0) {
        LOG_I("Proxy or registrar address changed. Ignore route changes\n");
        servers_changed = 1;
        snprintf(w->registrar, sizeof w->registrar, "%s", registrar);
        snprintf(w->proxy, sizeof w->proxy, "%s", proxy);
    }
    if (!registrar[0] && !proxy[0])
        return 0;

    // A failed dump keeps the previous list: an empty one would look like lost routes.
    static struct route_entry fresh[ROUTE_LIST_SIZE];
    int count = 0;
    for (int i = 0; i < ROUTE_READS; i++) {
        if (init_new_route_static(fresh, ROUTE_LIST_SIZE, &count) < 0)
            return 0;
        // A list shorter than the stored one is read again, and the third read is accepted
        // whatever its length, so a lasting loss still reaches the comparison. With 4 routes
        // stored, reads of 3, 3 and 4 end with 4.
        if (count >= w->route_count)
            break;
        if (i == ROUTE_READS - 1)
            LOG_D("%s[%d]: reread 3 times, but routes_count still less", "_check_route", 248);
        else
            app_pause(0, 100);
    }
    memcpy(w->list, fresh, sizeof fresh);
    // The copy's links must point into the copy.
    for (int i = 0; i + 1 < count && i + 1 < ROUTE_LIST_SIZE; i++)
        w->list[i].next = &w->list[i + 1];
    if (count > 0)
        w->list[count - 1].next = NULL;
    w->route_count = count;
    // The comparison runs even after a server change, because w->routes is the state that the next
    // round is compared with; just the result is dropped then.
    int changed = compare_routes_sip_state(&w->routes, count > 0 ? &w->list[0] : NULL, registrar, proxy);
    return servers_changed ? 0 : changed;
}

int check_routes(void)
{
    if (!server_watch_ready)
        net_monitor_reset();
    int changed = 0;
    int seen[VOIP_ACCOUNTS] = {0};
    for (int n = 0; n < VOIP_ACCOUNTS; n++) {
        int profile = get_account_profile(n);
        // Accounts that share a profile share its servers, so the first of them stands for the
        // rest. The range test also protects the index into seen.
        if (profile < 0 || profile >= VOIP_ACCOUNTS || seen[profile])
            continue;
        seen[profile] = 1;
        changed |= _check_route(n);
    }
    return changed;
}

int check_network_change(void)
{
    struct sockaddr_in sin;
    uint32_t y = get_local_ip(voip_cfg.conn.iface, &sin) == 0 ? ntohl(sin.sin_addr.s_addr) : 0;
    int equal = 0;
    if (check_address(&media_watch, &media_texts, parse_ip(voip_cfg.rtp_address), y, &equal))
        return 1;
    // Neither restart nor equal means that the media address is not settled; the signalling and
    // route checks are left to a later round.
    if (!equal)
        return 0;
    if (check_address(&signalling_watch, &signalling_texts, parse_ip(voip_cfg.signalling_address), y, &equal))
        return 1;
    if (!equal)
        return 0;
    int changed = check_routes();
    if (changed)
        LOG_I("Route to SIP-proxy/registrar changed!\n");
    return changed;
}

void net_monitor_reset(void)
{
    memset(&media_watch, 0, sizeof media_watch);
    memset(&signalling_watch, 0, sizeof signalling_watch);
    memset(server_watch, 0, sizeof server_watch);
    // This must come after the memset, which would overwrite the initial route state.
    for (int n = 0; n < VOIP_ACCOUNTS; n++)
        server_watch[n].routes = (struct route_watch_state)ROUTE_WATCH_STATE_INIT;
    server_watch_ready = 1;
}

void *net_monitor_thread(void *arg)
{
    (void)arg;
    for (;;) {
        // Once a change is marked the checks rest until the mark reads 0 again.
        if (get_network_changed() == 0 && !stop_flag.load() && get_net_init_state() == 1) {
            // Only a change is stored: a 0 must not wipe a mark set meanwhile by another thread.
            if (check_network_change())
                set_network_changed(1);
        }
        sleep(NET_MONITOR_PERIOD_S);
    }
    return NULL;
}

void net_monitor_start(void)
{
    if (monitor_started)
        return;
    net_monitor_reset();
    // On failure monitor_started stays 0, so a later call tries again.
    if (pthread_create(&monitor_tid, NULL, net_monitor_thread, NULL) != 0) {
        LOG_E("%s(): cannot start the network monitor\n", "net_monitor_start");
        return;
    }
    pthread_setname_np(monitor_tid, "net_monitor");
    pthread_detach(monitor_tid);
    monitor_started = 1;
}
