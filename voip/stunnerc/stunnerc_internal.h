/* Internals shared by the STUN client's files. Lock order: stun_mutex, then the cache mutex;
 * config_mutex is taken on its own. */
#ifndef VOIP_STUNNERC_INTERNAL_H
#define VOIP_STUNNERC_INTERNAL_H

#include <netinet/in.h>
#include <pthread.h>
#include <time.h>

#include "init_config/init_config.h"
#include "stunnerc/stunnerc.h"

#define PUBLIC_TEXT_SIZE 50

/* --- learned state (stunnerc.cpp) --- */

/* One request at a time; also guards last_public_ip, stun_account_public_ip,
 * stun_profile_mapped_port and the server setting. */
extern pthread_mutex_t stun_mutex;
extern char stun_account_public_ip[VOIP_ACCOUNTS][PUBLIC_TEXT_SIZE];
extern int stun_profile_mapped_port[VOIP_ACCOUNTS];

/* Reads the route list of the connected-subnet check once. */
void read_routes_once(void);

/* --- mapping cache (stun_cache.cpp) --- */

/* One learned mapping; a list, newest first. */
struct stun_mapping {
    char public_ip[32];
    uint16_t mapped_port;
    uint16_t local_port;
    time_t learned;
    struct stun_mapping *next;
};

/* Seconds of the cache clock (the monotonic clock unless a test set a hook). */
time_t stun_now(void);
/* Drops mappings older than STUN_CACHE_TTL_S. */
void cache_drop_old(time_t now);
/* Copies the mapping of local_port; 0 when found, -1 otherwise. */
int cache_find(int local_port, struct stun_mapping *out);
/* Keeps a translated mapping (an unchanged port is not kept). */
void cache_add(const char *public_ip, int mapped_port, int local_port, time_t now);
void cache_clear(void);

/* --- one binding request (stun_request.cpp) --- */

/* 1 when port is a local SIP port of a profile: the SIP stack owns it. */
int is_sip_port(int port);
/* The port STUN uses for a local SIP port: its entry in the mapped-port list, else the port. */
int stun_port_for(int local_port);
/* A UDP socket on the VoIP interface, bound to the signalling address and local_port; -1
 * when it cannot be had. who names the caller in the log. */
int open_bound_socket(int local_port, const char *who);
/* Sends a binding request to server and waits up to wait_ms for the answer that comes from the
 * server with the request's transaction id. 1 and *answer, 0 on time-out, -1 on an error. */
int stun_transaction(int fd, const struct sockaddr_in *server, int change_ip, int change_port, int wait_ms,
                     struct stun_message *answer, int *answer_len, const char *who);
void address_text(const struct stun_address *a, char *out, size_t size);
/* Logs an answer's type and addresses (debug level). */
void log_answer(const struct sockaddr_in *server, const struct stun_message *m, int bytes);

/* --- server setting and periodic check (stun_thread.cpp) --- */

/* Copies the server host and port under stun_mutex. */
void server_setting(char *host, size_t size, int *port);

#endif
