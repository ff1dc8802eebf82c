// Ring queue: the broker's inbox between the relay threads and the main thread.
#include "mqueue.h"

#include <assert.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "block_pool.h"

namespace {

void *take_locked(mqueue *q)
{
    void *e = q->entries[q->rd];
    if (!e)
        return nullptr;
    q->entries[q->rd] = nullptr;
    q->rd = (q->rd + 1) % q->capacity;
    return e;
}

void *take(mqueue *q)
{
    pthread_mutex_lock(&q->lock);
    void *e = take_locked(q);
    pthread_mutex_unlock(&q->lock);
    return e;
}

}  // namespace

int mqueue_init(mqueue *q, unsigned capacity)
{
    assert(q && "queue");
    memset(q, 0, sizeof *q);
    if (capacity == 0)
        return -1;
    q->entries = static_cast<void **>(calloc(capacity, sizeof(void *)));
    if (!q->entries)
        return -1;
    q->capacity = capacity;
    sem_init(&q->sem, 0, 0);
    pthread_mutex_init(&q->lock, nullptr);
    return 0;
}

int mqueue_push(mqueue *q, void *entry)
{
    pthread_mutex_lock(&q->lock);
    /* Full: the oldest entry makes room and its count on the semaphore passes to the new
     * one, so entries and count stay equal and the read position stays on the oldest. */
    void *dropped = q->entries[q->wr] ? take_locked(q) : nullptr;
    q->entries[q->wr] = entry;
    q->wr = (q->wr + 1) % q->capacity;
    pthread_mutex_unlock(&q->lock);
    if (dropped)
        block_free(dropped);
    else
        sem_post(&q->sem);
    return dropped != nullptr;
}

void *mqueue_pop_wait(mqueue *q, int seconds)
{
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += seconds;
    int rc;
    while ((rc = sem_timedwait(&q->sem, &until)) < 0 && errno == EINTR) {
    }
    if (rc < 0)
        return nullptr;
    return take(q);
}

void *mqueue_pop(mqueue *q)
{
    return mqueue_pop_wait(q, 1);
}

void *mqueue_trypop(mqueue *q)
{
    if (sem_trywait(&q->sem) < 0)
        return nullptr;
    return take(q);
}

void mqueue_flush(mqueue *q)
{
    pthread_mutex_lock(&q->lock);
    void *e;
    while ((e = take_locked(q)) != nullptr) {
        sem_trywait(&q->sem);
        block_free(e);
    }
    pthread_mutex_unlock(&q->lock);
}

void mqueue_destroy(mqueue *q, bool keep_array)
{
    if (!q || !q->entries)
        return;
    mqueue_flush(q);
    if (!keep_array) {
        free(q->entries);
        q->entries = nullptr;
    }
    sem_destroy(&q->sem);
    pthread_mutex_destroy(&q->lock);
}
