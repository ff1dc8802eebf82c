/* Headers made from printf formats on a home, parsed by their own header class. */
#include <stdarg.h>

#include <sofia-sip/msg_header.h>

#include "sip/pbx_sip.h"

// Builds SIP headers from printf-style text: each generated function hands its arguments to
// vformat(), which has Sofia-SIP format and parse them with the given header class, and casts the
// result to that class's own type.
static msg_header_t *vformat(su_home_t *home, msg_hclass_t *hc, const char *fmt, va_list ap)
{
    if (!home || !fmt)
        return NULL;
    return msg_header_vformat(home, hc, fmt, ap);
}

// type must be the struct that hclass parses into, since the cast is not checked. A NULL home, a
// NULL fmt or a failed parse comes back as NULL.
#define FORMATTER(name, type, hclass)                                      \
    type *name(su_home_t *home, const char *fmt, ...)                      \
    {                                                                      \
        va_list ap;                                                        \
        va_start(ap, fmt);                                                 \
        msg_header_t *h = vformat(home, hclass, fmt, ap);                  \
        va_end(ap);                                                        \
        return (type *)h;                                                  \
    }

FORMATTER(format_subscription_state, sip_subscription_state_t, sip_subscription_state_class)
FORMATTER(format_payload, sip_payload_t, sip_payload_class)
FORMATTER(format_contact, sip_contact_t, sip_contact_class)
FORMATTER(format_to, sip_to_t, sip_to_class)
FORMATTER(format_from, sip_from_t, sip_from_class)
FORMATTER(format_mac, msg_header_t, sip_mac_class)
FORMATTER(format_referred_by, sip_referred_by_t, sip_referred_by_class)
FORMATTER(format_refer_to, sip_refer_to_t, sip_refer_to_class)
