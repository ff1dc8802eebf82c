/* STUN client: binding requests, mapping cache, periodic public-address check. */
#include "stunnerc.h"

#include <arpa/inet.h>
#include <errno.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/rand.h>

#include "init_config.h"
#include "mapped_ports.h"
#include "net.h"
#include "net_status.h"
#include "pbx_itc.h"
#include "voip_log.h"

// Finds out which public address and port a NAT gives to a local UDP port, by sending STUN binding
// requests and reading the mapped address in the answer. Callers ask on demand through
// send_stun_request_single, while a thread checks the SIP ports at an interval and asks for new
// registrations when something changed. Both paths share the mapping cache and hold stun_mutex
// through a whole exchange, so one can wait for the other. The thread needs the ports marked
// ready, then the server setting read, then its name resolved, before the first check.
#define LOG_SRC "stunnerc"

#define STUN_RECV_BUF 8192
// Upper bound for a caller's exchange, which runs while stun_mutex is held.
#define SINGLE_WAIT_MS 1000
#define CHECK_WAIT_MS 500
// Tries for each port in one round of stun_check_all; an unchanged result ends them early.
#define CHECK_ATTEMPTS 3
#define PUBLIC_TEXT_SIZE 50

/* One learned mapping; a list, newest first. */
struct stun_mapping {
    char public_ip[32];
    uint16_t mapped_port;
    // The key of a lookup: the port the request was sent from.
    uint16_t local_port;
    // In seconds of stun_now, so it compares only with values from the same clock.
    time_t learned;
    struct stun_mapping *next;
};

/* One request at a time; also guards last_public_ip, account_public_ip, profile_mapped_port. */
static pthread_mutex_t stun_mutex = PTHREAD_MUTEX_INITIALIZER;
/* Guards stun_cache. Taken inside stun_mutex. */
static pthread_mutex_t stun_cache_mutex = PTHREAD_MUTEX_INITIALIZER;
static struct stun_mapping *stun_cache;

// Written by send_stun_request_single alone, on an answer or a cache hit, and handed out again by
// single_fallback when a later request fails.
static char last_public_ip[256];
// The address last seen for each account; a differing one calls for a new registration. Empty
// until the first answer.
static char account_public_ip[VOIP_ACCOUNTS][PUBLIC_TEXT_SIZE];
// 0 means that no port has been learned yet, which store_public does not count as a change.
static int profile_mapped_port[VOIP_ACCOUNTS];

/* Server: set by stun_read_server_setting / init_public_ip on the STUN thread before the
 * periodic check, read by the requests. Guarded by stun_mutex. */
static char server_host[256];
static int server_port = STUN_DEFAULT_PORT;
static struct in_addr server_addr;
// While this is 0, the periodic check can use cached mappings but sends nothing.
static int server_resolved;

/* Route list of the connected-subnet check, read once. */
static pthread_mutex_t stun_route_mutex = PTHREAD_MUTEX_INITIALIZER;
static struct route_entry stun_routes[ROUTE_LIST_SIZE];
static int stun_routes_read;

/* Thread state; changed by the main thread only. */
static pthread_t stun_tid;
// Stays 1 when the thread ends by itself, for example without a server, because the thread still
// has to be joined by stun_stop.
static int stun_running;
static pthread_mutex_t stun_run_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t stun_run_cond = PTHREAD_COND_INITIALIZER;
static int stun_stop_requested; /* guarded by stun_run_mutex */
static int stun_ports_ready;     /* guarded by stun_run_mutex */
static struct itc_task stun_task = ITC_TASK_INIT("stun");

static time_t (*clock_hook)(void);

// The monotonic clock keeps a change of the wall clock from ageing or reviving cache entries.
static time_t stun_now(void)
{
    if (clock_hook)
        return clock_hook();
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec;
}

void stun_set_clock_hook(time_t (*clock_fn)(void))
{
    clock_hook = clock_fn;
}

/* --- wire format --- */

static void put16(uint8_t *p, uint16_t v)
{
    // High byte first, as on the wire: 0x0102 is stored as 01 02.
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}

static uint16_t get16(const uint8_t *p)
{
    return (uint16_t)((p[0] << 8) | p[1]);
}

