/* Bounded ring queue of pool blocks with a counting semaphore: many producers, one consumer. */
#ifndef LARKSPUR_MQUEUE_H
#define LARKSPUR_MQUEUE_H

#include <pthread.h>
#include <semaphore.h>
#include <stdbool.h>

typedef struct mqueue {
    void **entries;     /* capacity slots, NULL when empty; each entry is a pool block */
    unsigned rd, wr;    /* next to take, next to fill */
    unsigned capacity;
    sem_t sem;          /* counts the entries held */
    pthread_mutex_t lock; /* guards entries, rd, wr */
} mqueue;

/* Sets up an empty queue of capacity entries. Returns 0, or -1 when the entry array
 * cannot be had. */
int mqueue_init(mqueue *q, unsigned capacity);

/* Adds a pool block at the end. On a full queue the oldest entry is released to the pool
 * to make room. Returns 1 when an entry was dropped, else 0. */
int mqueue_push(mqueue *q, void *entry);

/* Takes the oldest entry, waiting up to seconds for one; NULL when none came. */
void *mqueue_pop_wait(mqueue *q, int seconds);
void *mqueue_pop(mqueue *q); /* mqueue_pop_wait with 1 second */
void *mqueue_trypop(mqueue *q);

/* Releases every queued entry to the pool. */
void mqueue_flush(mqueue *q);

/* Flushes, then frees the entry array unless keep_array is set. */
void mqueue_destroy(mqueue *q, bool keep_array);

#endif
