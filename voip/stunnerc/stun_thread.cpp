/* The STUN thread: the server setting it resolves and the periodic check of the public address
 * of every local SIP port. */
#include "stunnerc/stunnerc_internal.h"

#include <arpa/inet.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "net/net.h"
#include "net/net_status.h"
#include "core/pbx_itc.h"
#include "core/voip_log.h"

// Learns through STUN how the local SIP ports look from outside and asks the SIP side to register
// again when that changes. stun_start spawns the thread, which waits for the port table, takes the
// server setting, resolves it and then runs stun_check_all once per interval until stun_stop. A
// pass groups the enabled accounts by local port, and _get_public_ip asks about one port and
// stores the outcome for the accounts on it. Server data and results are shared under stun_mutex,
// while the stop and ready flags have their own mutex and condition, so a stop can end a sleep
// early.
#define LOG_SRC "stunnerc"

#define CHECK_WAIT_MS 500
#define CHECK_ATTEMPTS 3

/* Server: set by stun_read_server_setting / init_public_ip on the STUN thread before the
 * periodic check, read by the requests. Guarded by stun_mutex. */
static char server_host[256];
static int server_port = STUN_DEFAULT_PORT;
static struct in_addr server_addr;
// Stays 0 until init_public_ip has filled server_addr; the periodic check sends nothing before
// that.
static int server_resolved;

/* Thread state; changed by the main thread only. */
static pthread_t stun_tid;
// Stays 1 when the thread ends by itself, for example because the server did not resolve, so
// stun_stop still joins it and stun_start does not overwrite stun_tid before that.
static int stun_running;
static pthread_mutex_t stun_run_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t stun_run_cond = PTHREAD_COND_INITIALIZER;
static int stun_stop_requested; /* guarded by stun_run_mutex */
static int stun_ports_ready;     /* guarded by stun_run_mutex */
static struct itc_task stun_task = ITC_TASK_INIT("stun");

// Splits at the first colon: "host:5000" gives "host" and 5000, while "host" or "host:70000" gives
// port 3478. A null text leaves an empty host, which makes the thread end without a check.
void stun_parse_server(const char *text, char *host, size_t host_size, int *port)
{
    *port = STUN_DEFAULT_PORT;
    if (host_size == 0)
        return;
    host[0] = '\0';
    if (!text)
        return;
    const char *colon = strchr(text, ':');
    size_t n = colon ? (size_t)(colon - text) : strlen(text);
    // A host that is too long is cut, not refused, and one byte is kept for the terminator.
    if (n >= host_size)
        n = host_size - 1;
    if (n > 255)
        n = 255;
    memcpy(host, text, n);
    host[n] = '\0';
    if (colon) {
        // atoi gives 0 when no digits follow the colon, so "host:" falls into the default as well.
        int p = atoi(colon + 1);
        *port = p > 0 && p <= 65535 ? p : STUN_DEFAULT_PORT;
    }
}

// Takes stun_mutex itself, which is not recursive: a caller that already holds it would deadlock.
// The copy lets callers resolve or log the host without the lock.
void server_setting(char *host, size_t size, int *port)
{
    pthread_mutex_lock(&stun_mutex);
    snprintf(host, size, "%s", server_host);
    *port = server_port;
    pthread_mutex_unlock(&stun_mutex);
}

/* --- periodic check --- */

static int account_local_port(int account)
{
    pthread_mutex_lock(&config_mutex);
    // The pointer and the port behind it are read under one hold of config_mutex. 0 stands for "no
    // port known".
    struct sip_iport *ip = profiles[account].iport;
    int port = ip && ip->port > 0 ? ip->port : 0;
    pthread_mutex_unlock(&config_mutex);
    return port;
}

/* Stores address and mapped port for the accounts of one port; 1 when either changed. */
static int store_public(const char *text, int mapped, const int accounts_of_port[VOIP_ACCOUNTS])
{
    int changed = 0;
    // The caller holds stun_mutex. The stored text starts out empty, so the first address learned
    // also counts as a change.
    for (int a = 0; a < VOIP_ACCOUNTS; a++) {
        if (!accounts_of_port[a] || strcmp(stun_account_public_ip[a], text) == 0)
            continue;
        LOG_I("Public IP address changed. Restart registration of all subscribers required\n");
        snprintf(stun_account_public_ip[a], sizeof stun_account_public_ip[a], "%s", text);
        changed = 1;
    }
    for (int a = 0; a < VOIP_ACCOUNTS; a++) {
        if (!accounts_of_port[a])
            continue;
        // A stored 0 means no port was learned yet and is filled in silently. With 40000 stored,
        // an answer of 40010 is a change and 40000 is not.
        if (stun_profile_mapped_port[a] != 0 && stun_profile_mapped_port[a] != mapped) {
            LOG_I("Port settings changed. Port registration restart required(%d->%d)\n", stun_profile_mapped_port[a],
                  mapped);
            changed = 1;
        }
        stun_profile_mapped_port[a] = mapped;
    }
    return changed;
}