// Appends one address attribute of 12 bytes, a 4-byte head and an 8-byte value, and moves *off
// past it. An absent address writes nothing and counts as success; one that does not fit returns
// -1 and leaves *off alone.
static int put_address(uint8_t *buf, size_t size, size_t *off, uint16_t type, const struct stun_address *a)
{
    if (!a->present)
        return 0;
    if (*off + 12 > size)
        return -1;
    uint8_t *p = buf + *off;
    put16(p, type);
    put16(p + 2, 8);
    p[4] = 0;
    p[5] = a->family;
    put16(p + 6, a->port);
    p[8] = (uint8_t)(a->addr >> 24);
    p[9] = (uint8_t)(a->addr >> 16);
    p[10] = (uint8_t)(a->addr >> 8);
    p[11] = (uint8_t)a->addr;
    *off += 12;
    return 0;
}

// Writes the attributes first and the header last, because the length is known only then. Returns
// the total size, or -1 when something does not fit; buf may then be partly written. A request
// with only a change request takes 28 bytes, 20 of header and 8 of attribute.
int stun_encode(const struct stun_message *msg, uint8_t *buf, size_t size)
{
    if (!msg || !buf || size < STUN_HEADER_LEN)
        return -1;
    size_t off = STUN_HEADER_LEN;
    if (put_address(buf, size, &off, STUN_MAPPED_ADDRESS, &msg->mapped) ||
        put_address(buf, size, &off, STUN_RESPONSE_ADDRESS, &msg->response) ||
        put_address(buf, size, &off, STUN_CHANGED_ADDRESS, &msg->changed) ||
        put_address(buf, size, &off, STUN_SOURCE_ADDRESS, &msg->source) ||
        put_address(buf, size, &off, STUN_REFLECTED_FROM, &msg->reflected))
        return -1;
    if (msg->has_username) {
        size_t n = strnlen(msg->username, sizeof msg->username);
        // Rounds up to a multiple of 4: a name of 5 characters gives (5 + 3) & ~3 = 8. That padded
        // size also goes into the length field, and the memset fills the three spare bytes with
        // zeros.
        size_t padded = (n + 3) & ~(size_t)3;
        if (off + 4 + padded > size)
            return -1;
        put16(buf + off, STUN_USERNAME);
        put16(buf + off + 2, (uint16_t)padded);
        memset(buf + off + 4, 0, padded);
        memcpy(buf + off + 4, msg->username, n);
        off += 4 + padded;
    }
    if (msg->has_change_request) {
        if (off + 8 > size)
            return -1;
        put16(buf + off, STUN_CHANGE_REQUEST);
        put16(buf + off + 2, 4);
        buf[off + 4] = buf[off + 5] = buf[off + 6] = 0;
        // The two flags share the last byte: asking for both another address and another port
        // gives 0x06.
        buf[off + 7] = (uint8_t)((msg->change_ip ? 0x04 : 0) | (msg->change_port ? 0x02 : 0));
        off += 8;
    }
    if (msg->unknown_count > 0) {
        int n = msg->unknown_count > STUN_MAX_UNKNOWN ? STUN_MAX_UNKNOWN : msg->unknown_count;
        // Each type takes 2 bytes, so an even count keeps the attribute a multiple of 4: three
        // types become four, 8 bytes of value.
        int padded = (n + 1) & ~1; /* an even count: the last type is repeated */
        if (off + 4 + 2 * (size_t)padded > size)
            return -1;
        put16(buf + off, STUN_UNKNOWN_ATTRIBUTES);
        put16(buf + off + 2, (uint16_t)(2 * padded));
        for (int i = 0; i < padded; i++)
            put16(buf + off + 4 + 2 * i, msg->unknown[i < n ? i : n - 1]);
        off += 4 + 2 * (size_t)padded;
    }
    if (msg->has_error) {
        if (off + 8 > size)
            return -1;
        put16(buf + off, STUN_ERROR_CODE);
        put16(buf + off + 2, 4);
        buf[off + 4] = buf[off + 5] = 0;
        // The code is split into hundreds and rest: 420 is sent as 4 and 20.
        buf[off + 6] = (uint8_t)(msg->error_code / 100);
        buf[off + 7] = (uint8_t)(msg->error_code % 100);
        off += 8;
    }
    put16(buf, msg->type);
    // The length field leaves the header out, which is what stun_parse adds back when it compares
    // with the datagram.
    put16(buf + 2, (uint16_t)(off - STUN_HEADER_LEN));
    memcpy(buf + 4, msg->tid, 16);
    return (int)off;
}

// Needs 8 bytes of value and ignores further ones. The address ends up in host byte order, which
// address_text relies on; the family is kept as received.
static int read_address(const uint8_t *v, uint16_t len, struct stun_address *a)
{
    if (len < 8)
        return -1;
    a->present = 1;
    a->family = v[1];
    a->port = get16(v + 2);
    a->addr = ((uint32_t)v[4] << 24) | ((uint32_t)v[5] << 16) | ((uint32_t)v[6] << 8) | v[7];
    return 0;
}

