/* One STUN binding request: the port it may use, its bound socket, the exchange and its log. */
#include "stunnerc/stunnerc_internal.h"

#include <arpa/inet.h>
#include <errno.h>
#include <string.h>
#include <sys/random.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/rand.h>

#include "core/mapped_ports.h"
#include "core/voip_log.h"

#define LOG_SRC "stunnerc"

#define STUN_RECV_BUF 8192

static int new_transaction_id(uint8_t tid[16])
{
    if (RAND_bytes(tid, 16) == 1)
        return 0;
    return getrandom(tid, 16, 0) == 16 ? 0 : -1;
}

/* 1 when port is a local SIP port of a profile: the SIP stack owns it. */
int is_sip_port(int port)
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
int stun_port_for(int local_port)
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
int open_bound_socket(int local_port, const char *who)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (strcmp(who, "_get_public_ip") == 0)
            LOG_E("Can't open socket for STUN\n");
        else
            LOG_E("Can't create socket! Error (%s).\n", strerror(errno));
        return -1;
    }
    if (voip_cfg.conn.iface[0] &&
        setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, voip_cfg.conn.iface, (socklen_t)strlen(voip_cfg.conn.iface)) < 0)
        LOG_E("%s(): couldn't bind to %s", who, voip_cfg.conn.iface);
    struct sockaddr_in local;
    memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_port = htons((uint16_t)local_port);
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
    return (int)((now.tv_sec - start->tv_sec) * 1000 + (now.tv_nsec - start->tv_nsec) / 1000000);
}

/* Sends a binding request to server and waits up to wait_ms for the answer that comes from the
 * server with the request's transaction id. 1 and *answer, 0 on time-out, -1 on an error. */
int stun_transaction(int fd, const struct sockaddr_in *server, int change_ip, int change_port, int wait_ms,
                            struct stun_message *answer, int *answer_len, const char *who)
{
    struct stun_message req;
    memset(&req, 0, sizeof req);
    req.type = STUN_BINDING_REQUEST;
    if (change_ip || change_port) {
        req.has_change_request = 1;
        req.change_ip = change_ip;
        req.change_port = change_port;
    }
    if (new_transaction_id(req.tid) != 0) {
        LOG_E("%s(): no random source for the transaction id", who);
        return -1;
    }
    uint8_t out[64];
    int len = stun_encode(&req, out, sizeof out);
    if (len < 0 || sendto(fd, out, (size_t)len, 0, (const struct sockaddr *)server, sizeof *server) < 0) {
        LOG_E("%s(): send error - %s\n", who, strerror(errno));
        return -1;
    }

    static thread_local uint8_t buf[STUN_RECV_BUF];
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int left = wait_ms - elapsed_ms(&start);
        if (left <= 0)
            return 0;
        fd_set rd;
        FD_ZERO(&rd);
        FD_SET(fd, &rd);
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
        if (stun_parse(buf, (size_t)n, answer) != 0) {
            char text[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
            LOG_D("Response from: %s port %d. Type (%d). Bytes (%d).\n", text, ntohs(from.sin_port), 0, (int)n);
            continue;
        }
        if (memcmp(answer->tid, req.tid, 16) != 0)
            continue;
        *answer_len = (int)n;
        return 1;
    }
}

void address_text(const struct stun_address *a, char *out, size_t size)
{
    struct in_addr in;
    in.s_addr = htonl(a->addr);
    inet_ntop(AF_INET, &in, out, (socklen_t)size);
}

void log_answer(const struct sockaddr_in *server, const struct stun_message *m, int bytes)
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
