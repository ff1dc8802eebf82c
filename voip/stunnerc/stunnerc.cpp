/* STUN client: the learned public addresses, single binding requests and the address the SIP
 * engine advertises. */
#include "stunnerc/stunnerc_internal.h"

#include <arpa/inet.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "net/net.h"
#include "core/voip_log.h"

// Decides which address, and where known which port, the SIP engine shows to a remote host.
// stun_get_public_ip starts from the local address and replaces it only when the profile asks for
// a public one and the host is not in a connected subnet. With STUN on, the answer comes from
// send_stun_request_single, which tries the mapping cache before it sends anything and falls back
// to the last address learned when the request fails. stun_mutex serialises the requests and
// protects what they learn, and the route list has a mutex of its own.
#define LOG_SRC "stunnerc"

#define SINGLE_WAIT_MS 1000

/* One request at a time; also guards last_public_ip, stun_account_public_ip,
 * stun_profile_mapped_port. */
pthread_mutex_t stun_mutex = PTHREAD_MUTEX_INITIALIZER;
// Shared by requests from all local ports; empty until one has succeeded.
static char last_public_ip[256];
char stun_account_public_ip[VOIP_ACCOUNTS][PUBLIC_TEXT_SIZE];
int stun_profile_mapped_port[VOIP_ACCOUNTS];

/* Route list of the connected-subnet check, read once. */
static pthread_mutex_t stun_route_mutex = PTHREAD_MUTEX_INITIALIZER;
static struct route_entry stun_routes[ROUTE_LIST_SIZE];
static int stun_routes_read;

// The two locks are taken one after the other, not nested. Clearing the flag is enough for the
// routes: the next read_routes_once fills the list again.
void stun_reset_state(void)
{
    pthread_mutex_lock(&stun_mutex);
    cache_clear();
    last_public_ip[0] = '\0';
    memset(stun_account_public_ip, 0, sizeof stun_account_public_ip);
    memset(stun_profile_mapped_port, 0, sizeof stun_profile_mapped_port);
    pthread_mutex_unlock(&stun_mutex);
    pthread_mutex_lock(&stun_route_mutex);
    stun_routes_read = 0;
    pthread_mutex_unlock(&stun_route_mutex);
}

/* --- requests --- */

/* Failure of a single request: the caller gets the last public address when there is one. */
static int single_fallback(char *out, size_t out_size)
{
    // Needs stun_mutex held. The result is -1 even when out receives an address, so callers judge
    // the port by the result and the address by the text. With nothing learned yet, out is left
    // untouched.
    if (out && out_size && last_public_ip[0])
        snprintf(out, out_size, "%s", last_public_ip);
    return -1;
}

static int resolve_server(const char *host, int port, struct sockaddr_in *out)
{
    struct addrinfo *res = NULL;
    // A missing or empty name is refused before the resolver is asked. On failure *out is not
    // written.
    if (!host || !host[0] || resolve_ipv4(host, &res) != 0 || !res) {
        if (res)
            freeaddrinfo(res);
        return -1;
    }
    memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_addr = ((struct sockaddr_in *)res->ai_addr)->sin_addr;
    out->sin_port = htons((uint16_t)port);
    freeaddrinfo(res);
    return 0;
}

// Returns the mapped port or -1. stun_mutex is held from the cache lookup to the end, name lookup
// and wait included, so a second caller for the same port can profit from the mapping the first
// one stored. Failures leave through the done label, which closes the socket if one was opened.
int send_stun_request_single(const char *server, int port, int local_port, int change_ip, int change_port,
                             char *out, size_t out_size)
{
    LOG_D("%s: form port(%d) to server(%s);port(%d).\n", "send_stun_request_single", local_port,
          server ? server : "", port);
    pthread_mutex_lock(&stun_mutex);
    int result = -1;
    int fd = -1;
    struct stun_mapping cached;
    struct sockaddr_in srv;
    struct stun_message answer;
    int answer_len = 0;
    int rc;

    // The lookup goes by local port alone, so a hit is used whatever server or change flags were
    // passed. With a lifetime of 15 seconds, a mapping learned 10 seconds ago still answers and
    // one from 20 seconds ago is dropped first.
    cache_drop_old(stun_now());
    if (cache_find(local_port, &cached) == 0) {
        LOG_D("\tMapped Address: %s port %d\n", cached.public_ip, cached.mapped_port);
        if (out && out_size)
            snprintf(out, out_size, "%s", cached.public_ip);
        snprintf(last_public_ip, sizeof last_public_ip, "%s", cached.public_ip);
        result = cached.mapped_port;
        goto done;
    }
    // Checked before a socket is opened, because a bind here would compete with the SIP stack for
    // the port.
    if (is_sip_port(local_port)) {
        LOG_E("%s(): port %d belongs to the SIP stack, not used for STUN", "send_stun_request_single", local_port);
        result = single_fallback(out, out_size);
        goto done;
    }
    if (resolve_server(server, port, &srv) != 0) {
        LOG_D("No such host.\n");
        LOG_D("\tResponse not received after 5sec.\n");
        result = single_fallback(out, out_size);
        goto done;
    }
    fd = open_bound_socket(local_port, "send_stun_request_single");
    if (fd < 0) {
        LOG_D("\tResponse not received after 5sec.\n");
        result = single_fallback(out, out_size);
        goto done;
    }
    LOG_D("Send request to server (%s)\n", server);
    rc = stun_transaction(fd, &srv, change_ip, change_port, SINGLE_WAIT_MS, &answer, &answer_len,
                          "send_stun_request_single");
    // A time-out (0) and a socket error (-1) end the same way for the caller.
    if (rc != 1) {
        LOG_D("\tResponse not received after 5sec.\n");
        result = single_fallback(out, out_size);
        goto done;
    }
    log_answer(&srv, &answer, answer_len);
    // A matching transaction id does not imply a mapped address: an error response can match too.
    if (!answer.mapped.present) {
        result = single_fallback(out, out_size);
        goto done;
    }
    {
        char text[INET_ADDRSTRLEN];
        address_text(&answer.mapped, text, sizeof text);
        LOG_D("\tMapped Address: %s port %d\n", text, answer.mapped.port);
        if (out && out_size)
            snprintf(out, out_size, "%s", text);
        // Remembered for single_fallback, so a later failed request can still give an address.
        snprintf(last_public_ip, sizeof last_public_ip, "%s", text);
        cache_add(text, answer.mapped.port, local_port, stun_now());
        result = answer.mapped.port;
    }
done:
    if (fd >= 0)
        close(fd);
    pthread_mutex_unlock(&stun_mutex);
    return result;
}