// Returns 0 only when the whole datagram adds up. On -1 after the first check, msg has already
// been cleared and may hold part of the content, so callers must go by the return value.
int stun_parse(const uint8_t *buf, size_t len, struct stun_message *msg)
{
    if (!buf || !msg || len < STUN_HEADER_LEN)
        return -1;
    memset(msg, 0, sizeof *msg);
    msg->type = get16(buf);
    msg->length = get16(buf + 2);
    memcpy(msg->tid, buf + 4, 16);
    // The length must match exactly: a datagram that is cut short or has bytes after the last
    // attribute is refused.
    if ((size_t)msg->length + STUN_HEADER_LEN != len)
        return -1;
    size_t off = STUN_HEADER_LEN;
    while (off < len) {
        // An attribute head takes 4 bytes; fewer left over means a broken message, and reading on
        // would pass the end.
        if (len - off < 4)
            return -1;
        uint16_t type = get16(buf + off);
        uint16_t alen = get16(buf + off + 2);
        const uint8_t *v = buf + off + 4;
        // Checked before the value is touched. With 12 bytes left, 8 remain after the head, so a
        // length of 9 is refused.
        if (alen > len - off - 4)
            return -1;
        struct stun_address *addr = NULL;
        switch (type) {
        case STUN_MAPPED_ADDRESS: addr = &msg->mapped; break;
        case STUN_RESPONSE_ADDRESS: addr = &msg->response; break;
        case STUN_SOURCE_ADDRESS: addr = &msg->source; break;
        case STUN_CHANGED_ADDRESS: addr = &msg->changed; break;
        case STUN_REFLECTED_FROM: addr = &msg->reflected; break;
        default: break;
        }
        if (addr) {
            // One address that is too short makes the whole message fail.
            if (read_address(v, alen, addr) != 0)
                return -1;
        } else if (type < 0x8000 && msg->unknown_count < STUN_MAX_UNKNOWN) {
            // Types from 0x8000 up are optional and skipped in silence. Lower ones without a case
            // above are noted, until the array is full; the rest are passed over.
            msg->unknown[msg->unknown_count++] = type;
        }
        // Moves on by the length as sent, with no rounding. This matches stun_encode, which
        // already counts the padding: a name sent with length 8 puts the next attribute 12 bytes
        // further.
        off += 4 + alen;
    }
    return 0;
}

void stun_parse_server(const char *text, char *host, size_t host_size, int *port)
{
    *port = STUN_DEFAULT_PORT;
    // The port has its default by now, so it is valid even when there is no room for a host.
    if (host_size == 0)
        return;
    host[0] = '\0';
    if (!text)
        return;
    const char *colon = strchr(text, ':');
    size_t n = colon ? (size_t)(colon - text) : strlen(text);
    // A host that is too long is cut to fit with its terminator, not refused.
    if (n >= host_size)
        n = host_size - 1;
    if (n > 255)
        n = 255;
    memcpy(host, text, n);
    host[n] = '\0';
    if (colon) {
        // "stun:3479" gives host "stun" and port 3479. Text that is no number reads as 0, and that
        // or 70000 falls back to the default port.
        int p = atoi(colon + 1);
        *port = p > 0 && p <= 65535 ? p : STUN_DEFAULT_PORT;
    }
}

/* --- cache --- */

static void cache_drop_old(time_t now)
{
    pthread_mutex_lock(&stun_cache_mutex);
    // pp points at the link that leads to the current entry, so the head and a middle entry are
    // unlinked in the same way. It moves on only when the entry stays.
    struct stun_mapping **pp = &stun_cache;
    while (*pp) {
        // An entry exactly as old as the limit is still kept.
        if (now - (*pp)->learned > STUN_CACHE_TTL_S) {
            struct stun_mapping *old = *pp;
            *pp = old->next;
            free(old);
        } else {
            pp = &(*pp)->next;
        }
    }
    pthread_mutex_unlock(&stun_cache_mutex);
}

/* Copies the mapping of local_port; 0 when found, -1 otherwise. */
static int cache_find(int local_port, struct stun_mapping *out)
{
    int rc = -1;
    pthread_mutex_lock(&stun_cache_mutex);
    // New entries go in at the head, so of several for one port the latest is found. The caller
    // gets a copy because the entry may be freed once the mutex is released.
    for (struct stun_mapping *m = stun_cache; m; m = m->next) {
        if (m->local_port == local_port) {
            *out = *m;
            rc = 0;
            break;
        }
    }
    pthread_mutex_unlock(&stun_cache_mutex);
    return rc;
}

