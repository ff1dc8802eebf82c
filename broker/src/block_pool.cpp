// Block pool: fixed arena cut into power-of-two blocks, recycled through per-class free lists.
#include "block_pool.h"

#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

// Hands out blocks of 16 bytes times a power of two, each behind a 16-byte header that records its
// capacity and whether it is live. An allocation tries its class's free list, then fresh arena
// bytes, then the heap if the flags allow it; block_free reads the header to send the block back
// the right way. The state sits in pool under pool_lock, which the basic public calls take around
// the helpers above them. block_strdup, block_memdup and block_realloc build on those calls and
// take no lock themselves.
const uint32_t MARK_LIVE = 0x08124000u;
// Leaves out bit 31, so heap and arena blocks pass the same live test, while MARK_FREED masks to
// 0x07777000 and fails it.
const uint32_t MARK_MASK = 0x0FFFF000u;
const uint32_t MARK_HEAP = 0x80000000u;
const uint32_t MARK_FREED = 0x77777777u;
const size_t HDR = 16;
const size_t DEFAULT_ARENA = 65536;

/* 16 bytes in front of every block. While the block is on a free list, bytes 0-7 hold the
 * link to the next free block. */
struct block_hdr {
    int32_t capacity;
    uint32_t unused0;
    uint32_t marker;
    uint32_t unused1;
};
static_assert(sizeof(block_hdr) == HDR, "block header is 16 bytes");

struct pool_state {
    int opens;
    int flags;
    uint8_t *base;
    uint8_t *next;    /* first byte not yet cut into blocks */
    size_t remaining; /* bytes from next to the arena's end */
    uint8_t *free_list[BPOOL_CLASSES];
};

pthread_mutex_t pool_lock = PTHREAD_MUTEX_INITIALIZER; /* guards pool */
pool_state pool;

void say_failed(const char *line)
{
    // Printed whatever the trace settings: the pool has no other way to tell.
    ssize_t r = write(STDOUT_FILENO, line, strlen(line));
    (void)r;
}

// Smallest k with 16 << k >= n, found by counting the bits of (n - 1) >> 4: 16 gives 0, 17 gives
// 1, and 100 gives 99 >> 4 = 6, three bits, so class 3 of 128 bytes.
int size_class(size_t n)
{
    if (n == 0)
        return 0;
    size_t v = (n - 1) >> 4;
    int k = 0;
    while (v) {
        k++;
        v >>= 1;
    }
    return k;
}

uint8_t *link_of(uint8_t *hdr)
{
    uint8_t *next;
    memcpy(&next, hdr, sizeof next);
    return next;
}

int open_locked(void *arena, size_t size, int flags)
{
    // Only the open that finds the count at 0 sets anything up; the arena, size and flags of later
    // calls are ignored.
    if (pool.opens++ > 0)
        return 0;
    if (!arena) {
        if (size == 0)
            size = DEFAULT_ARENA;
        arena = malloc(size);
        if (!arena) {
            pool.opens = 0;
            return -1;
        }
        // The flag follows where the arena really came from, whatever the caller passed, because
        // block_close decides by it whether to free base.
        flags &= ~BPOOL_CALLER_ARENA;
    } else {
        flags |= BPOOL_CALLER_ARENA;
    }
    pool.flags = flags;
    pool.base = static_cast<uint8_t *>(arena);
    pool.next = pool.base;
    pool.remaining = size;
    memset(pool.free_list, 0, sizeof pool.free_list);
    return 0;
}

