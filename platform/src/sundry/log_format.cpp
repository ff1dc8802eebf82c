// Async-signal-safe formatting for logWriteUnsync.
#include "log_format.h"

#include <stdint.h>

namespace {

// Stores c only while a byte stays free for the terminator; once the buffer is full, further
// characters are dropped and *pos stays put. With cap 4, "abcd" leaves "abc" and *pos at 3.
void put_char(char *buf, size_t cap, size_t *pos, char c)
{
    if (cap == 0)
        return;
    if (*pos + 1 < cap) {
        buf[*pos] = c;
        (*pos)++;
    }
    // Written after every character, so the text is terminated at each step. The clamp keeps the
    // write inside buf even if *pos came in at or beyond cap.
    buf[*pos < cap ? *pos : cap - 1] = '\0';
}

// digits: the text of the number without sign; pads to width.
void put_padded(char *buf, size_t cap, size_t *pos, const char *sign, const char *digits, int width,
                bool zero, bool left)
{
    int len = 0;
    while (digits[len])
        len++;
    // A negative pad, when the text is wider than width, makes the padding loops do nothing, so
    // text is never cut to the width.
    int slen = sign[0] ? 1 : 0;
    int pad = width - len - slen;
    if (!left && !zero)
        for (; pad > 0; pad--)
            put_char(buf, cap, pos, ' ');
    if (slen)
        put_char(buf, cap, pos, sign[0]);
    // Zeros go after the sign, blanks before it: -42 in width 6 gives "-00042" or "   -42". The
    // left flag wins over zero.
    if (!left && zero)
        for (; pad > 0; pad--)
            put_char(buf, cap, pos, '0');
    for (int i = 0; i < len; i++)
        put_char(buf, cap, pos, digits[i]);
    if (left)
        for (; pad > 0; pad--)
            put_char(buf, cap, pos, ' ');
}

// Digits come out lowest first, so they are collected in tmp and then reversed: 26 in base 16
// yields 'a', then '1', and becomes "1a". The do loop runs once even for 0, which gives "0".
void to_base(unsigned long long v, unsigned base, bool upper, char out[32])
{
    const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char tmp[32];
    int n = 0;
    do {
        tmp[n++] = set[v % base];
        v /= base;
    } while (v && n < 31);
    int i = 0;
    while (n > 0)
        out[i++] = tmp[--n];
    out[i] = '\0';
}

}  // namespace

void sundry_put_str(char *buf, size_t cap, size_t *pos, const char *s)
{
    if (!s)
        s = "(null)";
    while (*s)
        put_char(buf, cap, pos, *s++);
}

void sundry_put_dec(char *buf, size_t cap, size_t *pos, long long v)
{
    char digits[32];
    // Negating in unsigned arithmetic also works for the smallest long long, whose positive value
    // does not fit the signed type.
    unsigned long long u = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    to_base(u, 10, false, digits);
    put_padded(buf, cap, pos, v < 0 ? "-" : "", digits, 0, false, false);
}

void sundry_vformat(char *buf, size_t cap, size_t *pos, const char *fmt, va_list ap)
{
    if (!fmt)
        return;
    for (const char *p = fmt; *p; p++) {
        if (*p != '%') {
            put_char(buf, cap, pos, *p);
            continue;
        }
        // Keeps the position of the '%' so an unknown conversion can be copied whole.
        const char *start = p++;
        bool zero = false, left = false;
        // Takes flags in any order and number; blank, '+' and '#' are accepted but have no effect.
        // Leading zeros end here, so "%05d" sets zero and leaves 5 as the width.
        for (;; p++) {
            if (*p == '0')
                zero = true;
            else if (*p == '-')
                left = true;
            else if (*p == ' ' || *p == '+' || *p == '#')
                continue;
            else
                break;
        }
        int width = 0;
        while (*p >= '0' && *p <= '9')
            width = width * 10 + (*p++ - '0');
        int longs = 0;  // 0 int, 1 long, 2 long long, -1 short/char (promoted to int)
        // The count of 'l' picks the va_arg type below, which must match what the caller passed.
        // An 'h' changes nothing, since short and char arrive as int.
        for (;; p++) {
            if (*p == 'l')
                longs++;
            else if (*p == 'z' || *p == 't' || *p == 'j')
                longs = 2;
            else if (*p == 'h')
                longs = longs > 0 ? longs : 0;
            else
                break;
        }
        char digits[32];
        switch (*p) {
        case 'd':
        case 'i': {
            long long v = longs >= 2 ? va_arg(ap, long long) : longs == 1 ? va_arg(ap, long) : va_arg(ap, int);
            unsigned long long u =
                v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
            to_base(u, 10, false, digits);
            put_padded(buf, cap, pos, v < 0 ? "-" : "", digits, width, zero, left);
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            unsigned long long v = longs >= 2   ? va_arg(ap, unsigned long long)
                                   : longs == 1 ? va_arg(ap, unsigned long)
                                                : va_arg(ap, unsigned int);
            to_base(v, *p == 'u' ? 10 : 16, *p == 'X', digits);
            put_padded(buf, cap, pos, "", digits, width, zero, left);
            break;
        }
        case 'p': {
            uintptr_t v = reinterpret_cast<uintptr_t>(va_arg(ap, void *));
            if (!v) {
                put_padded(buf, cap, pos, "", "(nil)", width, false, left);
                break;
            }
            digits[0] = '0';
            digits[1] = 'x';
            // Writes behind the "0x"; 16 hex digits and the terminator still fit in the remaining
            // 30 bytes.
            to_base(v, 16, false, digits + 2);
            put_padded(buf, cap, pos, "", digits, width, false, left);
            break;
        }
        case 's': {
            const char *s = va_arg(ap, const char *);
            put_padded(buf, cap, pos, "", s ? s : "(null)", width, false, left);
            break;
        }
        case 'c': {
            char s[2] = {static_cast<char>(va_arg(ap, int)), '\0'};
            put_padded(buf, cap, pos, "", s, width, false, left);
            break;
        }
        case '%':
            put_char(buf, cap, pos, '%');
            break;
        // Returning matters: the loop's p++ would otherwise step past the terminator.
        case '\0':
            // Lone '%' at the end: copy what was there and stop.
            for (const char *q = start; *q; q++)
                put_char(buf, cap, pos, *q);
            return;
        // Copies from the '%' through the unknown character and takes no argument. "%.2f" stops at
        // '.', and "2f" then follows as plain text.
        default:
            for (const char *q = start; q <= p; q++)
                put_char(buf, cap, pos, *q);
            break;
        }
    }
}
