/* INFO inside a call: DTMF and flash relays played by the media engine, tone requests for the
 * pbx side, and the INFO requests the phone sends for digits and supplementary-service codes. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <sofia-sip/nua_tag.h>
#include <sofia-sip/sip_status.h>
#include <sofia-sip/url.h>

#include "links/send_message_to_modules.h"
#include "sip/pbx_sip.h"

#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

// The scans below read "%20s" into buffers of SIGNAL_MAX + 1 bytes, so this number and the width
// in those formats have to change together.
#define SIGNAL_MAX 20
#define DIGIT_FLASH 16
// Both values travel in the same int as a character code: 16 lies below the printable characters
// and 255 stands for a request whose signal came out empty.
#define DIGIT_NONE 255

// tone_type_of() returns the index of a name plus one, so the order here has to stay that of its
// table: "busy" at index 3 gives TONE_BUSY, 4.
enum sscc_tone { TONE_BEEP = 1, TONE_SPECIALDIAL, TONE_RINGBACK, TONE_BUSY };

static void respond_ok(nua_t *nua, nua_handle_t *nh)
{
    nua_respond(nh, SIP_200_OK, NUTAG_WITH_THIS(nua), SIPTAG_ALLOW_EVENTS_STR(SIP_ALLOW_EVENTS), TAG_END());
}

static void respond_unsupported(nua_t *nua, nua_handle_t *nh)
{
    nua_respond(nh, SIP_415_UNSUPPORTED_MEDIA, NUTAG_WITH_THIS(nua), TAG_END());
}

/* The text after the first name in body read as " = %20s"; empty when it does not read. */
static void read_value_after(const char *body, const char *name, char out[SIGNAL_MAX + 1])
{
    // Cleared first, so a body without the name leaves an empty string and not old stack bytes.
    out[0] = '\0';
    const char *p = strstr(body, name);
    // A blank in a scanf format matches any run of white space, none included, so "Signal=5" and
    // "Signal = 5" both give "5". The word ends at the next white space, which keeps the CR LF
    // before the following field out of it. The name is searched with its case.
    if (p && sscanf(p + strlen(name), " = %20s", out) != 1)
        out[0] = '\0';
}

static int starts_with_nocase(const char *text, const char *prefix)
{
    return strncasecmp(text, prefix, strlen(prefix)) == 0;
}

/* A "play tone NAME" body of the event families: logged, nothing is played. */
static void play_tone_request(const char *body)
{
    char copy[256];
    // strtok_r() writes terminators into the text it splits, so the caller's body is left alone
    // and a copy is cut up. A body longer than 255 characters is shortened, which does not matter
    // for three leading words.
    snprintf(copy, sizeof copy, "%s", body);
    char *save = NULL;
    char *first = strtok_r(copy, " \r\n", &save);
    char *second = first ? strtok_r(NULL, " \r\n", &save) : NULL;
    char *third = second ? strtok_r(NULL, " \r\n", &save) : NULL;
    if (first && second && strcasecmp(first, "play") == 0 && strcasecmp(second, "tone") == 0) {
        LOG_I("Start playing tone '%s'\n", third ? third : "");
        LOG_I("Tone id is %d\n", -1);
    }
}

static int tone_type_of(const char *value)
{
    static const char *const names[] = {"beep", "specialdial", "ringback", "busy"};
    for (int i = 0; i < 4; i++)
        if (strcmp(value, names[i]) == 0)
            return i + 1;
    // Zero is kept free for the parser's "no tone type seen", so an unknown name has to be
    // negative.
    return -1;
}

/* Span of text at p up to one of stops, leading blanks skipped. */
static const char *field_span(const char *p, const char *stops, size_t *len)
{
    while (*p == ' ' || *p == '\t')
        p++;
    *len = strcspn(p, stops);
    return p;
}

/* Tone request of an "application/sscc" body: 0 understood (or no tone type), 1 an unknown
 * tone type. */