/* Only translated ports are worth keeping: an unchanged port needs no lookup either way. */
static void cache_add(const char *public_ip, int mapped_port, int local_port, time_t now)
{
    if (mapped_port == local_port)
        return;
    struct stun_mapping *m = (struct stun_mapping *)calloc(1, sizeof *m);
    // Out of memory only means that the next lookup sends a request again.
    if (!m)
        return;
    snprintf(m->public_ip, sizeof m->public_ip, "%s", public_ip);
    m->mapped_port = (uint16_t)mapped_port;
    m->local_port = (uint16_t)local_port;
    m->learned = now;
    pthread_mutex_lock(&stun_cache_mutex);
    // An older entry for the same port is not removed; it is hidden behind this one until its age
    // drops it.
    m->next = stun_cache;
    stun_cache = m;
    pthread_mutex_unlock(&stun_cache_mutex);
}

static void cache_clear(void)
{
    pthread_mutex_lock(&stun_cache_mutex);
    while (stun_cache) {
        struct stun_mapping *m = stun_cache;
        stun_cache = m->next;
        free(m);
    }
    pthread_mutex_unlock(&stun_cache_mutex);
}

// Forgets what was learned but keeps the server setting. It waits for a running exchange, since
// that holds stun_mutex.
void stun_reset_state(void)
{
    pthread_mutex_lock(&stun_mutex);
    cache_clear();
    last_public_ip[0] = '\0';
    memset(account_public_ip, 0, sizeof account_public_ip);
    memset(profile_mapped_port, 0, sizeof profile_mapped_port);
    pthread_mutex_unlock(&stun_mutex);
    pthread_mutex_lock(&stun_route_mutex);
    // Only the flag is cleared; the next read_routes_once fills the table again.
    stun_routes_read = 0;
    pthread_mutex_unlock(&stun_route_mutex);
}

/* --- requests --- */

static int new_transaction_id(uint8_t tid[16])
{
    if (RAND_bytes(tid, 16) == 1)
        return 0;
    return getrandom(tid, 16, 0) == 16 ? 0 : -1;
}

/* 1 when port is a local SIP port of a profile: the SIP stack owns it. */
static int is_sip_port(int port)
{
    int found = 0;
    pthread_mutex_lock(&config_mutex);
    for (struct mapped_port *m = mapped_ports_head; m; m = m->next)
        if (m->port == port)
            found = 1;
    pthread_mutex_unlock(&config_mutex);
    return found;
}

/* The port STUN uses for a local SIP port: its entry in the mapped-port list, else the port. */
static int stun_port_for(int local_port)
{
    int port = local_port;
    pthread_mutex_lock(&config_mutex);
    for (struct mapped_port *m = mapped_ports_head; m; m = m->next)
        if (m->port == local_port) {
            port = m->mapped;
            break;
        }
    pthread_mutex_unlock(&config_mutex);
    return port;
}

/* A UDP socket on the VoIP interface, bound to the signalling address and port; -1 when it
 * cannot be had (the request must not go out from another port). */
