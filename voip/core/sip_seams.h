/* Seams between the program's core and the SIP engine (voip/sip/): the state both sides
 * share and the engine's entry points that the core calls. */
#ifndef VOIP_SIP_SEAMS_H
#define VOIP_SIP_SEAMS_H

#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>

/* The global SIP mutex. Lock order: sip_mutex, then config_mutex. */
extern pthread_mutex_t sip_mutex;

/* Local SIP port record of a profile; the engine binds its user agent to it. */
struct sip_iport {
    int port;
    int shutdown_requested;
    int shutdown_done;
    void *nua; /* the engine's user agent, or NULL */
};

/* One BLF key entry: 0..9 phone keys F5..F14, 10..405 console keys. */
#define BLF_ENTRY_COUNT 406
struct blf_entry {
    int is_blf;
    int account;      /* 0-based, -1 when none */
    char number[128];
    int changed;
};
/* Guarded by config_mutex. */
extern struct blf_entry blf_entries[BLF_ENTRY_COUNT];

/* The engine's subscription of a BLF entry, with the entry's BLF row; version -1 (or no
 * record) means none. Guarded by config_mutex. */
struct sip_call;
struct blf_subscription {
    struct sip_call *call;
    int row_id;
    int version;
};
extern struct blf_subscription blf_subscriptions[BLF_ENTRY_COUNT];

/* Enables the SIP client (binds "sip", starts its threads): 0 or -1. */
int pbx_sip_init(void);
/* 1 while the "sip" task may dispatch messages. */
int sip_is_ready(void);
/* 1 while the stack's root loop runs. */
int sip_is_running(void);
/* 1 once pbx_sip_init succeeded: only then can a shutdown wait for the stack. */
int sip_is_enabled(void);
/* Mark set before a full restart is asked for; the engine clears it when the stack is up. */
int sip_restart_in_progress(void);
void sip_set_restart_in_progress(int value);

/* Dials the off codes of every remote-mode service of every enabled account; mark 0 (full
 * re-initialisation) also marks them to be switched on again once the account registers,
 * mark 1 (shutdown) does not. Runs on the caller's thread. */
void switch_off_remote_services(int mark);
/* Runs the server-side service actions of the accounts in line_flags (bit n = account n);
 * rewrites the VAS line flags. */
void initVASRemoteForLines(uint8_t line_flags);
/* Call control of the key handler. Caller holds sip_mutex. 0, or -1 when the call is unknown
 * or no SIP engine runs. host NULL: none. */
int forward_call(uint32_t call_id, const char *number);
int transfer_call_to_number(uint32_t call_id, const char *user, const char *host, int port);
int transfer_call_to_call(uint32_t call_id, uint32_t target_call_id);
/* Next RTP port of a line (0..7): the cursor of the stack context. "sip" task only. */
void sip_set_next_rtp_port(int line, int port);
int sip_get_next_rtp_port(int line);

/* Applies changed SIP timers (ms) of a profile to its running user agent at once. */
void sip_apply_timers(int profile, int t1, int t2, int tb);

/* SIP stack log level and output: level >= 1 sends its lines to sofia_log_redirect, 0 back to
 * the library's own output. */
void sip_log_apply_level(int level);
/* Log callback handed to the stack: its lines go to the trace output, facility "sip", with
 * their secrets masked. */
void sofia_log_redirect(void *stream, const char *fmt, va_list ap);
/* Masks in place the credentials of Authorization headers and the keys of a=crypto lines. */
void sip_trace_mask(char *text);

#endif
