/* Block pool: power-of-two size classes cut from one fixed arena, with per-class free lists. */
#ifndef LARKSPUR_BLOCK_POOL_H
#define LARKSPUR_BLOCK_POOL_H

#include <stddef.h>

#define BPOOL_HEAP_FALLBACK 0x1 /* serve from the heap when the arena is used up */
#define BPOOL_CALLER_ARENA 0x2  /* set by bopen when the caller supplied the arena */

#define BPOOL_CLASSES 14           /* classes 0-13 come from the arena */
#define BPOOL_MAX_BLOCK 131072     /* capacity of class 13 */

/* Opens the pool once per process; later calls only count. arena NULL: taken from the heap
 * (size 0 means 65536 bytes). A caller arena must be 16-byte aligned and outlive the pool.
 * Returns 0, or -1 when the heap arena cannot be had. Any thread. */
int bopen(void *arena, size_t size, int flags);

/* Counts an open down; the last one frees a heap arena and forgets every block. */
void block_close(void);

/* At least size bytes, or NULL (a "malloc failed" line is printed to standard output).
 * Release with block_free. Any thread. */
void *block_alloc(long size);

/* Returns a block. NULL, a block already released and foreign pointers are ignored. */
void block_free(void *p);

char *block_strdup(const char *s);          /* NULL gives "" */
void *block_memdup(const void *p, size_t n); /* NULL gives n zero bytes */
/* NULL p behaves as block_alloc; a block of capacity >= n is returned as it is. */
void *block_realloc(void *p, long n);

/* Capacity of a live block (for tests and callers that reuse blocks), -1 for a bad pointer. */
long block_capacity(const void *p);

#endif
