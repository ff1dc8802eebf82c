/* Inter-task messaging: one abstract datagram socket per task, "/itc/" + task name. */
#ifndef VOIP_PBX_ITC_H
#define VOIP_PBX_ITC_H

#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "core/itc_msg.h"

/* A handler gets a copy of the whole 1320-byte buffer; heap copies the record carries are
 * the handler's to free. Runs on the receiving task's thread. */
typedef void (*itc_handler)(void *msg);

struct itc_task {
    itc_handler handlers[ITC_TYPE_COUNT]; /* filled before itc_task_init, fixed afterwards */
    char name[16];
    struct sockaddr_un addr;
    int sock;                             /* -1 while unbound */
    uint8_t number;
    uint32_t foreign_dropped;             /* datagrams from other processes; task's thread only */
};

#define ITC_TASK_INIT(task_name) {{}, task_name, {}, -1, 0, 0}

/* Destination of the messages about a call. */
#pragma pack(push, 1)
struct call_address {
    uint32_t call_id;
    uint8_t port;
    char task[16];
};
#pragma pack(pop)

/* Binds the task (its name must be a known task name). 0 or -1. */
int itc_task_init(struct itc_task *task);
void itc_task_close(struct itc_task *task);

/* Sends len bytes (1..1320) of record msg from task to the task named dst. Bytes sent, or -1.
 * Waits while the receiver is full; about one second for a task nobody bound. */
int itc_send_message(struct itc_task *task, const char *dst, const void *msg, size_t len);
/* Receives and dispatches one datagram. One sent by another process is dropped unread and
 * counted in foreign_dropped. Bytes received (also of a dropped datagram), 0 or -1. */
int itc_receive_message(struct itc_task *task);
/* The 10 ms pause between a sender's attempts on a full or unbound receiver. Tests replace it
 * to see the waits (NULL restores it); it is called on the sending thread. */
typedef void (*itc_pause_fn)(const struct itc_task *task);
void itc_set_send_pause(itc_pause_fn pause);
/* The port task's one-byte wake-up. Async-signal-safe. */
void itc_ports_signal(struct itc_task *ports);
const char *itc_msg_name(int type);

/* Senders: fill the record of their type and send it from task. Bytes sent or -1. */
int itc_send_call(struct itc_task *task, const struct call_address *to, int service_call,
                  int call_kind, const char *text);
int itc_send_free(struct itc_task *task, const struct call_address *to, int value);
int itc_send_queued(struct itc_task *task, const struct call_address *to);
int itc_send_answer(struct itc_task *task, const struct call_address *to);
int itc_send_set_rtp_port(struct itc_task *task, const char *dst, int line, int port);
/* crypto: ITC_CRYPTO_SIZE bytes copied to the heap, or NULL. */
int itc_send_set_crypto(struct itc_task *task, const struct call_address *to, const void *crypto);
int itc_send_digit(struct itc_task *task, const struct call_address *to, char digit);
int itc_send_flash(struct itc_task *task, const struct call_address *to);
int itc_send_hold(struct itc_task *task, const struct call_address *to);
int itc_send_clear_ex(struct itc_task *task, const struct call_address *to, int cause, int extra);
int itc_send_clear(struct itc_task *task, const struct call_address *to, int cause);
int itc_send_redirect(struct itc_task *task, const struct call_address *to, const char *number,
                      int value, const char *text);
int itc_send_restart_all_regs(struct itc_task *task, const char *dst, const uint8_t flags[8], int mode);
int itc_send_waiting(struct itc_task *task, const struct call_address *to, const int values[5]);
int itc_send_restart(struct itc_task *task, const char *dst, int shutdown, uint32_t mask, int mode);
int itc_send_restart_blf(struct itc_task *task, const char *dst, const uint8_t data[8], int value);
int itc_send_dvo_sip(struct itc_task *task, const char *dst, int port, int64_t value,
                     const char *text, int value2);
int itc_send_tone(struct itc_task *task, const char *dst, int port, int tone, int value);
/* text: len bytes copied to the heap (no terminating zero). */
int itc_send_sip_message(struct itc_task *task, const char *dst, int account, const char *user,
                         const char *host, int host_port, const char *text, size_t len);
int itc_send_ras_event(struct itc_task *task, const char *dst, int port);

/* msg_clear with cause 21 for call_id from the port task to "sip" (media reported RTCP loss). */
int send_rtcp_drop_clear(uint32_t call_id);

#endif