static int open_bound_socket(int local_port, const char *who)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (strcmp(who, "_get_public_ip") == 0)
            LOG_E("Can't open socket for STUN\n");
        else
            LOG_E("Can't create socket! Error (%s).\n", strerror(errno));
        return -1;
    }
    // A failure here is only logged and the socket is still used, unlike a failed bind below.
    if (voip_cfg.conn.iface[0] &&
        setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, voip_cfg.conn.iface, (socklen_t)strlen(voip_cfg.conn.iface)) < 0)
        LOG_E("%s(): couldn't bind to %s", who, voip_cfg.conn.iface);
    struct sockaddr_in local;
    memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_port = htons((uint16_t)local_port);
    // An address that does not parse as IPv4, an empty one included, means binding to all local
    // addresses.
    if (inet_pton(AF_INET, voip_cfg.signalling_address, &local.sin_addr) != 1)
        local.sin_addr.s_addr = htonl(INADDR_ANY);
    int rc;
    do {
        rc = bind(fd, (struct sockaddr *)&local, sizeof local);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        LOG_E("%s(): bind error - %s\n", who, strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

static int elapsed_ms(const struct timespec *start)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative and still adds up: from 10.9 s to 11.1 s gives 1000 -
    // 800 = 200.
    return (int)((now.tv_sec - start->tv_sec) * 1000 + (now.tv_nsec - start->tv_nsec) / 1000000);
}

/* Sends a binding request to server and waits up to wait_ms for the answer that comes from the
 * server with the request's transaction id. 1 and *answer, 0 on time-out, -1 on an error. */
static int stun_transaction(int fd, const struct sockaddr_in *server, int change_ip, int change_port, int wait_ms,
                            struct stun_message *answer, int *answer_len, const char *who)
{
    struct stun_message req;
    memset(&req, 0, sizeof req);
    req.type = STUN_BINDING_REQUEST;
    // A plain request carries no attribute at all; the change request is added only when one of
    // its flags is wanted.
    if (change_ip || change_port) {
        req.has_change_request = 1;
        req.change_ip = change_ip;
        req.change_port = change_port;
    }
    if (new_transaction_id(req.tid) != 0) {
        LOG_E("%s(): no random source for the transaction id", who);
        return -1;
    }
    // Large enough for what is built here, which is at most the header and a change request, 28
    // bytes.
    uint8_t out[64];
    int len = stun_encode(&req, out, sizeof out);
    if (len < 0 || sendto(fd, out, (size_t)len, 0, (const struct sockaddr *)server, sizeof *server) < 0) {
        LOG_E("%s(): send error - %s\n", who, strerror(errno));
        return -1;
    }

    // Static to keep 8 KB off the stack, and one per thread so that threads do not share it.
    static thread_local uint8_t buf[STUN_RECV_BUF];
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        // Worked out anew on each pass, so signals and stray datagrams cannot stretch the wait
        // beyond wait_ms.
        int left = wait_ms - elapsed_ms(&start);
        if (left <= 0)
            return 0;
        fd_set rd;
        FD_ZERO(&rd);
        FD_SET(fd, &rd);
        // Split into seconds and microseconds: 500 ms gives 0 and 500000.
        struct timeval tv = {left / 1000, (left % 1000) * 1000};
        int rc = select(fd + 1, &rd, NULL, NULL, &tv);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            LOG_E("%s(): read error - %s\n", who, strerror(errno));
            return -1;
        }
        if (rc == 0)
            return 0;
        struct sockaddr_in from;
        socklen_t from_len = sizeof from;
        ssize_t n = recvfrom(fd, buf, sizeof buf, 0, (struct sockaddr *)&from, &from_len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            LOG_E("%s(): read error - %s\n", who, strerror(errno));
            return -1;
        }
        /* Anyone can send to this port: only the server's answer to this request counts. */
        if (from.sin_addr.s_addr != server->sin_addr.s_addr || from.sin_port != server->sin_port)
            continue;
        // A datagram that does not parse is dropped and the wait goes on. *answer may be
        // overwritten by such a one, so it counts only when 1 is returned.
        if (stun_parse(buf, (size_t)n, answer) != 0) {
            char text[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
            LOG_D("Response from: %s port %d. Type (%d). Bytes (%d).\n", text, ntohs(from.sin_port), 0, (int)n);
            continue;
        }
        // A late answer to an earlier request can come from the same server to the same port; its
        // id tells it apart.
        if (memcmp(answer->tid, req.tid, 16) != 0)
            continue;
        *answer_len = (int)n;
        return 1;
    }
}

// Turns the host-order address back to network order for inet_ntop. The buffer must hold
// INET_ADDRSTRLEN bytes, or the text is not written.
static void address_text(const struct stun_address *a, char *out, size_t size)
{
    struct in_addr in;
    in.s_addr = htonl(a->addr);
    inet_ntop(AF_INET, &in, out, (socklen_t)size);
}

static void log_answer(const struct sockaddr_in *server, const struct stun_message *m, int bytes)
{
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &server->sin_addr, text, sizeof text);
    LOG_D("Response from: %s port %d. Type (%d). Bytes (%d).\n", text, ntohs(server->sin_port), m->type, bytes);
    if (m->type == STUN_BINDING_RESPONSE)
        LOG_D("\tBinding Response\n");
    else if (m->type == STUN_BINDING_ERROR_RESPONSE)
        LOG_D("\tBinding Error Response\n");
    else if (m->type == STUN_BINDING_REQUEST)
        LOG_D("\tBinding Request\n");
    // The mapped address is not in this table, because send_stun_request_single logs it itself.
    const struct {
        const struct stun_address *a;
        const char *fmt;
    } lines[] = {{&m->response, "\tResponse Address: %s port %d\n"},
                 {&m->source, "\tSource Address: %s port %d\n"},
                 {&m->changed, "\tChanged Address: %s port %d\n"},
                 {&m->reflected, "\tReflected From: %s port %d\n"}};
    for (const auto &l : lines) {
        if (!l.a->present)
            continue;
        address_text(l.a, text, sizeof text);
        LOG_D(l.fmt, text, l.a->port);
    }
}