void *alloc_locked(long size)
{
    // A first allocation without bopen opens a 64 KiB pool with no heap fallback, and that counts
    // as an open: a later bopen cannot change its arena or flags.
    if (pool.opens == 0 && open_locked(nullptr, DEFAULT_ARENA, 0) < 0)
        return nullptr;
    if (size < 0)
        return nullptr;

    int k = size_class(static_cast<size_t>(size));
    uint8_t *hdr = nullptr;
    bool heap = false;
    size_t block = 0;

    if (k < BPOOL_CLASSES) {
        block = (size_t(16) << k) + HDR;
        if (pool.free_list[k]) {
            hdr = pool.free_list[k];
            pool.free_list[k] = link_of(hdr);
        } else if (pool.remaining > block) {
            hdr = pool.next;
            pool.next += block;
            pool.remaining -= block;
        } else if (pool.flags & BPOOL_HEAP_FALLBACK) {
            hdr = static_cast<uint8_t *>(malloc(block));
            if (!hdr) {
                say_failed("3B: malloc failed\n");
                return nullptr;
            }
            heap = true;
        } else {
            say_failed("4B: malloc failed\n");
            return nullptr;
        }
    } else {
        // The capacity field is signed 32-bit: classes beyond it cannot be described.
        if (!(pool.flags & BPOOL_HEAP_FALLBACK)) {
            say_failed("2B: malloc failed\n");
            return nullptr;
        }
        // 16 << 26 is 1 GiB and fits int32_t, while 16 << 27 would be 2^31 and would not. For such
        // classes hdr stays null and takes the failure path below.
        if (k < 27) {
            block = (size_t(16) << k) + HDR;
            hdr = static_cast<uint8_t *>(malloc(block));
        }
        if (!hdr) {
            say_failed("1B: malloc failed\n");
            return nullptr;
        }
        heap = true;
    }

    block_hdr h = {};
    h.capacity = static_cast<int32_t>(block - HDR);
    h.marker = MARK_LIVE | (heap ? MARK_HEAP : 0);
    memcpy(hdr, &h, sizeof h);
    return hdr + HDR;
}

bool live_header(const void *p, block_hdr *h)
{
    if (!p)
        return false;
    memcpy(h, static_cast<const uint8_t *>(p) - HDR, sizeof *h);
    return (h->marker & MARK_MASK) == MARK_LIVE;
}

}  // namespace

int bopen(void *arena, size_t size, int flags)
{
    pthread_mutex_lock(&pool_lock);
    int rc = open_locked(arena, size, flags);
    pthread_mutex_unlock(&pool_lock);
    return rc;
}

void block_close(void)
{
    pthread_mutex_lock(&pool_lock);
    if (pool.opens > 0 && --pool.opens == 0) {
        if (!(pool.flags & BPOOL_CALLER_ARENA))
            free(pool.base);
        // pool_lock lies outside pool, so clearing the state does not touch the mutex held here.
        memset(&pool, 0, sizeof pool);
    }
    pthread_mutex_unlock(&pool_lock);
}

void *block_alloc(long size)
{
    pthread_mutex_lock(&pool_lock);
    void *p = alloc_locked(size);
    pthread_mutex_unlock(&pool_lock);
    return p;
}

void block_free(void *p)
{
    pthread_mutex_lock(&pool_lock);
    block_hdr h;
    if (live_header(p, &h)) {
        uint8_t *hdr = static_cast<uint8_t *>(p) - HDR;
        if (h.marker & MARK_HEAP) {
            free(hdr);
        } else {
            int k = size_class(static_cast<size_t>(h.capacity));
            // A capacity that is no class's is a damaged header: leave the block alone.
            if (h.capacity >= 16 && k < BPOOL_CLASSES && (16 << k) == h.capacity) {
                // The link overwrites capacity, so the class is worked out first. The marker at
                // offset 8 lies past the link, and its freed value makes a second block_free of a
                // listed block do nothing.
                uint8_t *next = pool.free_list[k];
                memcpy(hdr, &next, sizeof next);
                h.marker = MARK_FREED;
                memcpy(hdr + offsetof(block_hdr, marker), &h.marker, sizeof h.marker);
                pool.free_list[k] = hdr;
            }
        }
    }
    pthread_mutex_unlock(&pool_lock);
}

long block_capacity(const void *p)
{
    pthread_mutex_lock(&pool_lock);
    block_hdr h;
    long cap = live_header(p, &h) ? h.capacity : -1;
    pthread_mutex_unlock(&pool_lock);
    return cap;
}

char *block_strdup(const char *s)
{
    if (!s)
        s = "";
    size_t n = strlen(s) + 1;
    char *d = static_cast<char *>(block_alloc(static_cast<long>(n)));
    if (d)
        memcpy(d, s, n);
    return d;
}

void *block_memdup(const void *p, size_t n)
{
    void *d = block_alloc(static_cast<long>(n));
    if (!d)
        return nullptr;
    if (p)
        memcpy(d, p, n);
    else
        memset(d, 0, n);
    return d;
}

void *block_realloc(void *p, long n)
{
    if (!p)
        return block_alloc(n);
    long cap = block_capacity(p);
    if (cap < 0)
        return nullptr;
    if (cap >= n)
        return p;
    // pool_lock must not be held here, since block_alloc takes it itself. On failure p is
    // untouched and still belongs to the caller.
    void *d = block_alloc(n);
    if (!d)
        return nullptr;
    memcpy(d, p, static_cast<size_t>(cap));
    block_free(p);
    return d;
}