/* --- public address of an account --- */

void read_routes_once(void)
{
    // The lock is held during the read, so a second thread waits for the complete list and does
    // not see a half-filled one.
    pthread_mutex_lock(&stun_route_mutex);
    if (!stun_routes_read) {
        init_new_route_static(stun_routes, ROUTE_LIST_SIZE, NULL);
        stun_routes_read = 1;
    }
    pthread_mutex_unlock(&stun_route_mutex);
}

// Reduces the host to a bare name first: "sip:host:5060" becomes "host". An unresolved name gives
// 0, so the caller goes on as for a remote host.
int __check_ip_route(const char *host)
{
    if (!host)
        return 0;
    char name[256];
    if (strncmp(host, "sip:", 4) == 0)
        host += 4;
    snprintf(name, sizeof name, "%s", host);
    char *colon = strchr(name, ':');
    if (colon)
        *colon = '\0';
    struct addrinfo *res = NULL;
    int rc = resolve_ipv4(name, &res);
    if (rc == EAI_SYSTEM && errno == EINTR)
        rc = resolve_ipv4(name, &res);
    if (rc != 0 || !res) {
        LOG_E("%s: can't resolve '%s', error code: %d\n", "__check_ip_route", name, rc);
        return 0;
    }
    uint32_t addr = ((struct sockaddr_in *)res->ai_addr)->sin_addr.s_addr;
    // The address is copied out before the list is freed, and the name was resolved before the
    // route lock is taken, so a slow lookup does not block other threads.
    freeaddrinfo(res);
    pthread_mutex_lock(&stun_route_mutex);
    const struct route_entry *r = route_lookup(stun_routes_read ? &stun_routes[0] : NULL, addr);
    int connected = r && r->gw == 0 && r->dst != 0;
    pthread_mutex_unlock(&stun_route_mutex);
    return connected;
}

char *stun_get_public_ip(int account, const char *host, int media, char *out, size_t out_size, int local_port,
                         int *out_port)
{
    if (!out || out_size == 0)
        return out;
    LOG_D("%s(port = %d)\n", "stun_get_public_ip", local_port);
    // Written first, so each later return leaves at least the local address in out.
    snprintf(out, out_size, "%s", media ? voip_cfg.rtp_address : voip_cfg.signalling_address);
    // An empty host ends here with the local address, whereas a null host only skips the subnet
    // test below.
    if (host && !host[0])
        return out;
    const struct sip_profile *profile = get_profile(account);
    if (!profile->stun_enabled && !profile->public_address_in_use) {
        LOG_D("%s: Always using local IP\n", "stun_get_public_ip");
        return out;
    }
    read_routes_once();
    if (host && __check_ip_route(host)) {
        LOG_D("%s: remote subscriber in our subnet - using local IP\n", "stun_get_public_ip");
        return out;
    }
    int port = -1;
    if (profile->stun_enabled) {
        char srv[256];
        int srv_port;
        server_setting(srv, sizeof srv, &srv_port);
        // Starts empty to show whether the request wrote anything; if not, out keeps the local
        // address.
        char answer[256] = "";
        port = send_stun_request_single(srv, srv_port, local_port, 0, 0, answer, sizeof answer);
        if (answer[0])
            snprintf(out, out_size, "%s", answer);
    } else {
        snprintf(out, out_size, "%s", profile->PublicIPAddress);
    }
    // *out_port is left alone after a failed request or with a configured address, so the caller
    // must set it beforehand.
    if (out_port && port > 0)
        *out_port = port;
    return out;
}

// The profile must have STUN enabled; a configured public address alone gives -1. After a failed
// request out can hold the last known address although the result is -1.
int stun_get_mapped_port(int local_port, char *out, size_t out_size, int account)
{
    const struct sip_profile *profile = get_profile(account);
    if (!profile->stun_enabled)
        return -1;
    char srv[256];
    int srv_port;
    server_setting(srv, sizeof srv, &srv_port);
    char answer[256] = "";
    int port = send_stun_request_single(srv, srv_port, local_port, 0, 0, answer, sizeof answer);
    if (out && out_size && answer[0])
        snprintf(out, out_size, "%s", answer);
    return port;
}
