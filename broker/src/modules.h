/* Module slots, listening sockets, relay threads, routing and groups of the broker. */
#ifndef LARKSPUR_MODULES_H
#define LARKSPUR_MODULES_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include "broker_msg.h"
#include "mqueue.h"

struct out_frame;

/* One per module id 0-15; slot 0 is the broker itself (no socket, no relay thread). */
typedef struct module_slot {
    pthread_t thread;
    pthread_t writer;      /* writes what the client's socket did not take at once */
    mqueue inbox;          /* only slot 0's is used: frames addressed to the broker */
    pthread_mutex_t lock;  /* guards client_fd, connected and the outgoing queue; a write to
                            * the client is made under it, or by the writer alone while
                            * writing is set, so frames stay whole */
    pthread_cond_t out_ready; /* a frame was queued */
    pthread_cond_t out_idle;  /* the writer has let go of the client */
    struct out_frame *out_head; /* frames waiting for the client, oldest first */
    struct out_frame *out_tail;
    size_t out_bytes;
    int writing;           /* the writer is writing to client_fd outside the lock */
    int listen_fd;
    int client_fd;         /* -1 while no client; changed only by the slot's relay thread */
    int connected;
    const char *path;      /* device path, NULL for slot 0 */
    uint8_t id;
    const char *name;
    uint8_t *buf;          /* relay thread's receive buffer, reused between frames */
    size_t buf_cap;
    size_t buf_off;        /* first byte not yet handled */
    size_t buf_fill;       /* bytes held; frames that arrived together are read at once */
} module_slot;

/* Name text of a module id, "invalid" above 15. */
const char *module_name(unsigned id);

/* Creates the ten groups, each empty. Main thread, before any relay thread. */
void groups_init(void);

/* Fills the slot table. Main thread, before any relay thread. Returns 0 or -1. */
int modules_init(void);

/* Opens the slot's listening socket (retrying for about two minutes) and starts its relay
 * thread. Returns 0, or -1 when the slot is left without socket. */
int module_start(uint8_t id);

/* Serves the broker's inbox (group requests) on the calling thread; never returns. */
void init_loop(void);

/* Order in which the broker starts the slots. */
extern const uint8_t module_start_order[15];

#endif