/* Failure of a single request: the caller gets the last public address when there is one. */
static int single_fallback(char *out, size_t out_size)
{
    if (out && out_size && last_public_ip[0])
        snprintf(out, out_size, "%s", last_public_ip);
    return -1;
}

// Fills *out only on success; the result list is freed on each way out.
static int resolve_server(const char *host, int port, struct sockaddr_in *out)
{
    struct addrinfo *res = NULL;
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

// Returns the mapped port, or -1. It tries the cache first, then refuses ports of the SIP stack,
// then resolves the server and sends. stun_mutex is held throughout, name lookup included, so the
// call can block and must not be made with that mutex held.
int send_stun_request_single(const char *server, int port, int local_port, int change_ip, int change_port,
                             char *out, size_t out_size)
{
    LOG_D("%s: form port(%d) to server(%s);port(%d).\n", "send_stun_request_single", local_port,
          server ? server : "", port);
    pthread_mutex_lock(&stun_mutex);
    int result = -1;
    int fd = -1;
    // Declared before the first goto, since C++ allows no jump past an initialisation; that is
    // also why the text buffer further down has a block of its own.
    struct stun_mapping cached;
    struct sockaddr_in srv;
    struct stun_message answer;
    int answer_len = 0;
    int rc;

    // cache_find does not look at the age, so old entries have to go first.
    cache_drop_old(stun_now());
    // A hit skips the checks below, and the change flags play no part in it.
    if (cache_find(local_port, &cached) == 0) {
        LOG_D("\tMapped Address: %s port %d\n", cached.public_ip, cached.mapped_port);
        if (out && out_size)
            snprintf(out, out_size, "%s", cached.public_ip);
        snprintf(last_public_ip, sizeof last_public_ip, "%s", cached.public_ip);
        result = cached.mapped_port;
        goto done;
    }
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
    if (rc != 1) {
        LOG_D("\tResponse not received after 5sec.\n");
        result = single_fallback(out, out_size);
        goto done;
    }
    log_answer(&srv, &answer, answer_len);
    // An error response matches the request too but brings no mapped address, so it ends as a
    // failure.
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
        snprintf(last_public_ip, sizeof last_public_ip, "%s", text);
        // cache_add drops a port that was not translated, so such a port is asked for again each
        // time.
        cache_add(text, answer.mapped.port, local_port, stun_now());
        result = answer.mapped.port;
    }
done:
    // fd is still -1 on the ways out taken before the socket was opened.
    if (fd >= 0)
        close(fd);
    pthread_mutex_unlock(&stun_mutex);
    return result;
}

/* --- public address of an account --- */

static void read_routes_once(void)
{
    pthread_mutex_lock(&stun_route_mutex);
    if (!stun_routes_read) {
        init_new_route_static(stun_routes, ROUTE_LIST_SIZE, NULL);
        stun_routes_read = 1;
    }
    pthread_mutex_unlock(&stun_route_mutex);
}

// Tells whether host lies in a directly connected subnet. A scheme and a port are cut off first,
// so "sip:pbx:5070" is looked up as "pbx". A name that cannot be resolved gives 0, and the caller
// goes on as for a remote host.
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
    // One more try when a signal broke off the lookup.
    if (rc == EAI_SYSTEM && errno == EINTR)
        rc = resolve_ipv4(name, &res);
    if (rc != 0 || !res) {
        LOG_E("%s: can't resolve '%s', error code: %d\n", "__check_ip_route", name, rc);
        return 0;
    }
    uint32_t addr = ((struct sockaddr_in *)res->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(res);
    pthread_mutex_lock(&stun_route_mutex);
    const struct route_entry *r = route_lookup(stun_routes_read ? &stun_routes[0] : NULL, addr);
    // No gateway means directly reachable; a destination of 0 is the default route, which matches
    // everything and so proves nothing about the subnet.
    int connected = r && r->gw == 0 && r->dst != 0;
    // r points into the shared table, so it is evaluated before the mutex is released.
    pthread_mutex_unlock(&stun_route_mutex);
    return connected;
}

