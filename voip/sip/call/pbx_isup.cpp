/* SIP-T ISUP bodies and the Q.850 cause texts. */
#include "sip/call/pbx_isup.h"

#include <stdio.h>
#include <string.h>

// Encodes the ISUP messages that travel beside the SDP in SIP-T calls, and turns clear reasons
// into Q.850 causes and texts. A builder works out the length of its message from the digit
// counts, refuses a buffer that is too small, and then writes the bytes in order through a moving
// pointer. The sums and the writes must therefore be changed together: a byte added to one and not
// the other would break the size check. Phone numbers pass through pack_digits, which relies on
// its caller having reserved the room.
#define LOG_SRC "pbx_isup"
#include "core/voip_log.h"

/* Every builder checks the exact size of its message before it writes the first byte. */
static int fits(const char *fn, size_t size, size_t needed)
{
    if (size >= needed)
        return 1;
    LOG_E("%s() not enough obuf_size %d < %d", fn, (int)size, (int)needed);
    return 0;
}

enum digit_set { CALLED_DIGITS, CALLING_DIGITS, REDIRECTION_DIGITS };

// Characters outside the chosen set become 0 and are not dropped, so the digit count, and with it
// the computed size, stays that of the text. A calling B gives 11, the same value as a star, while
// a called B gives 0.
static uint8_t digit_value(char c, enum digit_set set)
{
    if (c >= '0' && c <= '9')
        return (uint8_t)(c - '0');
    if (set == REDIRECTION_DIGITS)
        return 0;
    if (c == '*')
        return 11;
    if (c == '#')
        return 12;
    if (set == CALLING_DIGITS && c >= 'A' && c <= 'F')
        return (uint8_t)(10 + c - 'A');
    return c == 'A' ? 10 : 0;
}

/* Packs count digits (the text's, then end_digit when it is not 0xFF) two per byte, first
 * digit in the low nibble; an odd count leaves filler in the last high nibble. */
static size_t pack_digits(uint8_t *out, const char *text, size_t count, enum digit_set set, uint8_t end_digit,
                          uint8_t filler)
{
    // An end_digit of 0xFF adds nothing to the count. For example, 123 with end digit 0x0F makes
    // four nibbles and the bytes 0x21 0xF3; 123 without one and with filler 0 makes 0x21 0x03. The
    // low nibble is assigned and the high one is or-ed in, so the buffer need not be cleared
    // first.
    size_t total = count + (end_digit != 0xFF), o = 0;
    for (size_t i = 0; i < total; i++) {
        uint8_t d = i < count ? digit_value(text[i], set) : end_digit;
        if (i % 2 == 0)
            out[o] = d;
        else
            out[o++] |= (uint8_t)(d << 4);
    }
    if (total % 2)
        out[o++] |= (uint8_t)(filler << 4);
    return o;
}

static size_t text_len(const char *s)
{
    return s ? strlen(s) : 0;
}

size_t Make_IAM(uint8_t *buf, size_t size, const struct isup_iam *in)
{
    size_t n = text_len(in->called), m = text_len(in->calling);
    // The called number carries one extra end digit, hence n + 2 and not n + 1 before halving.
    // With 3 called and 5 calling digits this is 2 and 3 bytes, and needed is 16 + 2 + 3 = 21,
    // where 16 counts the bytes that do not depend on the digits.
    size_t called_bytes = (n + 2) / 2, calling_bytes = (m + 1) / 2;
    size_t needed = 16 + called_bytes + calling_bytes;
    if (2 + called_bytes > 255 || 2 + calling_bytes + 1 > 255) {
        LOG_E("%s() number too long: called %d, calling %d digits", "Make_IAM", (int)n, (int)m);
        return 0;
    }
    if (!fits("Make_IAM", size, needed))
        return 0;
    uint8_t *p = buf;
    *p++ = 0x01;
    *p++ = 0x00;
    *p++ = 0x60;
    *p++ = 0x00;
    *p++ = (uint8_t)in->category;
    *p++ = 0x03;
    *p++ = 0x02;
    // The length covers the two bytes before the digits as well. For 3 called digits it is 4, and
    // the byte written just before it is 6: the distance from that byte itself to the 0x0A that
    // follows the digits.
    size_t called_len = 2 + called_bytes;
    *p++ = (uint8_t)(called_len + 2);
    *p++ = (uint8_t)called_len;
    *p++ = (uint8_t)(in->called_noa | ((n + 1) % 2 ? 0x80 : 0));
    *p++ = 0x10;
    // The end digit takes part in the odd or even mark set above: 3 digits count as 4 and leave
    // bit 0x80 clear, 4 digits count as 5 and set it.
    p += pack_digits(p, in->called ? in->called : "", n, CALLED_DIGITS, 0x0F, 0);
    *p++ = 0x0A;
    *p++ = (uint8_t)(m / 2 + (m % 2 ? 3 : 2));
    *p++ = (uint8_t)(in->calling_noa | (m % 2 ? 0x80 : 0));
    *p++ = (uint8_t)(0x13 | (in->restricted ? 0x04 : 0));
    // The length written above is the digit bytes plus two: 5 digits give 2 + 3 = 5, of which
    // three hold digits. No end digit is added here, and an odd count is filled up with 0x0F.
    p += pack_digits(p, in->calling ? in->calling : "", m, CALLING_DIGITS, 0xFF, 0x0F);
    *p++ = 0x00;
    return (size_t)(p - buf);
}

