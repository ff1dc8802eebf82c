/* STUN client (classic RFC 3489 binding requests): the public address and port the SIP
 * engine advertises, a short-lived cache of learned mappings, and the thread that re-checks
 * the public address of every local SIP port.
 *
 * Requests go out on a socket of their own, bound to the signalling address and the port
 * they ask about; a SIP port itself is never bound (its mapped port is used instead), and a
 * request whose bind fails is not sent. Answers count only from the server's address and
 * port and with the request's transaction id. Locks: stun_mutex (one request at a time),
 * then the cache mutex; config_mutex is taken briefly on its own for the mapped ports. */
#ifndef VOIP_STUNNERC_H
#define VOIP_STUNNERC_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "stunnerc/stun_message.h"

#define STUN_DEFAULT_PORT 3478
#define STUN_CACHE_TTL_S 15

/* Server setting text: host, optionally ":" and port (missing, 0 or less: 3478). */
void stun_parse_server(const char *text, char *host, size_t host_size, int *port);

/* Starts the STUN thread when a profile uses STUN (waits for the network first). Main thread. */
void stun_start(void);
/* Stops and joins the thread. */
void stun_stop(void);
/* Called once the port table is ready: the thread waits for it before its first check. */
void stun_mark_ports_ready(void);

/* The address to advertise toward host for account's SIP (media 0) or RTP (media 1) traffic:
 * the local address, the configured public address or the STUN result. *out_port gets the
 * mapped port when one was learned. Returns out. SIP engine threads. */
char *stun_get_public_ip(int account, const char *host, int media, char *out, size_t out_size,
                         int local_port, int *out_port);
/* The public port the server saw for local_port (out gets the public address), or -1. */
int stun_get_mapped_port(int local_port, char *out, size_t out_size, int account);
/* One binding request from local_port; the mapped port or -1 (out then holds the last known
 * public address, when there is one). */
int send_stun_request_single(const char *server, int server_port, int local_port, int change_ip,
                             int change_port, char *out, size_t out_size);
/* 1 when host lies in a directly connected subnet of the STUN route list, else 0. */
int __check_ip_route(const char *host);
/* Resolves the server setting; 1 when it resolved, else 0. */
int init_public_ip(void);
/* Takes the server text and port from the configuration; resets the cache. */
void stun_read_server_setting(void);
/* One pass of the periodic check over every local SIP port. STUN thread (tests call it too). */
void stun_check_all(void);

/* Tests: the clock of the cache (NULL restores the monotonic clock) and a reset of the
 * learned state (cache, public addresses, mapped ports, route list). */
void stun_set_clock_hook(time_t (*clock_fn)(void));
void stun_reset_state(void);

#endif
