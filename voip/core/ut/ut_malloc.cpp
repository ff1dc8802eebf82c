/* Allocation helper. */
#include "core/ut/ut.h"

#include <stdlib.h>

// Hands out zero-filled blocks that are never NULL, asking calloc for one byte at size 0.
#define LOG_SRC "ut/ut_malloc"
#include "core/voip_log.h"

void *ut_calloc(size_t size)
{
    void *p = calloc(1, size ? size : 1);
    if (!p) {
        LOG_E("<port_malloc.c> virtual memory exhausted\n");
        exit(EXIT_FAILURE);
    }
    return p;
}
