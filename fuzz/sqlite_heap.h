// SQLite's own memory from the C library's heap rather than the address sanitizer's. A program
// that opens a database per statement has SQLite read the whole schema each time, and the
// sanitizer's allocator (fresh pages for every block, filled on allocation) made that most of
// a target's time. SQLite is not the code under test; what it hands our code (row texts) is
// then not checked for overreads.
#pragma once

#include <stdlib.h>
#include <string.h>

#include <sqlite3.h>

extern "C" {
void *__libc_malloc(size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
}

namespace fuzz {

namespace sqlite_heap_detail {

// Each block keeps its size in front of it, as SQLite asks for it back.
const size_t kHeader = 16;

inline void *block_malloc(int n)
{
    char *p = static_cast<char *>(__libc_malloc(static_cast<size_t>(n) + kHeader));
    if (!p)
        return nullptr;
    memcpy(p, &n, sizeof n);
    return p + kHeader;
}

inline void block_free(void *p)
{
    if (p)
        __libc_free(static_cast<char *>(p) - kHeader);
}

inline void *block_realloc(void *p, int n)
{
    if (!p)
        return block_malloc(n);
    char *q = static_cast<char *>(__libc_realloc(static_cast<char *>(p) - kHeader, static_cast<size_t>(n) + kHeader));
    if (!q)
        return nullptr;
    memcpy(q, &n, sizeof n);
    return q + kHeader;
}

inline int block_size(void *p)
{
    int n = 0;
    if (p)
        memcpy(&n, static_cast<char *>(p) - kHeader, sizeof n);
    return n;
}

inline int round_up(int n) { return (n + 7) & ~7; }
inline int init(void *) { return SQLITE_OK; }
inline void shutdown(void *) {}

}  // namespace sqlite_heap_detail

// Before the first SQLite call of the process.
inline void sqlite_heap_outside_sanitizer()
{
    using namespace sqlite_heap_detail;
    static const sqlite3_mem_methods methods = {block_malloc, block_free, block_realloc, block_size,
                                                round_up,     init,       shutdown,      nullptr};
    if (sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) != SQLITE_OK)
        abort();
}

}  // namespace fuzz