/* Checks the public address of one local SIP port: 1 changed, 0 unchanged or no answer, -1
 * when it cannot be checked. */
static int _get_public_ip(int local_port, const int accounts_of_port[VOIP_ACCOUNTS])
{
    // Held until the end label, so the cache, the server address and the stored results stay
    // consistent for the whole exchange, and requests from the SIP engine wait meanwhile.
    pthread_mutex_lock(&stun_mutex);
    int stun_port = stun_port_for(local_port);
    // -1 holds until an exchange has at least run to its time-out. The variables are declared up
    // here because C++ does not allow a goto to jump over an initialised one.
    int result = -1;
    int fd = -1;
    struct stun_mapping cached;
    struct sockaddr_in srv;
    struct stun_message answer;
    int answer_len = 0;
    int rc;
    LOG_I("Checking public IP via STUN(%d) for %d...\n", stun_port, local_port);
    /* Disabled accounts keep the default port too; only the ones in use decide. */
    for (int a = 0; a < VOIP_ACCOUNTS; a++) {
        // One enabled account without STUN takes the whole port out of the check, even when other
        // accounts on it use STUN.
        if (accounts_of_port[a] && accounts[a].enabled && !profiles[a].stun_enabled)
            goto end;
    }
    // stun_port_for returns its argument when the list has no entry. Going on would mean binding
    // the SIP port itself.
    if (stun_port == local_port) {
        LOG_E("%s(): no STUN port for SIP port %d", "_get_public_ip", local_port);
        goto end;
    }
    // Old entries go first, so a hit is recent enough to stand in for a request. The cache is
    // keyed by the STUN port, not by the SIP port.
    cache_drop_old(stun_now());
    if (cache_find(stun_port, &cached) == 0) {
        result = store_public(cached.public_ip, cached.mapped_port, accounts_of_port);
        goto end;
    }
    if (!server_resolved)
        goto end;
    fd = open_bound_socket(stun_port, "_get_public_ip");
    if (fd < 0)
        goto end;
    memset(&srv, 0, sizeof srv);
    srv.sin_family = AF_INET;
    srv.sin_addr = server_addr;
    srv.sin_port = htons((uint16_t)server_port);
    rc = stun_transaction(fd, &srv, 0, 0, CHECK_WAIT_MS, &answer, &answer_len, "_get_public_ip");
    if (rc < 0)
        goto end;
    // From here a time-out or an answer without a mapped address counts as "unchanged", so a
    // silent server does not trigger a new registration.
    result = 0;
    if (rc == 1 && answer.mapped.present) {
        char text[PUBLIC_TEXT_SIZE];
        address_text(&answer.mapped, text, sizeof text);
        result = store_public(text, answer.mapped.port, accounts_of_port);
        cache_add(text, answer.mapped.port, stun_port, stun_now());
    }
end:
    LOG_I("STUN IP detection end\n");
    if (fd >= 0)
        close(fd);
    pthread_mutex_unlock(&stun_mutex);
    return result;
}

// Works in two steps: collect the distinct ports of the enabled accounts, then check each port
// once for all accounts on it. With accounts on 5060, 5060 and 5062 the ports are 5060 and 5062,
// and a change on 5060 marks the first two accounts for restart.
void stun_check_all(void)
{
    int ports[VOIP_ACCOUNTS];
    int nports = 0;
    for (int a = 0; a < VOIP_ACCOUNTS; a++) {
        if (!accounts[a].enabled)
            continue;
        int port = account_local_port(a);
        if (port == 0)
            break;
        int seen = 0;
        for (int i = 0; i < nports; i++)
            seen |= ports[i] == port;
        if (!seen)
            ports[nports++] = port;
    }
    uint8_t restart[VOIP_ACCOUNTS] = {0};
    int any = 0;
    for (int i = 0; i < nports; i++) {
        int of_port[VOIP_ACCOUNTS] = {0};
        for (int a = 0; a < VOIP_ACCOUNTS; a++) {
            int port = account_local_port(a);
            // An account without a known port is counted under 5060.
            of_port[a] = (port ? port : 5060) == ports[i];
        }
        // Only 0 ends the attempts early. After a 1 the new values are already stored, so the same
        // answer again yields 0, and the restart flags keep the change that was seen.
        for (int attempt = 0; attempt < CHECK_ATTEMPTS; attempt++) {
            int rc = _get_public_ip(ports[i], of_port);
            if (rc == 0)
                break;
            if (rc == 1) {
                for (int a = 0; a < VOIP_ACCOUNTS; a++)
                    if (of_port[a])
                        restart[a] = 1;
                any = 1;
            }
        }
    }
    // One message covers all ports, sent after the last check, so accounts on different ports
    // restart together.
    if (any) {
        if (stun_task.sock < 0)
            itc_task_init(&stun_task);
        itc_send_restart_all_regs(&stun_task, "sip", restart, 0);
    }
}

/* --- server and thread --- */