// Takes stun_mutex only for the copy. Callers use it before send_stun_request_single, which takes
// the same mutex itself.
static void server_setting(char *host, size_t size, int *port)
{
    pthread_mutex_lock(&stun_mutex);
    snprintf(host, size, "%s", server_host);
    *port = server_port;
    pthread_mutex_unlock(&stun_mutex);
}

// Picks the address to announce to host and returns out. The local address goes in first, so each
// early return leaves a usable value. A NULL host skips the subnet check, while an empty one
// settles for the local address.
char *stun_get_public_ip(int account, const char *host, int media, char *out, size_t out_size, int local_port,
                         int *out_port)
{
    if (!out || out_size == 0)
        return out;
    LOG_D("%s(port = %d)\n", "stun_get_public_ip", local_port);
    snprintf(out, out_size, "%s", media ? voip_cfg.rtp_address : voip_cfg.signalling_address);
    if (host && !host[0])
        return out;
    const struct sip_profile *profile = get_profile(account);
    // A fixed public address counts as well as STUN; when both are set, STUN wins below.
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
        char answer[256] = "";
        port = send_stun_request_single(srv, srv_port, local_port, 0, 0, answer, sizeof answer);
        // The answer may be the last known address although port is -1; without any, the local
        // address stays.
        if (answer[0])
            snprintf(out, out_size, "%s", answer);
    } else {
        snprintf(out, out_size, "%s", profile->PublicIPAddress);
    }
    // *out_port is left alone after a failed request and for a fixed address, so the caller has to
    // preset it.
    if (out_port && port > 0)
        *out_port = port;
    return out;
}

// Unlike stun_get_public_ip, this looks neither at the peer nor at a fixed address. out may
// receive the last known address even when -1 is returned.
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

/* --- periodic check --- */

static int account_local_port(int account)
{
    pthread_mutex_lock(&config_mutex);
    struct sip_iport *ip = profiles[account].iport;
    int port = ip && ip->port > 0 ? ip->port : 0;
    pthread_mutex_unlock(&config_mutex);
    return port;
}

/* Stores address and mapped port for the accounts of one port; 1 when either changed. */
static int store_public(const char *text, int mapped, const int accounts_of_port[VOIP_ACCOUNTS])
{
    int changed = 0;
    for (int a = 0; a < VOIP_ACCOUNTS; a++) {
        // The first address learned differs from the empty text, so it already counts as a change.
        if (!accounts_of_port[a] || strcmp(account_public_ip[a], text) == 0)
            continue;
        LOG_I("Public IP address changed. Restart registration of all subscribers required\n");
        snprintf(account_public_ip[a], sizeof account_public_ip[a], "%s", text);
        changed = 1;
    }
    for (int a = 0; a < VOIP_ACCOUNTS; a++) {
        if (!accounts_of_port[a])
            continue;
        // The first port learned is only stored. Going from 0 to 40000 reports nothing, going from
        // 40000 to 40012 asks for a restart.
        if (profile_mapped_port[a] != 0 && profile_mapped_port[a] != mapped) {
            LOG_I("Port settings changed. Port registration restart required(%d->%d)\n", profile_mapped_port[a],
                  mapped);
            changed = 1;
        }
        profile_mapped_port[a] = mapped;
    }
    return changed;
}

/* Checks the public address of one local SIP port: 1 changed, 0 unchanged or no answer, -1
 * when it cannot be checked. */
static int _get_public_ip(int local_port, const int accounts_of_port[VOIP_ACCOUNTS])
{
    pthread_mutex_lock(&stun_mutex);
    // The SIP stack has the SIP port open, so the check goes out from the port paired with it in
    // the list.
    int stun_port = stun_port_for(local_port);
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
        // One enabled account without STUN on this port is enough to leave the port unchecked.
        if (accounts_of_port[a] && accounts[a].enabled && !profiles[a].stun_enabled)
            goto end;
    }
    if (stun_port == local_port) {
        LOG_E("%s(): no STUN port for SIP port %d", "_get_public_ip", local_port);
        goto end;
    }
    cache_drop_old(stun_now());
    // A mapping still in the cache is compared without sending, so a change of address shows only
    // once the entry has aged out.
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
    // A time-out from here on counts as unchanged, so stun_check_all moves on to the next port;
    // errors before this point keep -1 and are tried again.
    result = 0;
    if (rc == 1 && answer.mapped.present) {
        char text[PUBLIC_TEXT_SIZE];
        address_text(&answer.mapped, text, sizeof text);
        result = store_public(text, answer.mapped.port, accounts_of_port);
        // Stored under the STUN port, the same key that the lookup above uses.
        cache_add(text, answer.mapped.port, stun_port, stun_now());
    }