static int sscc_tone_parse(struct sip_call *call, const char *body)
{
    // type stays 0 until a tone-type field is read; such a body is accepted but sends no message.
    int type = 0, unknown = 0;
    int values[4] = {0, 0, 0, 0}; /* beep duration, beep gap, beep times, dial timer */
    static const char *const names[] = {"beep-duration", "beep-gap", "beep-times", "dial-timer"};
    const char *p = body;
    // One pass handles one "name=value" field. "tone-type=busy;dial-timer=5" gives type 4 in the
    // first pass and values[3] = 5 in the second, so the message built below is 4 0 0 0 5.
    while (*p) {
        size_t nlen, vlen = 0;
        const char *name = field_span(p, "=;\r\n", &nlen);
        // The name ends at '=' or at a separator. Without '=' value stays NULL and the field is
        // dropped, while p has still moved on.
        p = name + nlen;
        const char *value = NULL;
        if (*p == '=') {
            value = field_span(p + 1, ";\r\n", &vlen);
            p = value + vlen;
        }
        // Steps over one separator, but not over the terminating zero, which has to stay in place
        // to end the loop. After CR the LF is left over; it makes an empty name in the next pass
        // and is dropped by the check below.
        if (*p)
            p++;
        if (!value || nlen == 0)
            continue;
        char n[32], v[64];
        // The spans point into the body and have no terminator, hence the length-limited print. An
        // over-long name is cut to 31 characters, still longer than the known names, so it cannot
        // match one by accident.
        snprintf(n, sizeof n, "%.*s", (int)nlen, name);
        snprintf(v, sizeof v, "%.*s", (int)vlen, value);
        if (strcmp(n, "tone-type") == 0) {
            type = tone_type_of(v);
            // The mark sticks: a later known tone-type replaces type but does not clear unknown,
            // and then no message is sent.
            unknown |= type < 0;
            continue;
        }
        for (int i = 0; i < 4; i++)
            if (strcmp(n, names[i]) == 0)
                values[i] = (int)strtol(v, NULL, 10);
    }
    if (unknown)
        return 1;
    if (type > 0 && sip_stack.task) {
        // The message order differs from the table order: type, beep times, beep duration, beep
        // gap, dial timer. Fields the body did not name go out as 0.
        int msg[5] = {type, values[2], values[0], values[1], values[3]};
        LOG_I("sscc tone: %d %d %d %d %d\n", msg[0], msg[1], msg[2], msg[3], msg[4]);
        struct call_address to = peer_address(call);
        itc_send_waiting(sip_stack.task, &to, msg);
    }
    return 0;
}

// Once there is a sip, each path through here sends one final answer: 200, 415 for a missing or
// unsupported body, or 500 when the copy fails. The first three type families differ in how signal
// is read; the digit is then played in one common place.
void self_i_info(struct sip_call *call, nua_t *nua, nua_handle_t *nh, sip_t const *sip)
{
    if (!sip) {
        LOG_W("%s(): no sip - exiting\n", "self_i_info");
        return;
    }
    const char *type = sip->sip_content_type ? sip->sip_content_type->c_type : NULL;
    const sip_payload_t *pl = sip->sip_payload;
    if (!type || !pl || !pl->pl_data) {
        LOG_E("%s() no payload %p or/and content type %p", "self_i_info", (const void *)pl, (const void *)type);
        respond_unsupported(nua, nh);
        return;
    }
    // The payload comes with a length, and the string functions below need a terminated text. The
    // copy belongs to the call's home, so each exit after this point has to free it or it stays
    // until the home goes.
    char *body = su_strndup(call->home, pl->pl_data, pl->pl_len);
    if (!body) {
        nua_respond(nh, SIP_500_INTERNAL_SERVER_ERROR, NUTAG_WITH_THIS(nua), TAG_END());
        return;
    }
    LOG_I("%s() Got CT <%s> PL <%s>", "self_i_info", type, body);
    char signal[SIGNAL_MAX + 1] = "";
    if (strcmp(type, "application/dtmf-relay") == 0 || strcmp(type, "application/hook-flash") == 0 ||
        strcmp(type, "audio/telephone-event") == 0) {
        read_value_after(body, "Signal", signal);
        char duration[SIGNAL_MAX + 1];
        read_value_after(body, "Duration", duration);
    } else if (strcmp(type, "application/dtmf") == 0 || strcmp(type, "application/broadsoft") == 0) {
        const char *event = strstr(body, "event");
        // Without the word "event" the body may be a tone request. That is logged and answered
        // with 200, and no digit is played.
        if (!event) {
            play_tone_request(body);
            respond_ok(nua, nh);
            su_free(call->home, body);
            return;
        }
        // Reads the word after "event", whose five letters are skipped: "event 5" gives "5".
        if (sscanf(event + 5, "%20s", signal) != 1)
            signal[0] = '\0';
    } else if (strcmp(type, "application/sscc") == 0) {
        sscc_tone_parse(call, body);
        respond_ok(nua, nh);
        su_free(call->home, body);
        return;
    } else {
        LOG_E("%s() content type <%s> not supported", "self_i_info", type);
        respond_unsupported(nua, nh);
        su_free(call->home, body);
        return;
    }
    su_free(call->home, body);
    LOG_I("%s() signal is <%s>", "self_i_info", signal);
    // Used in the log lines alone, so a call without an endpoint shows up there as endpoint 0.
    int port = call->endpoint ? call->endpoint->index : 0;
    // Holds a character code, not a number: signal "5" gives 53. Just the first character counts,
    // so "12" plays as "1".
    int digit;
    if (starts_with_nocase(signal, "hf") || starts_with_nocase(signal, "hook-flash") ||
        starts_with_nocase(signal, "event flashhook") || signal[0] == '!')
        digit = DIGIT_FLASH;
    else
        digit = signal[0] ? (unsigned char)signal[0] : DIGIT_NONE;
    if (digit == DIGIT_FLASH)
        LOG_I("%s: endpoint %d: FLASH\n", sip_stack.name, port);
    else
        LOG_I("%s: endpoint %d: digit %d\n", sip_stack.name, port, digit);
    // In other hold states the digit is dropped, yet the request still gets its 200, since the
    // INFO itself was understood.
    if (call->hold_state == 0 || call->hold_state == 3)
        sendPlayDTMF(digit);
    respond_ok(nua, nh);
}