void stun_read_server_setting(void)
{
    // Clearing server_resolved together with the new host keeps a check from using the address of
    // the former server; init_public_ip has to run afterwards.
    pthread_mutex_lock(&stun_mutex);
    cache_clear();
    stun_parse_server(voip_cfg.stun_server, server_host, sizeof server_host, &server_port);
    server_resolved = 0;
    pthread_mutex_unlock(&stun_mutex);
}

int init_public_ip(void)
{
    char host[256];
    int port;
    server_setting(host, sizeof host, &port);
    struct addrinfo *res = NULL;
    // Resolved on a local copy without stun_mutex, so a slow name lookup does not hold up requests
    // from other threads. An interrupted lookup is tried once more.
    int rc = resolve_ipv4(host, &res);
    if (rc == EAI_SYSTEM && errno == EINTR)
        rc = resolve_ipv4(host, &res);
    if (rc != 0 || !res) {
        LOG_E("%s: can't resolve '%s', error code: %d\n", "init_public_ip", host, rc);
        return 0;
    }
    pthread_mutex_lock(&stun_mutex);
    server_addr = ((struct sockaddr_in *)res->ai_addr)->sin_addr;
    server_resolved = 1;
    pthread_mutex_unlock(&stun_mutex);
    freeaddrinfo(res);
    return 1;
}

// The flag is not cleared again here, so a thread started later finds it set and goes straight on.
void stun_mark_ports_ready(void)
{
    pthread_mutex_lock(&stun_run_mutex);
    stun_ports_ready = 1;
    pthread_cond_broadcast(&stun_run_cond);
    pthread_mutex_unlock(&stun_run_mutex);
}

/* Sleeps up to seconds or until a stop; returns 1 when the thread must end. */
static int stun_sleep(int seconds)
{
    struct timespec until;
    // A condition variable with default attributes measures its deadline on the realtime clock, so
    // the monotonic clock would give a wrong deadline here.
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += seconds;
    pthread_mutex_lock(&stun_run_mutex);
    // The loop goes back to waiting after a spurious wake-up or the broadcast for ready ports,
    // with the same absolute deadline, so wake-ups do not lengthen the sleep.
    while (!stun_stop_requested) {
        if (pthread_cond_timedwait(&stun_run_cond, &stun_run_mutex, &until) == ETIMEDOUT)
            break;
    }
    int stop = stun_stop_requested;
    pthread_mutex_unlock(&stun_run_mutex);
    return stop;
}

static void *stun_thread(void *arg)
{
    LOG_D("%s: PID %d\n", "stun_thread", (int)getpid());
    for (;;) {
        pthread_mutex_lock(&stun_run_mutex);
        int ready = stun_ports_ready, stop = stun_stop_requested;
        pthread_mutex_unlock(&stun_run_mutex);
        if (stop)
            return NULL;
        if (ready)
            break;
        // Readiness is polled in steps of one second; a stop ends the step at once.
        if (stun_sleep(1))
            return NULL;
    }
    // A zero or negative setting becomes one second, which keeps the loop below from spinning.
    int interval = voip_cfg.stun_interval > 0 ? voip_cfg.stun_interval : 1;
    if (stun_task.sock < 0)
        itc_task_init(&stun_task);
    read_routes_once();
    stun_read_server_setting();
    // Without a usable server the thread ends here, and the name is not tried again until the
    // thread is stopped and started.
    if (!server_host[0] || !init_public_ip())
        return NULL;
    for (;;) {
        stun_check_all();
        if (stun_sleep(interval))
            return NULL;
    }
}

void stun_start(void)
{
    int used = 0;
    for (int p = 0; p < VOIP_ACCOUNTS; p++)
        used |= profiles[p].stun_enabled != 0;
    if (!used || stun_running)
        return;
    /* The wait ends only on a change to "ready": an interface already up needs no wait. */
    if (!(voip_cfg.conn.status == 1 && voip_cfg.conn.link == 0))
        waiting_network();
    pthread_mutex_lock(&stun_run_mutex);
    // Cleared before the thread exists; a 1 left by an earlier stun_stop would end the new thread
    // immediately.
    stun_stop_requested = 0;
    pthread_mutex_unlock(&stun_run_mutex);
    if (pthread_create(&stun_tid, NULL, stun_thread, NULL) != 0) {
        LOG_E("%s(): cannot start the STUN thread", "stun_start");
        return;
    }
    pthread_setname_np(stun_tid, "stun");
    stun_running = 1;
}

void stun_stop(void)
{
    if (!stun_running)
        return;
    stun_running = 0;
    // Setting the flag under the mutex means the thread either sees it before it waits or gets the
    // broadcast. The join still waits for a check in progress to finish.
    pthread_mutex_lock(&stun_run_mutex);
    stun_stop_requested = 1;
    pthread_cond_broadcast(&stun_run_cond);
    pthread_mutex_unlock(&stun_run_mutex);
    pthread_join(stun_tid, NULL);
}
