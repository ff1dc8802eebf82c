/* User parts of SIP URIs: escaping a dialled number and decoding %XX escapes. */
#include <string.h>

#include "sip/pbx_sip.h"

// Converts user parts both ways: a number is copied up to its first ';' into memory from home,
// with '#' and '@' escaped on request (hence up to three bytes per character), and url_unescape
// decodes %XX in place with the help of hex_digit_value.
char *escape_user(su_home_t *home, const char *number, int escape)
{
    if (!number || !number[0])
        return NULL;
    size_t n = strcspn(number, ";");
    char *out = (char *)su_alloc(home, n * 3 + 1);
    if (!out)
        return NULL;
    size_t o = 0;
    for (size_t i = 0; i < n; i++) {
        if (escape && number[i] == '#') {
            memcpy(out + o, "%23", 3);
            o += 3;
        } else if (escape && number[i] == '@') {
            memcpy(out + o, "%40", 3);
            o += 3;
        } else {
            out[o++] = number[i];
        }
    }
    out[o] = '\0';
    return out;
}

int hex_digit_value(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

char *url_unescape(char *text)
{
    if (!text || !strchr(text, '%'))
        return text;
    char *w = text;
    for (const char *r = text; *r;) {
        // "%23" gives 2 * 16 + 3 = 35, a '#'. r[2] is read only after r[1] proved a digit, so the
        // end of the text is not passed; an incomplete escape is copied unchanged.
        int hi = r[0] == '%' ? hex_digit_value((unsigned char)r[1]) : -1;
        int lo = hi >= 0 ? hex_digit_value((unsigned char)r[2]) : -1;
        if (lo >= 0) {
            *w++ = (char)(hi * 16 + lo);
            r += 3;
        } else {
            *w++ = *r++;
        }
    }
    *w = '\0';
    return text;
}