end:
    LOG_I("STUN IP detection end\n");
    if (fd >= 0)
        close(fd);
    pthread_mutex_unlock(&stun_mutex);
    return result;
}

// Collects the distinct local ports of the enabled accounts, checks each one, and sends a single
// restart request for all accounts concerned.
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
        // Accounts that share a port are checked once, together.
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
            // An account without a port of its own is counted under 5060. Disabled accounts are
            // included here, which is why _get_public_ip looks at the enabled flag itself.
            of_port[a] = (port ? port : 5060) == ports[i];
        }
        // Only 0 ends the tries. After a change the port is checked once more, and the stored
        // values then normally match; an error is tried again at once.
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
    if (any) {
        // The message socket is opened on first need, as this can run before the thread has set it
        // up.
        if (stun_task.sock < 0)
            itc_task_init(&stun_task);
        itc_send_restart_all_regs(&stun_task, "sip", restart, 0);
    }
}

/* --- server and thread --- */

void stun_read_server_setting(void)
{
    pthread_mutex_lock(&stun_mutex);
    // Mappings learned from the former server go with it.
    cache_clear();
    stun_parse_server(voip_cfg.stun_server, server_host, sizeof server_host, &server_port);
    // The address still belongs to the old name, so init_public_ip has to run again before the
    // periodic check sends anything.
    server_resolved = 0;
    pthread_mutex_unlock(&stun_mutex);
}

// Returns 1 when the server name was resolved and stored, else 0. The lookup runs without
// stun_mutex, so a slow name server does not hold up requests; only the result is stored under it.
int init_public_ip(void)
{
    char host[256];
    int port;
    server_setting(host, sizeof host, &port);
    struct addrinfo *res = NULL;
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

// stun_sleep goes back to waiting unless a stop is requested, so the thread notices this after its
// current one-second sleep.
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
    // The condition variable has default attributes, so its deadline is a point in wall-clock
    // time. Being absolute, it is not pushed back by early wake-ups.
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += seconds;
    pthread_mutex_lock(&stun_run_mutex);
    while (!stun_stop_requested) {
        if (pthread_cond_timedwait(&stun_run_cond, &stun_run_mutex, &until) == ETIMEDOUT)
            break;
    }
    // Read under the mutex after the loop, so a stop that arrives just as the time runs out still
    // counts.
    int stop = stun_stop_requested;
    pthread_mutex_unlock(&stun_run_mutex);
    return stop;
}

// Waits for the ports, prepares routes and server once, then alternates between a check and a
// sleep. It returns on a stop request, or at once when there is no server to ask.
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
        if (stun_sleep(1))
            return NULL;
    }
    // Read once, so a new interval takes effect with the next start; 0 or less becomes one second.
    int interval = voip_cfg.stun_interval > 0 ? voip_cfg.stun_interval : 1;
    if (stun_task.sock < 0)
        itc_task_init(&stun_task);
    read_routes_once();
    stun_read_server_setting();
    // Without a server name or its address the thread ends here and does not try again until
    // stun_stop and stun_start have run.
    if (!server_host[0] || !init_public_ip())
        return NULL;
    for (;;) {
        stun_check_all();
        if (stun_sleep(interval))
            return NULL;
    }
}

// Does nothing when no profile uses STUN or the thread was already started. It may block until the
// network is up.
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
    // Cleared before the thread exists; a request left from the last stop would end the new one at
    // once.
    stun_stop_requested = 0;
    pthread_mutex_unlock(&stun_run_mutex);
    if (pthread_create(&stun_tid, NULL, stun_thread, NULL) != 0) {
        LOG_E("%s(): cannot start the STUN thread", "stun_start");
        return;
    }
    pthread_setname_np(stun_tid, "stun");
    stun_running = 1;
}

// Returns only after the thread has ended, so it waits for a check in progress. The caller must
// not hold a mutex that the thread needs, such as stun_mutex. The ports stay marked ready for a
// later start.
void stun_stop(void)
{
    if (!stun_running)
        return;
    stun_running = 0;
    pthread_mutex_lock(&stun_run_mutex);
    stun_stop_requested = 1;
    // Wakes the thread from stun_sleep, which would otherwise last the whole interval.
    pthread_cond_broadcast(&stun_run_cond);
    pthread_mutex_unlock(&stun_run_mutex);
    pthread_join(stun_tid, NULL);
}
