/* SDP writers of a codec set: per codec family its payload list entries and attribute lines,
 * the option lines, and the codec lines by the account's priority order. */
#include <stdarg.h>
#include <stdio.h>

#include "sip/pbx_sip.h"

#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

// Upper bound of the priority scan in sdp_codecs_codec_lines: positions 0 to 19 are visited, so a
// codec whose order is negative or above 19 gets no line.
#define CODEC_POSITIONS 20

// Formats the new piece on the stack, then builds old text plus piece as a fresh string on home. A
// NULL *text counts as empty, so a tail can start with both pointers NULL. One call adds at most
// 511 characters; anything longer is cut, so long output must be split over several calls.
int sdp_append(su_home_t *home, char **text, const char *fmt, ...)
{
    char piece[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(piece, sizeof piece, fmt, ap);
    va_end(ap);
    char *joined = su_sprintf(home, "%s%s", *text ? *text : "", piece);
    // On failure *text still points to the old, intact string.
    if (!joined)
        return -1;
    // The old text is an input of the join above, so it can be freed only now. Pointers a caller
    // kept to the previous text are dangling after this.
    su_free(home, *text);
    *text = joined;
    return 0;
}

// Returns -1 itself so that a writer can log and leave in one statement.
static int bad(const char *fn, const void *c, const void *home)
{
    LOG_E("%s() bad params c %p, home %p", fn, c, home);
    return -1;
}

// Debug trace only: an empty list is not an error, and the writer that follows then appends
// nothing and returns 0.
static void say(const char *fn, const char *family, const void *list)
{
    LOG_D("%s() %s: %s", fn, family, list ? "have one at last" : "do not have any");
}

// Shared by both G.711 laws; only the encoding name differs. Each attribute carries its newline in
// front, so the text can follow an m= line directly and ends without a newline. An entry with pt 8
// and vbd on, named PCMA, adds " 8" to the formats and "a=rtpmap:8 PCMA/8000" and "a=gpmd:8
// vbd=yes" to the attributes.
static int g711(su_home_t *home, const struct g711_item *list, const char *name, struct sdp_tail *t)
{
    for (const struct g711_item *i = list; i; i = i->next) {
        if (sdp_append(home, &t->formats, " %d", i->pt) < 0 ||
            sdp_append(home, &t->attrs, "\na=rtpmap:%d %s/8000", i->pt, name) < 0)
            return -1;
        // The gpmd line appears only when vbd was stated for this entry; an explicit "no" is
        // written, an unstated one is left out.
        if (i->vbd_present && sdp_append(home, &t->attrs, "\na=gpmd:%d vbd=%s", i->pt, i->vbd_on ? "yes" : "no") < 0)
            return -1;
    }
    return 0;
}

int sdp_codecs_g711a_add_to_media_attrs(su_home_t *home, const struct sdp_codecs *c, struct sdp_tail *t)
{
    if (!home || !c || !t)
        return bad("sdp_codecs_g711a_add_to_media_attrs", c, home);
    say("sdp_codecs_g711a_add_to_media_attrs", "g711a", c->g711a);
    return g711(home, c->g711a, "PCMA", t);
}

int sdp_codecs_g711u_add_to_media_attrs(su_home_t *home, const struct sdp_codecs *c, struct sdp_tail *t)
{
    if (!home || !c || !t)
        return bad("sdp_codecs_g711u_add_to_media_attrs", c, home);
    say("sdp_codecs_g711u_add_to_media_attrs", "g711u", c->g711u);
    return g711(home, c->g711u, "PCMU", t);
}

// Maps the stored mode_set index to its fmtp text. An index outside 0..3 gives "3,4", the same
// text as index 2, so the table is never read out of bounds.
static const char *mode_set_text(int index)
{
    static const char *const texts[] = {"3", "4", "3,4", "4,3"};
    return index >= 0 && index <= 3 ? texts[index] : "3,4";
}

// Wideband counterpart of g711(): the clock rate is 16000 and every entry gets a mode-set fmtp
// line.
static int g711wb(su_home_t *home, const struct g711wb_item *list, const char *name, struct sdp_tail *t)
{
    for (const struct g711wb_item *i = list; i; i = i->next)
        if (sdp_append(home, &t->formats, " %d", i->pt) < 0 ||
            sdp_append(home, &t->attrs, "\na=rtpmap:%d %s/16000\na=fmtp:%d mode-set=%s", i->pt, name, i->pt,
                       mode_set_text(i->mode_set)) < 0)
            return -1;
    return 0;
}

int sdp_codecs_g711a_wb_add_to_media_attrs(su_home_t *home, const struct sdp_codecs *c, struct sdp_tail *t)
{
    if (!home || !c || !t)
        return bad("sdp_codecs_g711a_wb_add_to_media_attrs", c, home);
    say("sdp_codecs_g711a_wb_add_to_media_attrs", "g711a_wb", c->g711a_wb);
    return g711wb(home, c->g711a_wb, "PCMA-WB", t);
}

int sdp_codecs_g711u_wb_add_to_media_attrs(su_home_t *home, const struct sdp_codecs *c, struct sdp_tail *t)
{
    if (!home || !c || !t)
        return bad("sdp_codecs_g711u_wb_add_to_media_attrs", c, home);
    say("sdp_codecs_g711u_wb_add_to_media_attrs", "g711u_wb", c->g711u_wb);
    return g711wb(home, c->g711u_wb, "PCMU-WB", t);
}

// The fmtp line is built from two independent options. High rate with annexa off gives
// "bitrate=6.3; annexa=no"; with only one option present, its text stands alone without the
// separator.
int sdp_codecs_g7231_add_to_media_attrs(su_home_t *home, const struct sdp_codecs *c, struct sdp_tail *t)
{
    if (!home || !c || !t)
        return bad("sdp_codecs_g7231_add_to_media_attrs", c, home);
    say("sdp_codecs_g7231_add_to_media_attrs", "g723", c->g723);
    for (const struct g723_item *i = c->g723; i; i = i->next) {
        if (sdp_append(home, &t->formats, " %d", i->pt) < 0 ||
            sdp_append(home, &t->attrs, "\na=rtpmap:%d G723/8000", i->pt) < 0)
            return -1;
        // With neither option stated there is nothing to put in an fmtp line, so the entry ends
        // with its rtpmap.
        if (!i->rate_present && !i->annexa_present)
            continue;
        const char *rate = !i->rate_present ? "" : i->high_rate ? "bitrate=6.3" : "bitrate=5.3";
        const char *annexa = !i->annexa_present ? "" : i->annexa_on ? "annexa=yes" : "annexa=no";
        if (sdp_append(home, &t->attrs, "\na=fmtp:%d %s%s%s", i->pt, rate,
                       i->rate_present && i->annexa_present ? "; " : "", annexa) < 0)
            return -1;
    }
    return 0;
}

// G.729 has no list in the set: its payload number is the static 18, and the variants differ only
// in the annexb value. Calling it twice on one tail would list 18 twice, so the caller must choose
// a single variant.
static int g729(su_home_t *home, struct sdp_tail *t, const char *fn, const char *annexb)
{
    if (!home || !t) {
        LOG_E("%s() bad params home %p", fn, (void *)home);
        return -1;
    }
    if (sdp_append(home, &t->formats, " 18") < 0 ||
        sdp_append(home, &t->attrs, "\na=rtpmap:18 G729/8000\na=fmtp:18 annexb=%s", annexb) < 0)
        return -1;
    return 0;
}

int sdp_codecs_g729_add_to_media_attrs(su_home_t *home, struct sdp_tail *t)
{
    return g729(home, t, "sdp_codecs_g729_add_to_media_attrs", "no");
}

// Writes exactly the same lines as the plain G.729 writer, as SDP tells the two apart by nothing
// but annexb.
int sdp_codecs_g729a_add_to_media_attrs(su_home_t *home, struct sdp_tail *t)
{
    return g729(home, t, "sdp_codecs_g729a_add_to_media_attrs", "no");
}

int sdp_codecs_g729b_add_to_media_attrs(su_home_t *home, struct sdp_tail *t)
{
    return g729(home, t, "sdp_codecs_g729b_add_to_media_attrs", "yes");
}

static int g726(su_home_t *home, const struct g726_item *list, const char *name, struct sdp_tail *t)
{
    for (const struct g726_item *i = list; i; i = i->next)
        if (sdp_append(home, &t->formats, " %d", i->pt) < 0 ||
            sdp_append(home, &t->attrs, "\na=rtpmap:%d %s/8000", i->pt, name) < 0)
            return -1;
    return 0;
}

int sdp_codecs_g726_24_add_to_media_attrs(su_home_t *home, const struct sdp_codecs *c, struct sdp_tail *t)
{
    if (!home || !c || !t)
        return bad("sdp_codecs_g726_24_add_to_media_attrs", c, home);
    say("sdp_codecs_g726_24_add_to_media_attrs", "g726_24", c->g726_24);
    return g726(home, c->g726_24, "G726-24", t);
}

int sdp_codecs_g726_32_add_to_media_attrs(su_home_t *home, const struct sdp_codecs *c, struct sdp_tail *t)
{
    if (!home || !c || !t)
        return bad("sdp_codecs_g726_32_add_to_media_attrs", c, home);
    say("sdp_codecs_g726_32_add_to_media_attrs", "g726_32", c->g726_32);
    return g726(home, c->g726_32, "G726-32", t);
}

// The mode goes out as stored in the entry, without a range check here, so whoever adds the entry
// must have settled it.
int sdp_codecs_ilbc_add_to_media_attrs(su_home_t *home, const struct sdp_codecs *c, struct sdp_tail *t)
{
    if (!home || !c || !t)
        return bad("sdp_codecs_ilbc_add_to_media_attrs", c, home);
    say("sdp_codecs_ilbc_add_to_media_attrs", "ilbc", c->ilbc);
    for (const struct ilbc_item *i = c->ilbc; i; i = i->next)
        if (sdp_append(home, &t->formats, " %d", i->pt) < 0 ||
            sdp_append(home, &t->attrs, "\na=rtpmap:%d iLBC/8000\na=fmtp:%d mode=%d", i->pt, i->pt, i->mode) < 0)
            return -1;
    return 0;
}

int sdp_codecs_rfc2833_add_to_media_attrs(su_home_t *home, const struct sdp_codecs *c, struct sdp_tail *t)
{
    if (!home || !c || !t)
        return bad("sdp_codecs_rfc2833_add_to_media_attrs", c, home);
    char events[200];
    // The mask is turned into text first because an empty result also decides whether anything is
    // written.
    event_mask_text(c->rfc2833_events, events, sizeof events);
    // A telephone-event payload without any events is dropped entirely, so neither the payload
    // number nor an rtpmap appears. With pt 101 and events 0 to 15 the result is " 101" plus
    // "a=fmtp:101 0-15" after its rtpmap.
    if (!c->rfc2833_present || !events[0])
        return 0;
    if (sdp_append(home, &t->formats, " %d", c->rfc2833_pt) < 0 ||
        sdp_append(home, &t->attrs, "\na=rtpmap:%d telephone-event/8000\na=fmtp:%d %s", c->rfc2833_pt,
                   c->rfc2833_pt, events) < 0)
        return -1;
    return 0;
}

// The event range 192-194 is fixed text; only the payload number comes from the set.
int sdp_codecs_nse_add_to_media_attrs(su_home_t *home, const struct sdp_codecs *c, struct sdp_tail *t)
{
    if (!home || !c || !t)
        return bad("sdp_codecs_nse_add_to_media_attrs", c, home);
    if (!c->nse_present)
        return 0;
    if (sdp_append(home, &t->formats, " %d", c->nse_pt) < 0 ||
        sdp_append(home, &t->attrs, "\na=rtpmap:%d X-NSE/8000\na=fmtp:%d 192-194", c->nse_pt, c->nse_pt) < 0)
        return -1;
    return 0;
}

// The set is not const here because a zero ptime is replaced in place: a reader of the set after
// this call can see another value than one before it. The line is session text only, so the
// payload list is untouched.
int sdp_codecs_ptime_add_to_attrs(su_home_t *home, struct sdp_codecs *c, const struct codec_settings *cs,
                                  struct sdp_tail *t)
{
    if (!home || !c || !t)
        return bad("sdp_codecs_ptime_add_to_attrs", c, home);
    if (!c->ptime_present)
        return 0;
    if (c->ptime == 0 && cs)
        c->ptime = cs->ptime_g711a;
    return sdp_append(home, &t->attrs, "\na=ptime:%d", c->ptime);
}

// Direction and type are table indexes, and a value outside the table falls back to "-". Direction
// 3, on, type 2 gives "a=ecan:fb on G168".
int sdp_codecs_ecan_add_to_attrs(su_home_t *home, const struct sdp_codecs *c, struct sdp_tail *t)
{
    static const char *const dirs[] = {"-", "f", "b", "fb"};
    static const char *const types[] = {"-", "G165", "G168"};
    if (!home || !c || !t)
        return bad("sdp_codecs_ecan_add_to_attrs", c, home);
    if (!c->ecan_present)
        return 0;
    return sdp_append(home, &t->attrs, "\na=ecan:%s %s %s", dirs[c->ecan_dir >= 0 && c->ecan_dir <= 3 ? c->ecan_dir : 0],
                      c->ecan_on ? "on" : "off", types[c->ecan_type >= 0 && c->ecan_type <= 2 ? c->ecan_type : 0]);
}

int sdp_codecs_ssup_add_to_attrs(su_home_t *home, const struct sdp_codecs *c, struct sdp_tail *t)
{
    if (!home || !c || !t)
        return bad("sdp_codecs_ssup_add_to_attrs", c, home);
    if (!c->ssup_present)
        return 0;
    // The four dashes fill the remaining silenceSupp fields, which the attribute requires, as
    // unspecified.
    return sdp_append(home, &t->attrs, "\na=silenceSupp:%s - - - -", c->ssup_on ? "on" : "off");
}

int sdp_codecs_set_hold_attrs(su_home_t *home, struct sdp_tail *t)
{
    // No codec set is involved, so the c in the logged message is always null and says nothing
    // about the cause.
    if (!home || !t)
        return bad("sdp_codecs_set_hold_attrs", NULL, home);
    return sdp_append(home, &t->attrs, "\na=sendonly");
}

// Walks the positions upwards, so the payload list comes out in the account's order, which SDP
// reads as preference. Codecs sharing a position are all written, in the order of the tests below.
// Telephone-event, NSE and the option lines are not added here; the caller appends them itself.
void sdp_codecs_codec_lines(su_home_t *home, const struct sdp_codecs *c, const struct codec_settings *cs,
                            struct sdp_tail *t)
{
    if (!home || !c || !cs || !t)
        return;
    int g729 = cs->order[ORDER_G729], g729a = cs->order[ORDER_G729A], g729b = cs->order[ORDER_G729B];
    for (int pos = 0; pos < CODEC_POSITIONS; pos++) {
        // At most one of the three variants is written, since all use payload 18: G.729B wins if
        // it has a position, then G.729, then G.729A. With G.729 at 2, G.729A at 0 and G.729B at
        // -1, position 0 writes nothing and position 2 writes annexb=no.
        if (c->g729_present) {
            if (g729 == pos && g729b < 0)
                sdp_codecs_g729_add_to_media_attrs(home, t);
            if (g729a == pos && g729b < 0 && g729 < 0)
                sdp_codecs_g729a_add_to_media_attrs(home, t);
            if (g729b == pos)
                sdp_codecs_g729b_add_to_media_attrs(home, t);
        }
        // A position alone is not enough: the codec must also be usable, and its list must hold an
        // entry, otherwise the writer adds nothing.
        if (codec_order_index(cs, ITC_CODEC_G711A) == pos && codec_usable(cs, ITC_CODEC_G711A))
            sdp_codecs_g711a_add_to_media_attrs(home, c, t);
        if (codec_order_index(cs, ITC_CODEC_G711U) == pos && codec_usable(cs, ITC_CODEC_G711U))
            sdp_codecs_g711u_add_to_media_attrs(home, c, t);
        /* G.723, PCMA-WB, PCMU-WB and iLBC have no media engine: never written. */
        if (codec_order_index(cs, ITC_CODEC_G726_24) == pos && codec_usable(cs, ITC_CODEC_G726_24))
            sdp_codecs_g726_24_add_to_media_attrs(home, c, t);
        if (codec_order_index(cs, ITC_CODEC_G726_32) == pos && codec_usable(cs, ITC_CODEC_G726_32))
            sdp_codecs_g726_32_add_to_media_attrs(home, c, t);
        if (codec_order_index(cs, ITC_CODEC_G722) == pos && codec_usable(cs, ITC_CODEC_G722))
            sdp_codecs_g722_add_to_media_attrs(home, c, t);
        if (codec_order_index(cs, ITC_CODEC_OPUS) == pos && codec_usable(cs, ITC_CODEC_OPUS))
            sdp_codecs_opus_add_to_media_attrs(home, c, t);
    }
}
