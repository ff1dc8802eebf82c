/* Short-lived cache of learned STUN mappings and its clock. */
#include "stunnerc/stunnerc_internal.h"

#include <stdio.h>
#include <stdlib.h>

/* Guards stun_cache. Taken inside stun_mutex. */
static pthread_mutex_t stun_cache_mutex = PTHREAD_MUTEX_INITIALIZER;
static struct stun_mapping *stun_cache;

// When null, stun_now reads the system clock; when set, its result is returned unchanged.
static time_t (*clock_hook)(void);

time_t stun_now(void)
{
    if (clock_hook)
        return clock_hook();
    struct timespec ts;
    // The monotonic clock ignores wall-clock changes, so setting the date neither expires entries
    // early nor keeps them longer. Its values only make sense compared with each other.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec;
}

void stun_set_clock_hook(time_t (*clock_fn)(void))
{
    clock_hook = clock_fn;
}

void cache_drop_old(time_t now)
{
    pthread_mutex_lock(&stun_cache_mutex);
    // pp addresses the link that leads to the current entry, so the head and later entries are
    // unlinked alike.
    struct stun_mapping **pp = &stun_cache;
    while (*pp) {
        // An entry whose age equals the TTL stays; it goes one second later.
        if (now - (*pp)->learned > STUN_CACHE_TTL_S) {
            struct stun_mapping *old = *pp;
            *pp = old->next;
            free(old);
        } else {
            pp = &(*pp)->next;
        }
    }
    pthread_mutex_unlock(&stun_cache_mutex);
}

/* Copies the mapping of local_port; 0 when found, -1 otherwise. */
int cache_find(int local_port, struct stun_mapping *out)
{
    int rc = -1;
    pthread_mutex_lock(&stun_cache_mutex);
    // cache_add inserts at the head, so when a port occurs twice the newest mapping wins. Age
    // isn't checked here: expired entries match until cache_drop_old removes them.
    for (struct stun_mapping *m = stun_cache; m; m = m->next) {
        if (m->local_port == local_port) {
            *out = *m;
            rc = 0;
            break;
        }
    }
    pthread_mutex_unlock(&stun_cache_mutex);
    return rc;
}

/* Only translated ports are worth keeping: an unchanged port needs no lookup either way. */
void cache_add(const char *public_ip, int mapped_port, int local_port, time_t now)
{
    if (mapped_port == local_port)
        return;
    // The entry is filled in before the lock is taken. If allocation fails, the mapping is simply
    // not cached.
    struct stun_mapping *m = (struct stun_mapping *)calloc(1, sizeof *m);
    if (!m)
        return;
    snprintf(m->public_ip, sizeof m->public_ip, "%s", public_ip);
    m->mapped_port = (uint16_t)mapped_port;
    m->local_port = (uint16_t)local_port;
    m->learned = now;
    pthread_mutex_lock(&stun_cache_mutex);
    m->next = stun_cache;
    stun_cache = m;
    pthread_mutex_unlock(&stun_cache_mutex);
}

void cache_clear(void)
{
    pthread_mutex_lock(&stun_cache_mutex);
    while (stun_cache) {
        struct stun_mapping *m = stun_cache;
        stun_cache = m->next;
        free(m);
    }
    pthread_mutex_unlock(&stun_cache_mutex);
}