// Appended in the number forms of ACM and CPG; its six bytes are already part of the 21 and 20 in
// their size sums.
static const uint8_t parameter_compatibility[] = {0x39, 0x04, 0x2C, 0xC0, 0x36, 0xC0};

/* Redirection number parameter: 0x0C, length, nature (bit 7: odd count), 0x10, digits. */
static uint8_t *put_redirection_number(uint8_t *p, const struct isup_number *number, size_t d)
{
    *p++ = 0x0C;
    *p++ = (uint8_t)((d + 1) / 2 + 2);
    *p++ = (uint8_t)(number->noa | (d % 2 ? 0x80 : 0));
    *p++ = 0x10;
    return p + pack_digits(p, number->digits ? number->digits : "", d, REDIRECTION_DIGITS, 0xFF, 0);
}

size_t Make_ACM(uint8_t *buf, size_t size, int cause, const struct isup_number *number, int backward_flag,
                uint8_t diversion)
{
    size_t d = number ? text_len(number->digits) : 0;
    // Three layouts have three sums. A number of 5 digits needs 21 + 3 = 24 bytes, the bare
    // message 4, and one with both cause and flag 5 + 3 + 4 = 12.
    size_t needed;
    if (number)
        needed = 21 + (d + 1) / 2;
    else if (!cause && !backward_flag)
        needed = 4;
    else
        needed = 5 + (backward_flag ? 3 : 0) + (cause ? 4 : 0);
    // The parameter's length is a single byte and includes two bytes besides the digits, so 253
    // digit bytes, or 506 digits, are the most it can describe.
    if (number && (d + 1) / 2 + 2 > 255) {
        LOG_E("%s() number too long: %d digits", "Make_ACM", (int)d);
        return 0;
    }
    if (!fits("Make_ACM", size, needed))
        return 0;
    uint8_t *p = buf;
    *p++ = 0x06;
    if (number) {
        *p++ = 0x12;
        *p++ = 0x04;
        *p++ = 0x01;
        p = put_redirection_number(p, number, d);
        *p++ = 0x2C;
        *p++ = 0x01;
        *p++ = 0xFB;
        *p++ = 0x36;
        *p++ = 0x01;
        *p++ = diversion;
        memcpy(p, parameter_compatibility, sizeof parameter_compatibility);
        p += sizeof parameter_compatibility;
        *p++ = 0x00;
        return (size_t)(p - buf);
    }
    *p++ = 0x16;
    *p++ = 0x04;
    // The 0 written here says that no optional part follows, so the message ends without a closing
    // byte. Otherwise a 1 announces the optional parameters and a 0x00 closes them.
    if (!cause && !backward_flag) {
        *p++ = 0x00;
        return (size_t)(p - buf);
    }
    *p++ = 0x01;
    if (backward_flag) {
        *p++ = 0x29;
        *p++ = 0x01;
        *p++ = 0x02;
    }
    if (cause) {
        *p++ = 0x12;
        *p++ = 0x02;
        *p++ = 0x80;
        *p++ = (uint8_t)(cause | 0x80);
    }
    *p++ = 0x00;
    return (size_t)(p - buf);
}

size_t Make_REL(uint8_t *buf, size_t size, int cause)
{
    if (!fits("Make_REL", size, 6))
        return 0;
    // The cause goes out with its top bit set, so 16 becomes 0x90; q850_cause_text masks that bit
    // off again.
    const uint8_t rel[] = {0x0C, 0x02, 0x00, 0x02, 0x80, (uint8_t)(cause | 0x80)};
    memcpy(buf, rel, sizeof rel);
    return sizeof rel;
}

