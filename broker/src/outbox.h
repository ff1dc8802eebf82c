/* Writing to a module's client: each slot's frames wait in the slot's own queue when the socket
 * does not take them at once, and the slot's writer thread hands them on as it takes them. A
 * sender never waits on a receiver, so one module that stops reading delays nobody else. */
#ifndef LARKSPUR_OUTBOX_H
#define LARKSPUR_OUTBOX_H

#include <stddef.h>
#include <sys/types.h>

#include "broker_msg.h"

struct module_slot;

/* Reads the cut-off setting. Main thread, before any writer thread. */
void outbox_init(void);

/* Sends n bytes of frame m to the slot's client, or queues what the socket does not take now.
 * Caller holds the slot lock and the slot has a client. Returns n once written or queued,
 * -1 when the connection failed. */
ssize_t outbox_send(module_slot *s, const broker_msg *m, size_t n);

/* Lets go of the slot's client: frames still queued for it are dropped, and a write in
 * progress is stopped before the descriptor is closed. Caller holds the slot lock and has
 * taken client_fd off the slot. */
void outbox_close(module_slot *s, int fd);

/* Body of a slot's writer thread. */
void *outbox_writer(void *slot);

#endif
