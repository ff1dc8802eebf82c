/* Process-wide state of the client: flags polled across threads, the network status, the
 * start-up and main loop of the program. */
#ifndef TR069_CLIENT_H
#define TR069_CLIENT_H

#include <stdint.h>

struct CwmpContext;

/* Written by one thread, polled by others. */
extern volatile int client_restart;        /* any thread: stop in order, exit 0 */
extern volatile int client_stopping;       /* SIGTERM/SIGINT, or the stop under way */
extern volatile int client_config_changed; /* broker thread -> main loop */
extern volatile int client_connreq_busy;   /* connection request being served */
extern int client_acs_from_dhcp;

/* The last eNetworkConnectionStatus, guarded by its own mutex. */
struct NetworkStatus {
    char iface[32];
    int32_t status; /* 1 ready */
    int32_t link;   /* 0 up */
};
/* Reads a 75 payload (from its command byte); -1 when shorter than 41 bytes. */
int network_status_parse(const uint8_t *payload, uint32_t len, NetworkStatus *out);
int network_status_ready(const NetworkStatus *ns);
void network_status_get(NetworkStatus *out);
void network_status_set(const NetworkStatus *ns);

/* The single engine context: NULL before the session engine is set up and after the stop. */
CwmpContext *cwmp_get_context(void);
/* Makes ctx the published context (start-up; tests of the data model). */
void cwmp_publish_context(CwmpContext *ctx);

/* Test-only time scale: TESSALY_TEST_TIME_DIVISOR divides the start-up delay and the session
 * retry waits (1 when unset). */
int client_time_divisor(void);
/* Sleeps seconds/divisor; returns early when the stop has begun. */
void client_sleep_scaled(int seconds);
/* select() with no descriptors, restarted after EINTR. */
void client_sleep(int sec, int msec);

/* The interface's IPv4 address as text: 0, or -1. wait: retry 100 times 3 s apart. */
int get_ip_by_interface(const char *iface, char *buf, int size, int wait);

/* Runs argv (no shell), logging "%s:%d> system: '%s'" with the words joined. Returns the exit
 * status, -1 when it could not run. */
int client_exec(const char *const argv[], const char *caller, int line);
#define CLIENT_EXEC(...)                                      \
    ({                                                        \
        const char *const argv_[] = {__VA_ARGS__, nullptr};   \
        client_exec(argv_, __func__, __LINE__);               \
    })

/* Periodic-inform timer (main thread; the broker thread calls set_periodic_inform). */
void set_periodic_inform(int enable, int interval, const char *time_text);
/* The aligned reference: latest T + k*I not after now (T exactly now counts as now - 1). */
long periodic_align(long t, long interval, long now);

int client_main(int argc, char **argv);

#endif