size_t Make_CPG(uint8_t *buf, size_t size, const struct isup_number *number, uint8_t event, uint8_t notification)
{
    size_t d = number ? text_len(number->digits) : 0;
    // Without a number the seven bytes are the three leading ones, the three of the notification
    // and the closing 0x00. A number of 5 digits gives 20 + 3 = 23.
    size_t needed = number ? 20 + (d + 1) / 2 : 7;
    if (number && (d + 1) / 2 + 2 > 255) {
        LOG_E("%s() number too long: %d digits", "Make_CPG", (int)d);
        return 0;
    }
    if (!fits("Make_CPG", size, needed))
        return 0;
    uint8_t *p = buf;
    *p++ = 0x2C;
    *p++ = event;
    *p++ = 0x01;
    if (number)
        p = put_redirection_number(p, number, d);
    *p++ = 0x2C;
    *p++ = 0x01;
    *p++ = notification;
    if (number) {
        *p++ = 0x36;
        *p++ = 0x01;
        *p++ = 0x12;
        memcpy(p, parameter_compatibility, sizeof parameter_compatibility);
        p += sizeof parameter_compatibility;
    }
    *p++ = 0x00;
    return (size_t)(p - buf);
}

size_t Make_ANM(uint8_t *buf, size_t size)
{
    if (size < 2) {
        LOG_E("%s() not enough obuf_size %d < 2", "Make_ANM", (int)size);
        return 0;
    }
    buf[0] = 0x09;
    buf[1] = 0x00;
    return 2;
}

int release_cause_of(int clear_reason)
{
    // Indexed by clear_reason - 3, so the 19 entries cover reasons 3 to 21: reason 5 gives 41 and
    // reason 18 gives 112. A longer table needs the upper limit below raised with it.
    static const int causes[] = {17, 17, 41, 3, 16, 16, 1, 1, 3, 16, 16, 19, 1, 16, 16, 112, 16, 113, 3};
    return clear_reason >= 3 && clear_reason <= 21 ? causes[clear_reason - 3] : 16;
}

const char *release_cause_text(int clear_reason)
{
    return q850_cause_text(release_cause_of(clear_reason));
}

// Searched from the top for an exact match, so gaps between causes are harmless.
static const struct {
    int cause;
    const char *text;
} q850_texts[] = {
    {0, "Normal disconnect"},
    {1, "Unassigned (unallocated) number"},
    {2, "No route to specified transit network"},
    {3, "No route to destination"},
    {6, "Channel unacceptable"},
    {7, "Call awarded and being delivered in an established channel"},
    {8, "Preemption"},
    {9, "Preemption - circuit reserved for reuse"},
    {16, "Normal call clearing"},
    {17, "User busy"},
    {18, "No user responding"},
    {19, "User alerting, no answer"},
    {21, "Call rejected"},
    {22, "Number changed"},
    {26, "Non-selected user clearing"},
    {27, "Destination out of order"},
    {28, "Invalid number format(incomplete number)"},
    {29, "Facility rejected"},
    {30, "Response to STATUS ENQUIRY"},
    {31, "Normal, unspecified"},
    {34, "No circuit/channel available"},
    {41, "Temporary failure"},
    {42, "Switching equipment congestion"},
    {43, "Access information discarded"},
    {44, "Requested circuit/channel not available"},
    {47, "Resource unavailable, unspecified"},
    {50, "Requested facility not subscribed"},
    {51, "Bearer capability incompatible with service request"},
    {52, "Outgoing calls barred"},
    {53, "Service operation violated"},
    {54, "Incoming calls barred"},
    {57, "Bearer capability not authorized"},
    {58, "Bearer capability not presently available"},
    {63, "Service or option not available, unspecified"},
    {65, "Bearer capability not implemented"},
    {66, "Channel type not implemented"},
    {69, "Requested facility not implemented"},
    {70, "Only restricted digital information bearer capability is available"},
    {79, "Service or option not implemented, unspecified"},
    {81, "Invalid call reference value"},
    {82, "Idrntified channel does not exist"},
    {83, "A suspended call exists, but this call identity does not"},
    {84, "Call identity in use"},
    {85, "No call suspended"},
    {86, "Call having the requested call identity has been cleared"},
    {88, "Incompatible destination"},
    {91, "Invalid transit network selection"},
    {95, "Invalid message, unspecified"},
    {96, "Mandatory information element is missing"},
    {97, "Message type non-existent or not implemented"},
    {98, "Message not compatible with call state or message type non-existent or not implemented"},
    {99, "Information element non-existent or not implemented"},
    {100, "Invalid information element contents"},
    {101, "Message not compatible with call state"},
    {102, "Recovery on time expiry"},
    {111, "Protocol error, unspecified"},
    {112, "Call completed elsewhere"},
    {113, "Do not disturb"},
    {127, "Interworking, unspecified"},
};

const char *q850_cause_text(int cause)
{
    int c = cause & 0x7F;
    for (size_t i = 0; i < sizeof q850_texts / sizeof q850_texts[0]; i++)
        if (q850_texts[i].cause == c)
            return q850_texts[i].text;
    // Holds one text per thread: the next unknown cause on the same thread overwrites it, so a
    // caller that keeps the text must copy it. Cause 5 reads ?05.
    static thread_local char unknown[8];
    snprintf(unknown, sizeof unknown, "?%02X", c);
    return unknown;
}
