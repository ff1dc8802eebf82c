/* Capability SDP of an account and the telephone-event list parser. */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "sip/pbx_sip.h"

// Builds the audio media section of an account's capability SDP from its codec settings and turns
// event lists such as "0-15" into a 256-bit mask. build_caps_sdp walks the priority positions and
// lets put_codec fill two bounded buffers side by side, payload numbers and attribute lines, which
// are joined behind the m= line at the end. The telephone-event payload number follows the codecs,
// and its events go back to the caller as a mask made by fmtp_parse.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

#define CODEC_POSITIONS 20
#define DEFAULT_TELEPHONE_EVENT_PT 101

// Bit e % 8 of mask[e / 8] stands for event e, so "0-15" sets the first two bytes to 0xFF and "16"
// sets bit 0 of mask[2]. An empty text yields an empty mask; a null argument leaves the mask as it
// was.
void fmtp_parse(const char *text, uint8_t mask[32])
{
    if (!text || !mask) {
        LOG_E("%s() fmtp %p, mask %p", "fmtp_parse", (const void *)text, (void *)mask);
        return;
    }
    memset(mask, 0, 32);
    const char *s = text;
    while (*s) {
        if (*s < '0' || *s > '9') {
            s++;
            continue;
        }
        long first = 0, last;
        while (*s >= '0' && *s <= '9')
            first = first * 10 + (*s++ - '0') * (first < 100000);
        last = first;
        // A dash counts as a range only when a digit follows; in "5-" it is skipped like any other
        // separator and just event 5 is set.
        if (*s == '-' && s[1] >= '0' && s[1] <= '9') {
            s++;
            last = 0;
            while (*s >= '0' && *s <= '9')
                last = last * 10 + (*s++ - '0') * (last < 100000);
        }
        // A reversed range such as "9-3" sets nothing, and the 255 limit keeps the index inside
        // the 32 bytes.
        for (long e = first; e <= last && e <= 255; e++)
            mask[e / 8] |= (uint8_t)(1u << (e % 8));
    }
}

/* Appends to a fixed buffer; output is cut at its end, never past it. */
struct sdp_text {
    char *buf;
    size_t size, len;
};

static void put(struct sdp_text *t, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
static void put(struct sdp_text *t, const char *fmt, ...)
{
    if (t->len >= t->size)
        return;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(t->buf + t->len, t->size - t->len, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length it wanted, not what it wrote, so a cut text parks len on the
    // terminating NUL and later calls add nothing.
    if (n > 0)
        t->len = t->len + (size_t)n < t->size ? t->len + (size_t)n : t->size - 1;
}

/* One codec item of the fixed order: payload list entry and attribute lines. */
static void put_codec(int item, const struct codec_settings *cs, struct sdp_text *pl, struct sdp_text *at)
{
    switch (item) {
    case ORDER_G711A:
        put(pl, " 8");
        put(at, "\na=rtpmap:8 PCMA/8000");
        break;
    case ORDER_G711U:
        put(pl, " 0");
        put(at, "\na=rtpmap:0 PCMU/8000");
        break;
    case ORDER_G729:
    case ORDER_G729A:
    case ORDER_G729B:
        put(pl, " 18");
        put(at, "\na=rtpmap:18 G729/8000\na=fmtp:18 annexb=%s", item == ORDER_G729B ? "yes" : "no");
        break;
    case ORDER_G726_24:
        put(pl, " %d", cs->pt_g726_24);
        put(at, "\na=rtpmap:%d G726-24/8000", cs->pt_g726_24);
        break;
    case ORDER_G726_32:
        put(pl, " %d", cs->pt_g726_32);
        put(at, "\na=rtpmap:%d G726-32/8000", cs->pt_g726_32);
        break;
    case ORDER_G723:
        put(pl, " 4");
        put(at, "\na=rtpmap:4 G723/8000");
        if (!cs->g723_high_rate)
            put(at, "\na=fmtp:4 annexa=no");
        break;
    case ORDER_G722:
        put(pl, " %d", cs->g722_pt);
        put(at, "\na=rtpmap:%d G722/8000/1\na=fmtp:%d bitrate=%d", cs->g722_pt, cs->g722_pt, cs->g722_bitrate);
        break;
    case ORDER_OPUS:
        put(pl, " %d", cs->opus_pt);
        put(at, "\na=rtpmap:%d opus/48000/2\na=fmtp:%d cbr=%d; %s", cs->opus_pt, cs->opus_pt, cs->opus_cbr,
            cs->opus_wideband ? "maxplaybackrate=16000; maxaveragebitrate=20000; sprop-maxcapturerate=16000"
                              : "maxplaybackrate=8000; maxaveragebitrate=12000; sprop-maxcapturerate=8000");
        break;
    case ORDER_ILBC:
        put(pl, " %d", cs->ilbc_pt);
        put(at, "\na=rtpmap:%d iLBC/8000\na=fmtp:%d mode=%d", cs->ilbc_pt, cs->ilbc_pt, cs->ilbc_mode);
        break;
    }
}

/* The fixed order in which items of one priority position are appended. The wideband G.711
 * items are never ordered (no setting enables them), so they never appear. */
static const int caps_order[] = {ORDER_G711A,   ORDER_G711U,   ORDER_G729, ORDER_G729A, ORDER_G729B,
                                 ORDER_G726_24, ORDER_G726_32, ORDER_G723, ORDER_G722,  ORDER_OPUS,
                                 ORDER_ILBC};

void build_caps_sdp(int account, int srtp, const struct codec_settings *cs, char *out, size_t size,
                    uint8_t tel_events[32])
{
    (void)account;
    char payloads[256], attrs[768];
    struct sdp_text pl = {payloads, sizeof payloads, 0}, at = {attrs, sizeof attrs, 0};
    payloads[0] = attrs[0] = '\0';
    // Lower positions come first: G711U at 0 and G711A at 1 give " 0 8", while a tie at 0 follows
    // caps_order and gives " 8 0". Items whose position lies outside 0..19 are left out.
    for (int pos = 0; pos < CODEC_POSITIONS; pos++)
        for (size_t i = 0; i < sizeof caps_order / sizeof caps_order[0]; i++)
            if (cs->order[caps_order[i]] == pos)
                put_codec(caps_order[i], cs, &pl, &at);
    // Tested before the telephone-event number is added, which would otherwise hide that no codec
    // was chosen.
    if (pl.len == 0) {
        put(&pl, " 8 0");
        put(&at, "\na=rtpmap:8 PCMA/8000\na=rtpmap:0 PCMU/8000");
    }
    int method = cs->dtmf_method == 2 || cs->dtmf_method == 4;
    int flash = cs->flash_transfer == 1;
    // Cleared even when no events are offered, so the caller never sees an old mask.
    memset(tel_events, 0, 32);
    if (method || flash) {
        int pt = cs->rfc2833_pt < 1 ? DEFAULT_TELEPHONE_EVENT_PT : cs->rfc2833_pt;
        fmtp_parse(method && flash ? "0-16" : method ? "0-15" : "16", tel_events);
        put(&pl, " %d", pt);
    }
    put(&at, "\n");
    // The payload list brings its own leading space: no codecs, method 2 and rfc2833_pt 0 give
    // "RTP/AVP 8 0 101".
    snprintf(out, size, "m=audio 0 RTP/%s%s%s", srtp ? "SAVP" : "AVP", payloads, attrs);
}
