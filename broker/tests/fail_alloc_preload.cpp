// Preloaded into the broker by tests: malloc and realloc fail above
// LARKSPUR_TEST_ALLOC_LIMIT bytes, so a frame too large to buffer can be provoked
// without exhausting the machine.
#include <errno.h>
#include <stdlib.h>

extern "C" void *__libc_malloc(size_t n);
extern "C" void *__libc_realloc(void *p, size_t n);

namespace {

bool too_large(size_t n)
{
    static const char *text = getenv("LARKSPUR_TEST_ALLOC_LIMIT");
    static const size_t limit = text ? strtoul(text, nullptr, 10) : 0;
    if (limit && n > limit) {
        errno = ENOMEM;
        return true;
    }
    return false;
}

}  // namespace

extern "C" void *malloc(size_t n)
{
    return too_large(n) ? nullptr : __libc_malloc(n);
}

extern "C" void *realloc(void *p, size_t n)
{
    return too_large(n) ? nullptr : __libc_realloc(p, n);
}
