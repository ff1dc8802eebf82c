/* Senders of the inter-task messages: one record builder per message type. */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/pbx_itc.h"
#include "core/pbx_ports.h"

// Builds fixed-layout records on the stack and passes them to itc_send_message, whose result goes
// back to the caller. Senders about a call take the receiver from to->task and the call id from
// to->call_id; the others take a task name in dst. A record is zeroed or fully initialised before
// its fields are set, so unused fields reach the receiver as 0. The crypto and SIP text senders
// put a heap pointer in the record: a successful send hands that block to the receiver, a failed
// one leaves it here to be freed.
#define LOG_SRC "pbx_itc"
#include "core/voip_log.h"

// NULL is copied as an empty string. Text that does not fit is cut to size - 1 characters, so the
// field is terminated in either case.
static void copy_text(char *dst, size_t size, const char *src)
{
    if (!src)
        src = "";
    // The "%s" format keeps percent signs in src literal, which matters for texts that are still
    // percent-encoded.
    snprintf(dst, size, "%s", src);
}

/* Zeroes a record addressed to a call and fills its type, call and port. */
template <typename Msg>
static void address_msg(Msg &m, int type, const struct call_address *to)
{
    // Must come before any field is set. It also clears padding and the tails of text fields, so
    // no stale stack bytes travel in the datagram.
    memset(&m, 0, sizeof m);
    m.type = type;
    m.call_id = to->call_id;
    m.port = to->port;
}

int itc_send_call(struct itc_task *task, const struct call_address *to, int service_call,
                  int call_kind, const char *text)
{
    itc_call_msg m;
    address_msg(m, msg_call, to);
    m.service_call = (uint8_t)service_call;
    // The sender's own task name goes into the record, so the receiver can tell which task the
    // call came from.
    copy_text(m.task, sizeof m.task, task->name);
    m.call_kind = (uint8_t)call_kind;
    copy_text(m.text, sizeof m.text, text);
    return itc_send_message(task, to->task, &m, sizeof m);
}

// Shared by the messages that carry nothing beyond type, call and port; they differ only in type
// and datagram length. len must not exceed the 16 bytes of buf, and bytes after the filled fields
// are sent as zeros.
static int send_call_ref(struct itc_task *task, const struct call_address *to, int type, size_t len)
{
    uint8_t buf[16];
    memset(buf, 0, sizeof buf);
    itc_call_ref_msg *m = (itc_call_ref_msg *)buf;
    m->type = type;
    m->call_id = to->call_id;
    m->port = to->port;
    return itc_send_message(task, to->task, buf, len);
}

int itc_send_free(struct itc_task *task, const struct call_address *to, int value)
{
    itc_free_msg m;
    address_msg(m, msg_free, to);
    m.value = value;
    return itc_send_message(task, to->task, &m, sizeof m);
}

int itc_send_queued(struct itc_task *task, const struct call_address *to)
{
    return send_call_ref(task, to, msg_queued, 12);
}

int itc_send_answer(struct itc_task *task, const struct call_address *to)
{
    return send_call_ref(task, to, msg_answer, 12);
}

int itc_send_flash(struct itc_task *task, const struct call_address *to)
{
    return send_call_ref(task, to, msg_flash, 16);
}

int itc_send_hold(struct itc_task *task, const struct call_address *to)
{
    return send_call_ref(task, to, msg_hold, 12);
}

int itc_send_set_rtp_port(struct itc_task *task, const char *dst, int line, int port)
{
    // The values are matched by position, so this relies on the record declaring type, line and
    // port in that order.
    itc_set_rtp_port_msg m = {msg_set_rtp_port, line, port};
    return itc_send_message(task, dst, &m, sizeof m);
}

// Only the pointer travels in the datagram, which works because the tasks share one address space.
// With crypto NULL nothing is allocated and the receiver gets a null pointer. This record takes
// the call id but not the port of to.
int itc_send_set_crypto(struct itc_task *task, const struct call_address *to, const void *crypto)
{
    itc_set_crypto_msg m;
    memset(&m, 0, sizeof m);
    m.type = msg_set_crypto;
    m.call_id = to->call_id;
    if (crypto) {
        m.crypto = malloc(ITC_CRYPTO_SIZE);
        // Returning before the send means the receiver never sees a message whose key block is
        // absent for lack of memory.
        if (!m.crypto)
            return -1;
        memcpy(m.crypto, crypto, ITC_CRYPTO_SIZE);
    }
    int n = itc_send_message(task, to->task, &m, sizeof m);
    if (n < 0)
        free(m.crypto); // never reached the receiver
    return n;
}

int itc_send_digit(struct itc_task *task, const struct call_address *to, char digit)
{
    itc_digit_msg m;
    address_msg(m, msg_digit, to);
    m.digit = digit;
    return itc_send_message(task, to->task, &m, sizeof m);
}

int itc_send_clear_ex(struct itc_task *task, const struct call_address *to, int cause, int extra)
{
    itc_clear_msg m;
    address_msg(m, msg_clear, to);
    m.cause = cause;
    m.extra = extra;
    return itc_send_message(task, to->task, &m, sizeof m);
}

int itc_send_clear(struct itc_task *task, const struct call_address *to, int cause)
{
    return itc_send_clear_ex(task, to, cause, 0);
}

// Value 0..15 of a hex digit in either case, or -1 for any other character, including the
// terminating zero.
static int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // The cast matters: tolower is undefined for negative values other than EOF, and a plain char
    // above 127 may be negative.
    c = (char)tolower((unsigned char)c);
    return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
}

