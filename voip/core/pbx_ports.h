/* Port task "pbx" on the main thread: its pass, the port start-up and the account accessors. */
#ifndef VOIP_PBX_PORTS_H
#define VOIP_PBX_PORTS_H

#include <stdint.h>
#include <time.h>

#include "core/pbx_itc.h"

/* The port task; bound by pbx_init, read only by the main thread. */
extern struct itc_task pbx_task;

struct pbx_line {
    int profile; /* always 0: lines carry no state */
};

/* Binds the port task (first full configuration load). */
void pbx_init(void);
/* Starts the protocol modules once the network is up: the SIP engine. 0, or -1 when it
 * refused (logged once here; the program goes on without calls). */
int init_protocols(void);
/* full: the STUN client is stopped and started again for the new settings. Main thread. */
void pbx_restart(int full);
/* Handler of msg_set_rtp_port on the "sip" task: the line's next RTP port, rounded up to even. */
void on_set_rtp_port(void *msg);
/* The user agent bound to local SIP port (0 = 5060), or NULL; lock: take config_mutex. */
void *get_nua_by_port(int port, int lock);
/* One pass: stop flag, clock check, network-change restart, up to 20 ms on the pbx socket. */
void pbx_select_pass(void);
/* Moves non-zero registered-since times by cur - prev when the wall clock jumped. */
void check_timeshift(time_t prev, time_t cur);

int get_network_changed(void);
void set_network_changed(int value);

/* Line record for 0..23 (kind = index / 8 when asked for), NULL otherwise. */
struct pbx_line *pbx_get_line(int index, int *kind);

/* Splits "user@host:port" in place; a text without '@' is all user (host and port untouched).
 * A missing or zero port is 5061 for a TLS profile, else 5060. */
void split_user_host_port(int profile, char *text, char **user, char **host, int *port);

/* A service call placed on the program's behalf: Calls row, msg_call to "sip". 0 or -1. */
int create_outgoing_call(int account, const char *user, int flag);

int get_account_profile(int account);
const char *get_account_number(int account);
const char *get_account_name(int account);
const char *get_account_auth_username(int account);
const char *get_account_auth_password(int account);
int get_account_user_agent_port(int account);
void set_account_user_agent_port(int account, int port);
void set_account_registration_enabled(int account, int value);

#endif
