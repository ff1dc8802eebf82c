/* The STUN run that publishes the mapped address, and the thread that keeps the NAT binding of
 * the particular socket alive and receives UDP connection requests on it (see stun.h). */
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "client/client.h"
#include "client/config_store.h"
#include "cwmp/cwmp.h"
#include "cwmp/incoming.h"
#include "client/ipc.h"
#include "client/settings.h"
#include "stun/stun.h"
#include "client/trace.h"
#include "model/virtual_cfg.h"

int cwmp_open_stun_port(CwmpContext *ctx, int port)
{
    int fd = stun_open_port(port, 0, true, ctx->interface);
    if (port == STUN_PARTICULAR_PORT) {
        if (fd < 0) {
            ERROR("Error while opening UDP port\n");
            return -1;
        }
        ctx->stun_particular_fd = fd;
    } else {
        if (fd < 0) {
            ERROR("Error while opening test UDP port\n");
            return -1;
        }
        ctx->stun_test_fd = fd;
    }
    return 0;
}

/* NATDetected and UDPConnectionRequestAddress into the configuration (one eSet) and the model. */
static void publish(CwmpContext *ctx, bool is_nat, const char *address, bool starting)
{
    config_object *req = create_config_object(0);
    int status = -1;
    if (req) {
        const tr069_key_place *nat = tr069_key(KEY_NAT_DETECTED), *udp = tr069_key(KEY_UDP_CONNREQ_ADDRESS);
        if (req->begin(req, 1, eSet) == 0 && req->add(req, nat->node, nat->param, is_nat ? "1" : "0") == 0 &&
            req->add(req, udp->node, udp->param, address) == 0)
            status = PutConfigSet(req);
        free_config_object(req);
    }
    /* The session lock before the configuration mutex; the value changes' session runs once
     * both are released (or, before the first session, travels with it). */
    cwmp_session_lock(ctx);
    pthread_mutex_lock(&config_mutex);
    cwmp_defer_sessions(1);
    virtual_cfg_SetManagementServerParam("NATDetected", is_nat ? "1" : "0");
    virtual_cfg_SetManagementServerParam("UDPConnectionRequestAddress", address);
    cwmp_defer_sessions(0);
    pthread_mutex_unlock(&config_mutex);
    cwmp_session_unlock(ctx);
    if (starting)
        cwmp_drop_deferred();
    else
        cwmp_run_deferred(ctx);
    INFO("%s: status = %d \n", "run_stun", status);
}

int run_stun(CwmpContext *ctx, int port, bool starting)
{
    StunAddress server;
    if (!stunParseServerName(ctx->stun_server.c_str(), ctx->stun_port, &server)) {
        ERROR("Is not a valid STUN Server Address\n");
        return -1;
    }
    INFO("STUN Server Address is a valid\n");
    ctx->stun_server_addr = server.addr;
    ctx->stun_server_port = server.port;
    bool particular = port == STUN_PARTICULAR_PORT;
    int fd = particular ? ctx->stun_particular_fd : ctx->stun_test_fd;
    const char *which = particular ? "it's particular socket" : "it's test socket";
    StunAddress mapped;
    bool preserve_port, hairpin, is_nat;
    stunNatType(&server, true, &preserve_port, &hairpin, fd, port, &mapped, &is_nat, ctx->interface);
    INFO(is_nat ? "%s: is NAT; %s\n" : "%s: is not NAT; %s\n", "run_stun", which);
    char address[32];
    snprintf(address, sizeof address, "%u.%u.%u.%u:%u", mapped.addr >> 24, mapped.addr >> 16 & 255,
             mapped.addr >> 8 & 255, mapped.addr & 255, (unsigned)mapped.port);
    INFO("%s: udpURL = %s\n", "run_stun", address);
    if (mapped.addr == ctx->stun_mapped_addr && mapped.port == ctx->stun_mapped_port)
        return 0;
    INFO("%s: it's new addr; save stun params...\n", "run_stun");
    ctx->stun_mapped_addr = mapped.addr;
    ctx->stun_mapped_port = mapped.port;
    /* No answer after an earlier one: the address is unknown, not 0.0.0.0:0. */
    publish(ctx, is_nat, mapped.addr ? address : "", starting);
    return 0;
}

namespace {

/* Waits up to ms for input on the two sockets, in short slices so that the stop is seen:
 * 1 input (*on_particular tells where), 0 time-out, -1 poll error, -2 stopping. */
int wait_input(CwmpContext *ctx, long ms, bool *on_particular)
{
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (ctx->stun_stop || client_stopping)
            return -2;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long left = ms - ((now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L);
        if (left <= 0)
            return 0;
        struct pollfd p[2] = {{ctx->stun_particular_fd, POLLIN, 0}, {ctx->stun_test_fd, POLLIN, 0}};
        int r = poll(p, 2, (int)(left < 200 ? left : 200));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            ERROR("poll() ERROR: %s\n", strerror(errno));
            return -1;
        }
        if (r > 0) {
            *on_particular = p[0].revents != 0;
            return 1;
        }
    }
}