void self_on_digit(void *msg)
{
    const struct itc_digit_msg *m = (const struct itc_digit_msg *)msg;
    struct sip_call *call = sip_call_find(m->call_id);
    LOG_I("%s: call %08x: endpoint %d: digit %c\n", sip_stack.name, m->call_id, m->port, m->digit);
    if (!call) {
        LOG_I("%s: call %08x not found\n", sip_stack.name, m->call_id);
        return;
    }
    int method = call->codecs.dtmf_method;
    // Methods 3 and 4 send the digit as INFO. With another value, or when the call has no handle
    // or is neither outgoing nor connected, the code ends at the inband log line and sends nothing
    // itself.
    if (method == 3 || method == 4) {
        if (call->nh && (call->flags & (CALL_OUTGOING | CALL_CONNECTED))) {
            LOG_I("Profile ID = %d\n", call->profile);
            LOG_I("%s: call %08x: INFO to " URL_PRINT_FORMAT "\n", sip_stack.name, call->call_id,
                  URL_PRINT_ARGS(sip_call_to_url(call)));
            char body[64];
            // Digit 5 becomes "Signal=5" and "Duration=80" on two lines; the duration is fixed and
            // does not follow how long the key was held.
            snprintf(body, sizeof body, "Signal=%c\r\nDuration=80\r\n", m->digit);
            nua_info(call->nh, SIPTAG_CONTENT_TYPE_STR("application/dtmf-relay"), SIPTAG_PAYLOAD_STR(body),
                     TAG_END());
            return;
        }
        LOG_E("%s: call %08x: invalid call state!\n", sip_stack.name, call->call_id);
    }
    LOG_I("%s: call %08x inband transfer %c\n", sip_stack.name, call->call_id, m->digit);
}

void self_on_sscc_number(void *msg)
{
    const struct itc_sscc_number_msg *m = (const struct itc_sscc_number_msg *)msg;
    char text[sizeof m->text];
    // The precision stops the read one byte before the end of the message field, so a field
    // without a terminator is not read past its end.
    snprintf(text, sizeof text, "%.*s", (int)sizeof m->text - 1, m->text);
    // An empty text skips the lookup and leaves by the same silent return as an unknown call.
    struct sip_call *call = text[0] ? sip_call_find(m->call_id) : NULL;
    if (!call || !call->nh)
        return;
    // "digit=", CR LF and the terminator need 9 bytes beyond the text, so 16 extra leave room for
    // the longest one.
    char body[sizeof text + 16];
    snprintf(body, sizeof body, "digit=%s\r\n", text);
    nua_info(call->nh, SIPTAG_CONTENT_TYPE_STR("application/sscc"), SIPTAG_PAYLOAD_STR(body), TAG_END());
}
