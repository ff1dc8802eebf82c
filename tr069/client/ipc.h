/* The broker thread and the configuration request queue: every thread gets or sets
 * configuration through here once the client runs. */
#ifndef TR069_IPC_H
#define TR069_IPC_H

#include <stdint.h>

#include "phone/config_object.h"

/* Fills obj with the answer to an eGet of node. Blocks the caller (not the broker thread, and
 * not while holding config_mutex): the broker thread gives up after about 10 s, the caller
 * after 60 s with the time-out line. obj on success, NULL otherwise. */
config_object *PutConfigGet(const char *node, config_object *obj);
/* Sends a prepared eSet and waits for eOk: 0, or -1 on eError, time-out or a NULL object. */
int PutConfigSet(config_object *req);

/* Starts / stops (joins) the broker thread. */
int ipc_thread_start(void);
void ipc_thread_stop(void);

/* One received frame (whole, header first). Broker thread; exposed for tests. */
void process_ipc_message(const uint8_t *frame);

/* Broker-thread limits in milliseconds; tests shorten them. */
extern int ipc_answer_wait_ms;  /* broker thread's wait for an answer (10 s) */
extern int ipc_caller_wait_ms;  /* caller's wait (60 s) */

#endif