/* Reads and drops what waits on the test socket (a late or stray answer). */
void drain_test_socket(CwmpContext *ctx)
{
    uint8_t buf[STUN_MAX_MESSAGE];
    while (recv(ctx->stun_test_fd, buf, sizeof buf, MSG_DONTWAIT) >= 0) {
    }
}

/* How long the binding test waits for the answer: 600 ms. A test run on a loaded machine may
 * lengthen it (TESSALY_TEST_STUN_ANSWER_MS): there a late answer would read as an expired
 * binding and start a STUN run that takes the particular socket's datagrams. */
long binding_answer_ms(void)
{
    static long ms = -1;
    if (ms < 0) {
        const char *v = getenv("TESSALY_TEST_STUN_ANSWER_MS");
        long t = v ? atol(v) : 0;
        ms = t > 0 ? t : 600;
    }
    return ms;
}

/* Asks the server to answer toward the particular socket's public address from the test
 * socket: 1 the binding is alive, 0 expired, -1 error. */
int binding_test(CwmpContext *ctx)
{
    INFO("Sending test bind request\n");
    uint8_t id[16], buf[64];
    stun_new_id(id, 0);
    StunAddress mapped = {ctx->stun_mapped_port, ctx->stun_mapped_addr};
    StunAddress server = {ctx->stun_server_port, ctx->stun_server_addr};
    size_t len = stun_build_request(buf, sizeof buf, id, -1, &mapped);
    DEBUG("About to send test lifetime msg of len %d to \n", (int)len);
    stun_send(ctx->stun_test_fd, buf, len, &server);
    bool on_particular = false;
    int r = wait_input(ctx, binding_answer_ms(), &on_particular);
    if (r < 0)
        return r == -2 ? -2 : -1;
    if (r == 0)
        return 0;
    if (on_particular) {
        /* The answer came through the binding; read as a connection request, it is dropped. */
        cwmp_udp_connection_request(ctx, ctx->stun_particular_fd);
        drain_test_socket(ctx);
        return 1;
    }
    drain_test_socket(ctx);
    return 0;
}

void *stun_thread_main(void *arg)
{
    CwmpContext *ctx = (CwmpContext *)arg;
    INFO("Connection Request Thread created\n");
    INFO("Wait accept\n");
    int minimum = ctx->stun_min_kap, maximum = ctx->stun_max_kap;
    int left = minimum, right = maximum;
    ctx->stun_interval = left + (right - left) / 2;
    for (;;) {
        INFO("min_kap = %d secs, max_kap = %d secs, stun_interval = %d secs\n", minimum, maximum, ctx->stun_interval);
        bool on_particular = false;
        int r = wait_input(ctx, ctx->stun_interval * 1000L, &on_particular);
        if (r < 0)
            break;
        if (r > 0) {
            if (!on_particular) {
                drain_test_socket(ctx);
                continue;
            }
            client_sleep_scaled(10);
            if (ctx->stun_stop || client_stopping)
                break;
            cwmp_udp_connection_request(ctx, ctx->stun_particular_fd);
            continue;
        }
        int alive = binding_test(ctx);
        if (alive < 0)
            break;
        if (alive == 0) {
            INFO("NAT binding expired -  run stun from particular socket\n");
            right = ctx->stun_interval;
            ctx->stun_interval = change_stun_interval(minimum, maximum, left, right, ctx->stun_interval);
            run_stun(ctx, STUN_PARTICULAR_PORT);
        } else {
            INFO("NAT binding not expired\n");
            left = ctx->stun_interval;
            ctx->stun_interval = change_stun_interval(minimum, maximum, left, right, ctx->stun_interval);
        }
    }
    return nullptr;
}

void close_sockets(CwmpContext *ctx)
{
    if (ctx->stun_particular_fd >= 0)
        close(ctx->stun_particular_fd);
    if (ctx->stun_test_fd >= 0)
        close(ctx->stun_test_fd);
    ctx->stun_particular_fd = ctx->stun_test_fd = -1;
}

}  // namespace

int cwmp_start_stun(CwmpContext *ctx)
{
    if (run_stun(ctx, STUN_PARTICULAR_PORT, true) != 0) {
        close_sockets(ctx);
        return -1;
    }
    ctx->stun_stop = 0;
    int rc = pthread_create(&ctx->stun_thread, nullptr, stun_thread_main, ctx);
    INFO("stun listen thread has started; res = %d\n", rc);
    if (rc != 0) {
        close_sockets(ctx);
        return -1;
    }
    ctx->stun_running = true;
    return 0;
}

bool cwmp_stop_stun(CwmpContext *ctx)
{
    if (ctx->stun_running) {
        ctx->stun_stop = 1;
        /* A session of a UDP connection request may hold the thread: the stop does not wait
         * for it beyond a few seconds (the process ends next). */
        struct timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += 8;
        if (pthread_timedjoin_np(ctx->stun_thread, nullptr, &until) != 0) {
            ERROR("STUN thread still busy at the stop\n");
            return false;
        }
        ctx->stun_running = false;
    }
    close_sockets(ctx);
    return true;
}
