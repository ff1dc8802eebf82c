/* State the core shares with the SIP engine and the redirect of the stack's own log. */
#include "core/sip_seams.h"

#include <string.h>

#include <sofia-sip/su_log.h>

#include "init_config/init_config.h"
#include "core/trace.h"

pthread_mutex_t sip_mutex = PTHREAD_MUTEX_INITIALIZER;
struct blf_entry blf_entries[BLF_ENTRY_COUNT];
struct blf_subscription blf_subscriptions[BLF_ENTRY_COUNT];

/* Replaces the text from secret up to the first character of stop (or the end) by "***".
 * The text never grows: a secret shorter than the mask is starred in place. */
static char *mask_until(char *secret, const char *stop)
{
    size_t n = strcspn(secret, stop);
    if (n < 3) {
        memset(secret, '*', n);
        return secret + n;
    }
    size_t rest = strlen(secret + n);
    memmove(secret + 3, secret + n, rest + 1);
    memcpy(secret, "***", 3);
    return secret + 3;
}

void sip_trace_mask(char *text)
{
    // Credentials of Authorization and Proxy-Authorization: all but the scheme.
    for (char *p = text; (p = strcasestr(p, "authorization:")) != NULL;) {
        p += strlen("authorization:");
        p += strspn(p, " \t");
        p += strcspn(p, " \t\r\n");
        if (*p == ' ' || *p == '\t')
            p = mask_until(p + 1, "\r\n");
    }
    // SRTP master keys of a=crypto lines.
    for (char *p = text; (p = strcasestr(p, "inline:")) != NULL;)
        p = mask_until(p + strlen("inline:"), "|; \t\r\n");
}

void sofia_log_redirect(void *stream, const char *fmt, va_list ap)
{
    (void)stream;
    if (sip_trace_level_applied < 0)
        return;
    char text[4096];
    vsnprintf(text, sizeof text, fmt, ap);
    sip_trace_mask(text);
    trace_print(TRACE_SIP, TRACE_NONE, "%s", text);
}

void sip_log_apply_level(int level)
{
    su_log_set_level(NULL, (unsigned)(level < 0 ? 0 : level));
    su_log_redirect(NULL, level >= 1 ? sofia_log_redirect : NULL, NULL);
}