/* Percent-decodes in place; a '%' without two hex digits stays as it is. */
static void percent_decode(char *s)
{
    // out never overtakes s, because three characters become one, so decoding in place is
    // possible. "%41" gives 4 * 16 + 1 = 65, 'A'. Output is not scanned again: "%2541" becomes
    // "%41" and stays so.
    char *out = s;
    for (; *s; s++) {
        int hi, lo;
        // The order of the tests keeps the read inside the string: with '%' as the last character,
        // s[1] is the terminator, hex_value gives -1 and s[2] is not touched.
        if (s[0] == '%' && (hi = hex_value(s[1])) >= 0 && (lo = hex_value(s[2])) >= 0) {
            *out++ = (char)(hi * 16 + lo);
            s += 2;
        } else {
            *out++ = *s;
        }
    }
    *out = '\0';
}

int itc_send_redirect(struct itc_task *task, const struct call_address *to, const char *number,
                      int value, const char *text)
{
    itc_redirect_msg m;
    address_msg(m, msg_redirect, to);
    copy_text(m.number, sizeof m.number, number);
    m.value = value;
    copy_text(m.text, sizeof m.text, text);
    // Only redirects from "sip" to "pbx" are decoded; in other directions the text passes
    // unchanged. Decoding runs on the copy in the record, so the caller's string is left alone,
    // and an escape cut off by the field size stays literal.
    if (strcmp(task->name, "sip") == 0 && strcmp(to->task, "pbx") == 0)
        percent_decode(m.text);
    return itc_send_message(task, to->task, &m, sizeof m);
}

int itc_send_restart_all_regs(struct itc_task *task, const char *dst, const uint8_t flags[8], int mode)
{
    itc_restart_all_regs_msg m;
    memset(&m, 0, sizeof m);
    m.type = msg_restart_all_regs;
    // flags must point to 8 readable bytes; unlike data in itc_send_restart_blf, it may not be
    // NULL.
    memcpy(m.flags, flags, 8);
    m.mode = mode;
    return itc_send_message(task, dst, &m, sizeof m);
}

int itc_send_waiting(struct itc_task *task, const struct call_address *to, const int values[5])
{
    itc_waiting_msg m;
    address_msg(m, msg_waiting, to);
    // The size comes from the record's field, so the caller's array must be at least that long.
    memcpy(m.values, values, sizeof m.values);
    return itc_send_message(task, to->task, &m, sizeof m);
}

int itc_send_restart(struct itc_task *task, const char *dst, int shutdown, uint32_t mask, int mode)
{
    itc_restart_msg m;
    memset(&m, 0, sizeof m);
    m.type = msg_restart;
    m.shutdown = (uint8_t)shutdown;
    m.mask = mask;
    m.mode = mode;
    return itc_send_message(task, dst, &m, sizeof m);
}

int itc_send_restart_blf(struct itc_task *task, const char *dst, const uint8_t data[8], int value)
{
    itc_restart_blf_msg m;
    memset(&m, 0, sizeof m);
    m.type = msg_restartBLF;
    // Without data the eight bytes stay zero from the memset.
    if (data)
        memcpy(m.data, data, sizeof m.data);
    m.value = value;
    return itc_send_message(task, dst, &m, sizeof m);
}

int itc_send_dvo_sip(struct itc_task *task, const char *dst, int port, int64_t value,
                     const char *text, int value2)
{
    itc_dvo_sip_msg m;
    memset(&m, 0, sizeof m);
    m.type = msg_dvo_sip;
    m.port = port;
    m.value = value;
    copy_text(m.text, sizeof m.text, text);
    m.value2 = value2;
    return itc_send_message(task, dst, &m, sizeof m);
}

int itc_send_tone(struct itc_task *task, const char *dst, int port, int tone, int value)
{
    itc_tone_msg m;
    memset(&m, 0, sizeof m);
    m.type = msg_tone;
    m.port = (uint8_t)port;
    m.tone = tone;
    // Tone 5 carries its value in a field of its own; for other tones it is narrowed to one byte,
    // so 300 would arrive as 44. The field not chosen stays 0.
    if (tone == 5)
        m.value5 = value;
    else
        m.value_byte = (uint8_t)value;
    return itc_send_message(task, dst, &m, sizeof m);
}

int itc_send_sip_message(struct itc_task *task, const char *dst, int account, const char *user,
                         const char *host, int host_port, const char *text, size_t len)
{
    itc_sip_message_msg m;
    memset(&m, 0, sizeof m);
    m.type = msg_sip_message;
    m.port = (uint8_t)account;
    copy_text(m.task, 16, task->name);
    copy_text(m.user, sizeof m.user, user);
    copy_text(m.host, sizeof m.host, host);
    m.host_port = host_port;
    // Both a pointer and a non-zero length are needed; otherwise the message goes out with a null
    // text and length 0. The copy has no terminator, so the receiver must go by text_len.
    if (text && len) {
        m.text = (char *)malloc(len);
        if (!m.text)
            return -1;
        memcpy(m.text, text, len);
        m.text_len = len;
    }
    int n = itc_send_message(task, dst, &m, sizeof m);
    // The block is still owned here when the send failed. After a successful send it must not be
    // touched, as the receiver may already have freed it.
    if (n < 0)
        free(m.text);
    return n;
}

int itc_send_ras_event(struct itc_task *task, const char *dst, int port)
{
    itc_ras_event_msg m = {msg_ras_event, port};
    return itc_send_message(task, dst, &m, sizeof m);
}

int send_rtcp_drop_clear(uint32_t call_id)
{
    struct call_address to;
    // The port stays 0, so the message names its call by call_id alone.
    memset(&to, 0, sizeof to);
    to.call_id = call_id;
    copy_text(to.task, sizeof to.task, "sip");
    return itc_send_clear_ex(&pbx_task, &to, 21, 0);
}
