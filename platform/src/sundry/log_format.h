/* Formatter of logWriteUnsync: no locale, no allocation, no stdio, so it can run in a
 * signal handler. Private to libsundry. */
#ifndef SUNDRY_LOG_FORMAT_H
#define SUNDRY_LOG_FORMAT_H

#include <stdarg.h>
#include <stddef.h>

/* Appends to buf[*pos .. cap-1] (never past cap - 1, always zero-terminated). */
void sundry_put_str(char *buf, size_t cap, size_t *pos, const char *s);
void sundry_put_dec(char *buf, size_t cap, size_t *pos, long long v);

/* Formats fmt with ap. Understands %d %i %u %x %X %p %s %c %% with the flags '0' and '-',
 * a width, and the length modifiers h, hh, l, ll, z, t, j; anything else is copied
 * as it stands. */
void sundry_vformat(char *buf, size_t cap, size_t *pos, const char *fmt, va_list ap);

#endif
