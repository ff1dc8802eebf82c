/* The codec set of a call: codec numbers, filling for an offer or emptying for an answer,
 * adders, setters and readers, the telephone-event masks and the packet time rules. */
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "sip/pbx_sip.h"

// Describes what a call can send and receive as one list per codec, except G.729, which is a
// single flag because its variants share payload type 18. sdp_codecs_init empties the set and, for
// an offer, refills it from the call's settings; the adders append entries and the setters adjust
// them by payload type. Later self_itc_codec maps a payload type from the SDP back to a codec
// number and its options. Telephone events are kept as a 256-bit mask that is narrowed to what the
// account allows. List memory comes from the call's home, so sdp_codecs_free needs that same home.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

#define DEFAULT_TELEPHONE_EVENT_PT 101

// Never returns NULL, so the result can go straight into a %s. Numbers outside 1 to 20 and the
// gaps in the table, such as 13, give the placeholder text.
const char *itc_codec_name(int codec)
{
    static const char *const names[21] = {
        NULL,       "G.711A",  "G.711U",  "G.729A",  "G.729B", "G.729AB", "G.729",
        "G.7231",   "G.726-24", "G.726-32", "T.38",  "PCMA-WB", "PCMU-WB", NULL,
        "OPUS",     NULL,       NULL,       NULL,    NULL,      "iLBC",    "G722"};
    return codec >= 1 && codec <= 20 && names[codec] ? names[codec] : "__ITC_CODEC_NONE";
}

// Ignores case and returns 0 for an unknown or NULL name. These are not the display names of
// itc_codec_name: "PCMA" gives 1, while number 1 is displayed as "G.711A", which would give 0
// here.
int codec_number_by_name(const char *name)
{
    static const struct {
        const char *name;
        int codec;
    } table[] = {{"PCMA", 1},     {"PCMU", 2},     {"G729A", 3},    {"G729B", 4},    {"G729AB", 5},
                 {"G729", 6},     {"G723", 7},     {"G726-24", 8},  {"G726-32", 9},  {"PCMA-WB", 11},
                 {"PCMU-WB", 12}, {"OPUS", 14},    {"iLBC", 19},    {"G722", 20}};
    if (!name)
        return 0;
    for (const auto &e : table)
        if (strcasecmp(e.name, name) == 0)
            return e.codec;
    return 0;
}

// Gives the codec's place in the configured order; the callers take a negative value as disabled.
// NULL settings and numbers without a case, such as 5 and 10, also give -1 and so count as
// disabled.
int codec_order_index(const struct codec_settings *cs, int codec)
{
    if (!cs)
        return -1;
    switch (codec) {
    case 1: return cs->order[ORDER_G711A];
    case 2: return cs->order[ORDER_G711U];
    case 3: return cs->order[ORDER_G729A];
    case 4: return cs->order[ORDER_G729B];
    case 6: return cs->order[ORDER_G729];
    case 7: return cs->order[ORDER_G723];
    case 8: return cs->order[ORDER_G726_24];
    case 9: return cs->order[ORDER_G726_32];
    case 11: return cs->order[ORDER_PCMA_WB];
    case 12: return cs->order[ORDER_PCMU_WB];
    case 14: return cs->order[ORDER_OPUS];
    case 19: return cs->order[ORDER_ILBC];
    case 20: return cs->order[ORDER_G722];
    default: return -1;
    }
}

// Codecs that the parser and the lookups know but that must not be negotiated.
// log_unsupported_once has its own list of the same four, so a change here has to be made there
// too.
static int without_media_engine(int codec)
{
    return codec == ITC_CODEC_G7231 || codec == ITC_CODEC_ILBC || codec == ITC_CODEC_PCMA_WB ||
           codec == ITC_CODEC_PCMU_WB;
}

// The gate for everything put into an offer. NULL settings give 0, because codec_order_index then
// returns -1.
int codec_usable(const struct codec_settings *cs, int codec)
{
    return !without_media_engine(codec) && codec_order_index(cs, codec) >= 0;
}

// One enabled variant out of three is enough, since all of them use the same payload type. cs must
// not be NULL.
static int g729_usable(const struct codec_settings *cs)
{
    return cs->order[ORDER_G729] >= 0 || cs->order[ORDER_G729A] >= 0 || cs->order[ORDER_G729B] >= 0;
}

// Always yields an index to use: the endpoint's if it is an account, else the call's profile if
// that is in range, else 0. A result of 0 may therefore mean either the first account or that
// nothing fitted.
int sip_call_account(const struct sip_call *call)
{
    if (!call)
        return 0;
    if (call->endpoint && call->endpoint->index < SIP_ACCOUNTS)
        return call->endpoint->index;
    return call->profile >= 0 && call->profile < SIP_ACCOUNTS ? call->profile : 0;
}

/* Once per call: the codecs the configuration enables that no media engine here runs. */
static void log_unsupported_once(struct sdp_codecs *c, const struct codec_settings *cs)
{
    // The flag is shared with sdp_codecs_note_unsupported, so whichever of the two logs first
    // silences the other. sdp_codecs_init does not reset it, which keeps a repeated offer from
    // logging again.
    if (c->unsupported_logged)
        return;
    static const int codecs[] = {ITC_CODEC_G7231, ITC_CODEC_ILBC, ITC_CODEC_PCMA_WB, ITC_CODEC_PCMU_WB};
    // The loop goes on after a match, so this single pass names every enabled codec of the list
    // before the flag blocks later calls.
    for (int codec : codecs)
        if (codec_order_index(cs, codec) >= 0) {
            LOG_D("%s: %s is enabled but never offered or accepted (no media engine codec)\n", "sdp_codecs",
                  itc_codec_name(codec));
            c->unsupported_logged = 1;
        }
}

void sdp_codecs_note_unsupported(struct sdp_codecs *c, int codec)
{
    if (c && !c->unsupported_logged && without_media_engine(codec)) {
        LOG_D("%s: %s in a remote offer is never accepted (no media engine codec)\n", "sdp_codecs",
              itc_codec_name(codec));
        c->unsupported_logged = 1;
    }
}

/* --- adders --- */

template <typename T> static T *append_item(struct sip_call *call, T **list)
{
    // The zeroed memory matters: it makes next NULL, which ends the list, and leaves fields that
    // an adder does not set, such as vbd_on, at 0.
    T *item = (T *)su_zalloc(call->home, sizeof(T));
    if (!item)
        return NULL;
    // Walking the address of the link instead of the item lets an empty list work without a
    // special case. Appending at the tail keeps the order of adding, and the lookups return the
    // first entry with a matching payload type.
    while (*list)
        list = &(*list)->next;
    *list = item;
    return item;
}

// Leaves the list head NULL, so freeing twice does no harm and the list can be filled again.
template <typename T> static void free_list(su_home_t *home, T **list)
{
    while (*list) {
        // The link has to be read before the item is freed.
        T *next = (*list)->next;
        su_free(home, *list);
        *list = next;
    }
}

// Contains a return of -1 and reads a variable named call from the function around it, so it fits
// only functions that return int and have that parameter.
#define CHECK_SET(c, fn)                                           \
    if (!(c) || !call) {                                           \
        LOG_E("%s() wrong param c %p", fn, (const void *)(c));     \
        return -1;                                                 \
    }
// This also returns from the enclosing function. The do/while wrapper makes it a single statement,
// so it can stand under an if without braces.
#define NO_MEMORY(fn)                                              \
    do {                                                           \
        LOG_E("%s() can`t allocate memory for new item", fn);      \
        return -1;                                                 \
    } while (0)

// The item is filled by a brace list in declaration order, starting with the link to the next
// item. A change to the order of fields in g723_item must be matched here. NULL is right for the
// link because the item has just become the tail.
int sdp_codecs_add_g723_item(struct sip_call *call, struct sdp_codecs *c, int pt, int rate_present, int high_rate,
                             int annexa_present, int annexa_on)
{
    LOG_D("%s() pt %d, rate %d/%d, annexa %d/%d", "sdp_codecs_add_g723_item", pt, rate_present, high_rate,
          annexa_present, annexa_on);
    CHECK_SET(c, "sdp_codecs_add_g723_item");
    struct g723_item *i = append_item(call, &c->g723);
    if (!i)
        NO_MEMORY("sdp_codecs_add_g723_item");
    *i = {NULL, pt, rate_present, high_rate, annexa_present, annexa_on};
    return 0;
}

// Serves both the A-law and the u-law list. The voice-band data fields stay 0 until
// sdp_codecs_g711_item_set_vbd finds the entry by its payload type.
static int add_g711(struct sip_call *call, struct g711_item **list, int pt, const char *fn)
{
    struct g711_item *i = append_item(call, list);
    if (!i)
        NO_MEMORY(fn);
    i->pt = pt;
    return 0;
}

int sdp_codecs_add_g711a_item(struct sip_call *call, struct sdp_codecs *c, int pt)
{
    LOG_D("%s() pt %d", "sdp_codecs_add_g711a_item", pt);
    CHECK_SET(c, "sdp_codecs_add_g711a_item");
    return add_g711(call, &c->g711a, pt, "sdp_codecs_add_g711a_item");
}

int sdp_codecs_add_g711u_item(struct sip_call *call, struct sdp_codecs *c, int pt)
{
    LOG_D("%s() pt %d", "sdp_codecs_add_g711u_item", pt);
    CHECK_SET(c, "sdp_codecs_add_g711u_item");
    return add_g711(call, &c->g711u, pt, "sdp_codecs_add_g711u_item");
}

static int add_g726(struct sip_call *call, struct g726_item **list, int pt, const char *fn)
{
    struct g726_item *i = append_item(call, list);
    if (!i)
        NO_MEMORY(fn);
    i->pt = pt;
    return 0;
}

int sdp_codecs_add_g726_24_item(struct sip_call *call, struct sdp_codecs *c, int pt)
{
    LOG_D("%s() pt %d", "sdp_codecs_add_g726_24_item", pt);
    CHECK_SET(c, "sdp_codecs_add_g726_24_item");
    return add_g726(call, &c->g726_24, pt, "sdp_codecs_add_g726_24_item");
}

int sdp_codecs_add_g726_32_item(struct sip_call *call, struct sdp_codecs *c, int pt)
{
    LOG_D("%s() pt %d", "sdp_codecs_add_g726_32_item", pt);
    CHECK_SET(c, "sdp_codecs_add_g726_32_item");
    return add_g726(call, &c->g726_32, pt, "sdp_codecs_add_g726_32_item");
}

// The mode set is kept per entry, and sdp_codecs_itc_who_is_it hands it out again in the param
// option.
static int add_g711wb(struct sip_call *call, struct g711wb_item **list, int mode_set, int pt, const char *fn)
{
    struct g711wb_item *i = append_item(call, list);
    if (!i)
        NO_MEMORY(fn);
    i->mode_set = mode_set;
    i->pt = pt;
    return 0;
}

int sdp_codecs_add_g711a_wb_item(struct sip_call *call, struct sdp_codecs *c, int mode_set, int pt)
{
    LOG_D("%s() mode-set %d, pt %d", "sdp_codecs_add_g711a_wb_item", mode_set, pt);
    CHECK_SET(c, "sdp_codecs_add_g711a_wb_item");
    return add_g711wb(call, &c->g711a_wb, mode_set, pt, "sdp_codecs_add_g711a_wb_item");
}

int sdp_codecs_add_g711u_wb_item(struct sip_call *call, struct sdp_codecs *c, int mode_set, int pt)
{
    LOG_D("%s() mode-set %d, pt %d", "sdp_codecs_add_g711u_wb_item", mode_set, pt);
    CHECK_SET(c, "sdp_codecs_add_g711u_wb_item");
    return add_g711wb(call, &c->g711u_wb, mode_set, pt, "sdp_codecs_add_g711u_wb_item");
}

int sdp_codecs_add_ilbc_item(struct sip_call *call, struct sdp_codecs *c, int pt, int mode)
{
    LOG_D("%s() pt %d, mode %d", "sdp_codecs_add_ilbc_item", pt, mode);
    CHECK_SET(c, "sdp_codecs_add_ilbc_item");
    struct ilbc_item *i = append_item(call, &c->ilbc);
    if (!i)
        NO_MEMORY("sdp_codecs_add_ilbc_item");
    i->pt = pt;
    i->mode = mode;
    // The iLBC mode is its frame length in milliseconds, so it also becomes the packet time of the
    // whole set. After adding mode 30, sdp_codecs_get_ptime reports 30 as present and does not
    // look at the configuration.
    c->ptime_present = 1;
    c->ptime = mode;
    return 0;
}

/* Opus and G.722 entries are added in their own files, through these. */
struct opus_item *sdp_codecs_new_opus(struct sip_call *call, struct sdp_codecs *c)
{
    // Returns the zeroed entry already linked into the list, or NULL when memory runs out. There
    // is no CHECK_SET here, so call and c must be valid.
    return append_item(call, &c->opus);
}

struct g722_item *sdp_codecs_new_g722(struct sip_call *call, struct sdp_codecs *c)
{
    return append_item(call, &c->g722);
}

/* --- setters and readers --- */

void sdp_codecs_g711_item_set_vbd(struct sdp_codecs *c, int pt, int present, int on)
{
    if (!c)
        return;
    // The u-law list is searched first and the first hit ends both loops, so at most one entry
    // changes. An unknown payload type changes nothing.
    struct g711_item *hit = NULL;
    for (struct g711_item *i = c->g711u; i && !hit; i = i->next)
        if (i->pt == pt)
            hit = i;
    for (struct g711_item *i = c->g711a; i && !hit; i = i->next)
        if (i->pt == pt)
            hit = i;
    if (hit) {
        hit->vbd_present = present;
        hit->vbd_on = on;
    }
}

// Accepts a NULL set and returns NULL for it, which is why the two setters below need no check of
// their own.
static struct g723_item *g723_by_pt(struct sdp_codecs *c, int pt)
{
    for (struct g723_item *i = c ? c->g723 : NULL; i; i = i->next)
        if (i->pt == pt)
            return i;
    return NULL;
}

void sdp_codecs_g7231_item_set_highrate(struct sdp_codecs *c, int pt, int present, int high)
{
    struct g723_item *i = g723_by_pt(c, pt);
    if (i) {
        i->rate_present = present;
        i->high_rate = high;
    }
}

// Annex A is the silence suppression of G.723.1. The value stored here replaces the set-wide one
// when sdp_codecs_itc_who_is_it resolves this payload type.
void sdp_codecs_g7231_item_set_ssup(struct sdp_codecs *c, int pt, int present, int on)
{
    struct g723_item *i = g723_by_pt(c, pt);
    if (i) {
        i->annexa_present = present;
        i->annexa_on = on;
    }
}

// The set-wide default for silence suppression, used for codecs that have no value of their own.
void sdp_codecs_set_ssup(struct sdp_codecs *c, int present, int on)
{
    LOG_D("%s() present %d, on %d", "sdp_codecs_set_ssup", present, on);
    if (!c)
        return;
    c->ssup_present = present;
    c->ssup_on = on;
}

void sdp_codecs_set_ecan(struct sdp_codecs *c, int present, int dir, int on, int type)
{
    LOG_D("%s() present %d, dir %d, on %d, type %d", "sdp_codecs_set_ecan", present, dir, on, type);
    if (!c)
        return;
    c->ecan_present = present;
    c->ecan_dir = dir;
    c->ecan_on = on;
    c->ecan_type = type;
}

void sdp_codecs_set_nse(struct sdp_codecs *c, int present, int pt)
{
    if (!c)
        return;
    c->nse_present = present;
    c->nse_pt = pt;
}

// With present at 0 the stored value is only a fallback: sdp_codecs_get_ptime may then replace it
// with a configured packet time.
void sdp_codecs_set_ptime(struct sdp_codecs *c, int present, int value)
{
    if (!c)
        return;
    c->ptime_present = present;
    c->ptime = value;
}

// Each output pointer may be NULL. With a NULL set nothing is written, so a caller has to
// initialise its variables first.
void sdp_codecs_get_ssup_ecan(const struct sdp_codecs *c, int *ssup_on, int *ecan_on)
{
    if (!c)
        return;
    if (ssup_on)
        *ssup_on = c->ssup_on;
    if (ecan_on)
        *ecan_on = c->ecan_on;
}

void sdp_codecs_get_nse(const struct sdp_codecs *c, int *present, int *pt)
{
    if (!c)
        return;
    if (present)
        *present = c->nse_present;
    if (pt)
        *pt = c->nse_pt;
}

// The mask is copied out, so the caller's 32 bytes do not follow later changes to the set.
void sdp_codecs_get_rfc2833(const struct sdp_codecs *c, int *present, int *pt, uint8_t mask[32])
{
    if (!c)
        return;
    LOG_D("%s: present=%d pt=%d\n", "sdp_codecs_get_rfc2833", c->rfc2833_present, c->rfc2833_pt);
    if (present)
        *present = c->rfc2833_present;
    if (pt)
        *pt = c->rfc2833_pt;
    if (mask)
        memcpy(mask, c->rfc2833_events, 32);
}

/* --- init --- */

static const char *event_list_of(const struct codec_settings *cs)
{
    // Digits and hook flash are chosen independently: events 0 to 15 are the DTMF keys and 16 is
    // the flash. With both enabled the list is "0-16", with flash alone "16", and with neither it
    // is empty, which sdp_codecs_init takes as no telephone-event.
    int method = cs->dtmf_method == 2 || cs->dtmf_method == 4;
    int flash = cs->flash_transfer == 1;
    return method && flash ? "0-16" : method ? "0-15" : flash ? "16" : "";
}

// Frees only the lists. Flags and numbers such as g729_present, the event mask and the packet time
// keep their values.
void sdp_codecs_free(su_home_t *home, struct sdp_codecs *c)
{
    if (!home || !c)
        return;
    free_list(home, &c->g723);
    free_list(home, &c->g711a);
    free_list(home, &c->g711u);
    free_list(home, &c->g726_32);
    free_list(home, &c->g726_24);
    free_list(home, &c->g711a_wb);
    free_list(home, &c->g711u_wb);
    free_list(home, &c->g722);
    free_list(home, &c->ilbc);
    free_list(home, &c->opus);
}

// The list heads must be NULL or valid on entry, because the old entries are freed first. There is
// no return value: if an entry cannot be added, the function stops and the set keeps what was
// added so far.
void sdp_codecs_init(struct sip_call *call, struct sdp_codecs *c, int offer)
{
    if (!c || !call) {
        LOG_E("%s() no c param", "sdp_codecs_init");
        return;
    }
    const struct codec_settings *cs = &call->codecs;
    LOG_D("%s: init call sdp (%s)", "sdp_codecs_init", offer ? "offer" : "empty");
    c->ssup_present = 1;
    // An enabled G.729B forces silence suppression on, since Annex B is exactly that; otherwise
    // the configured setting decides.
    c->ssup_on = cs->order[ORDER_G729B] >= 0 ? 1 : cs->silence_suppression;
    c->ecan_present = 0;
    c->ecan_dir = 3;
    c->ecan_on = cs->echo_canceller;
    c->ecan_type = 0;
    c->nse_present = c->nse_pt = 0;
    c->ptime_present = c->ptime = 0;
    sdp_codecs_free(call->home, c);
    // An empty set has no codec and no telephone-event, while the silence and echo settings made
    // above stay in force.
    if (!offer) {
        c->rfc2833_present = c->rfc2833_pt = 0;
        memset(c->rfc2833_events, 0, sizeof c->rfc2833_events);
        c->g729_present = 0;
        return;
    }
    c->rfc2833_pt = cs->rfc2833_pt <= 0 ? DEFAULT_TELEPHONE_EVENT_PT : cs->rfc2833_pt;
    const char *events = event_list_of(cs);
    // An outgoing call takes telephone-event from the configuration each time. On any other call a
    // value of 0 stays 0, so a repeated offer does not bring back what was switched off earlier.
    if ((call->flags & CALL_OUTGOING) || c->rfc2833_present)
        c->rfc2833_present = events[0] != '\0';
    // Also needed for an empty list, because parsing it clears the mask left from before.
    fmtp_parse(events, c->rfc2833_events);
    c->g729_present = g729_usable(cs);
    log_unsupported_once(c, cs);

    if (codec_usable(cs, ITC_CODEC_OPUS) && sdp_codecs_opus_init(call, c, cs) < 0)
        return;
    // 8 and 0 are the fixed RTP payload types of A-law and u-law; the G.726 types have none fixed
    // here and come from the settings.
    if (codec_usable(cs, ITC_CODEC_G711A) && sdp_codecs_add_g711a_item(call, c, 8) < 0) {
        LOG_E("%s() can`t allocate memory for g711a params", "sdp_codecs_init");
        return;
    }
    if (codec_usable(cs, ITC_CODEC_G711U) && sdp_codecs_add_g711u_item(call, c, 0) < 0) {
        LOG_E("%s() can`t allocate memory for g711u params", "sdp_codecs_init");
        return;
    }
    if (codec_usable(cs, ITC_CODEC_G726_32) && sdp_codecs_add_g726_32_item(call, c, cs->pt_g726_32) < 0) {
        LOG_E("%s() can`t allocate memory for g726_32 params", "sdp_codecs_init");
        return;
    }
    if (codec_usable(cs, ITC_CODEC_G726_24) && sdp_codecs_add_g726_24_item(call, c, cs->pt_g726_24) < 0) {
        LOG_E("%s() can`t allocate memory for g726_24 params", "sdp_codecs_init");
        return;
    }
    if (codec_usable(cs, ITC_CODEC_G722) && sdp_codecs_g722_init(call, c, cs) < 0)
        return;
    // Reached only if all the entries above could be added.
    if (cs->modem_transfer == 3 || cs->modem_transfer == 4) {
        c->nse_present = 1;
        c->nse_pt = cs->xnse_pt;
    }
}

/* --- telephone-event --- */

/* A run of digits; a number past any event stops growing there (more digits would overflow). */
static long read_event_number(const char **s)
{
    long n = 0;
    // Digits past the limit are still consumed, otherwise the rest of a long number would be read
    // as a new one. The value cannot exceed 999999, which fits a 32-bit long.
    for (; **s >= '0' && **s <= '9'; (*s)++)
        if (n < 100000)
            n = n * 10 + (**s - '0');
    return n;
}

// Event e is bit e % 8 of byte e / 8. The text "0-15,16" sets bytes 0 and 1 to 0xff and byte 2 to
// 0x01. The mask is cleared first, so the result replaces the old one and is not merged with it.
void fmtp_parse(const char *text, uint8_t mask[32])
{
    if (!text || !mask) {
        LOG_E("%s() fmtp %p, mask %p", "fmtp_parse", (const void *)text, (void *)mask);
        return;
    }
    memset(mask, 0, 32);
    const char *s = text;
    while (*s) {
        // Anything that is not a digit counts as a separator, so commas, spaces and stray letters
        // are passed over.
        if (*s < '0' || *s > '9') {
            s++;
            continue;
        }
        long first = read_event_number(&s), last = first;
        // A dash makes a range only if a digit follows directly. "5-" is event 5 alone, and the
        // dash is then skipped as a separator.
        if (*s == '-' && s[1] >= '0' && s[1] <= '9') {
            s++;
            last = read_event_number(&s);
        }
        // The limit of 255 keeps the index inside the 32 bytes: "250-300" sets 250 to 255. A
        // reversed range such as "9-3" sets nothing.
        for (long e = first; e <= last && e <= 255; e++)
            mask[e / 8] |= (uint8_t)(1u << (e % 8));
    }
}

// e must be from 0 to 255. The shift binds tighter than the &, so the result is 0 or 1.
static int event_set(const uint8_t mask[32], int e)
{
    return mask[e / 8] >> (e % 8) & 1;
}

// The reverse of fmtp_parse: neighbouring events are joined, so a mask of 0xff, 0xff, 0x01 gives
// "0-16", and events 1, 3 and 4 give "1,3-4".
void event_mask_text(const uint8_t mask[32], char *out, size_t size)
{
    if (!out || size == 0)
        return;
    out[0] = '\0';
    if (!mask)
        return;
    size_t len = 0;
    for (int e = 0; e < 256; e++) {
        if (!event_set(mask, e))
            continue;
        int last = e;
        while (last < 255 && event_set(mask, last + 1))
            last++;
        int n = last > e ? snprintf(out + len, size - len, "%s%d-%d", len ? "," : "", e, last)
                         : snprintf(out + len, size - len, "%s%d", len ? "," : "", e);
        // An item that does not fit is dropped whole and the text ends after the one before it, so
        // a short buffer never shows a cut number.
        if (n < 0 || (size_t)n >= size - len) {
            out[len] = '\0';
            return;
        }
        len += (size_t)n;
        // The loop's own increment then moves on to last + 1, which is either clear or past the
        // end.
        e = last;
    }
}

// Stores the remote side's telephone-event after cutting its events down to those allowed for the
// account. All checks that can fail come before the first write, so -1 leaves the set unchanged.
// While present is set, pt must lie in the dynamic range of 96 to 127.
int sdp_codecs_set_rfc2833(struct sdp_codecs *c, int present, int pt, const char *fmtp, int account)
{
    if (!c || (present && (pt < 96 || pt > 127))) {
        LOG_E("%s() wrong param c %p, present %d, pt %d, fmtp %p", "sdp_codecs_set_rfc2833", (const void *)c,
              present, pt, (const void *)fmtp);
        return -1;
    }
    // A remote side that names no events is taken to support the DTMF keys, 0 to 15.
    if (present && !fmtp) {
        fmtp = "0-15";
        LOG_D("%s() wrong param fmtp, set fmtp default '%s'", "sdp_codecs_set_rfc2833", fmtp);
    }
    if (account < 0 || account >= SIP_ACCOUNTS) {
        LOG_E("%s() profile (%d) not find\n", "sdp_codecs_set_rfc2833", account);
        return -1;
    }
    // Without a list, which happens when present is 0, the old mask stays and is only narrowed
    // below.
    if (fmtp)
        fmtp_parse(fmtp, c->rfc2833_events);
    int any = 0;
    for (int i = 0; i < 32; i++) {
        // Only events both sides know survive. If the remote lists "0-16" and the account allows 0
        // to 15, byte 2 becomes 0x01 & 0x00 and event 16 is gone.
        c->rfc2833_events[i] &= sip_stack.tel_events[account][i];
        any |= c->rfc2833_events[i];
    }
    if (!any)
        LOG_D("%s() have no common rfc2833 events", "sdp_codecs_set_rfc2833");
    // Used for the log only; a mask with many scattered events may be shortened here without
    // affecting the stored one.
    char local[200];
    event_mask_text(c->rfc2833_events, local, sizeof local);
    LOG_D("%s() %s pt %d remote fmtp %s, local fmtp %s", "sdp_codecs_set_rfc2833", present ? "present" : "absent",
          pt, fmtp ? fmtp : "NULL", local);
    c->rfc2833_present = present;
    c->rfc2833_pt = pt;
    return 0;
}

void update_call_rfc2833_sdp(struct sip_call *call, const sdp_session_t *remote)
{
    if (!call || !remote)
        return;
    struct sdp_codecs *c = &call->codec_set;
    // The remote side can narrow telephone-event or switch it off, but not switch it on when the
    // local side has none.
    if (!c->rfc2833_present) {
        LOG_W("%s() no rfc2833 on local side - do not update from remote", "update_call_rfc2833_sdp");
        return;
    }
    // The first telephone-event entry in any media section decides, and later ones are not looked
    // at.
    for (const sdp_media_t *m = remote->sdp_media; m; m = m->m_next)
        for (const sdp_rtpmap_t *rm = m->m_rtpmaps; rm; rm = rm->rm_next)
            if (rm->rm_encoding && strcmp(rm->rm_encoding, "telephone-event") == 0) {
                sdp_codecs_set_rfc2833(c, 1, (int)rm->rm_pt, rm->rm_fmtp, sip_call_account(call));
                return;
            }
    LOG_D("no telephone-event in remote sdp - switch off in local");
    // After this the check at the top stops further updates, until sdp_codecs_init or another
    // caller of sdp_codecs_set_rfc2833 sets the flag again.
    sdp_codecs_set_rfc2833(c, 0, 0, NULL, sip_call_account(call));
}

/* --- lookups --- */

int sdp_codecs_itc_who_is_it(const struct sdp_codecs *c, int pt, struct codec_options *o)
{
    if (!c || !o)
        return 0;
    // Defaults for codecs without values of their own. The param option is not reset: it is
    // written only for the wideband G.711 codecs and iLBC, so it has meaning only when one of
    // those is returned.
    o->vbd = 0;
    o->ssup = c->ssup_on;
    o->ecan = c->ecan_on;
    o->high_rate = 1;
    // The lists are tried in a fixed order, so if two codecs had the same payload type, the one
    // searched first would win.
    for (const struct g711_item *i = c->g711u; i; i = i->next)
        if (i->pt == pt) {
            o->vbd = i->vbd_on;
            return ITC_CODEC_G711U;
        }
    for (const struct g711_item *i = c->g711a; i; i = i->next)
        if (i->pt == pt) {
            o->vbd = i->vbd_on;
            return ITC_CODEC_G711A;
        }
    for (const struct g723_item *i = c->g723; i; i = i->next)
        if (i->pt == pt) {
            // Here the entry's own Annex A and rate replace the defaults set above.
            o->ssup = i->annexa_on;
            o->high_rate = i->high_rate;
            return ITC_CODEC_G7231;
        }
    for (const struct g726_item *i = c->g726_32; i; i = i->next)
        if (i->pt == pt)
            return ITC_CODEC_G726_32;
    for (const struct g726_item *i = c->g726_24; i; i = i->next)
        if (i->pt == pt)
            return ITC_CODEC_G726_24;
    for (const struct g711wb_item *i = c->g711a_wb; i; i = i->next)
        if (i->pt == pt) {
            o->param = i->mode_set;
            return ITC_CODEC_PCMA_WB;
        }
    for (const struct g711wb_item *i = c->g711u_wb; i; i = i->next)
        if (i->pt == pt) {
            o->param = i->mode_set;
            return ITC_CODEC_PCMU_WB;
        }
    for (const struct ilbc_item *i = c->ilbc; i; i = i->next)
        if (i->pt == pt) {
            o->param = i->mode;
            return ITC_CODEC_ILBC;
        }
    for (const struct g722_item *i = c->g722; i; i = i->next)
        if (i->pt == pt)
            return ITC_CODEC_G722;
    for (const struct opus_item *i = c->opus; i; i = i->next)
        if (i->pt == pt)
            return ITC_CODEC_OPUS;
    // Payload type 18 normally ends here too, because G.729 has no list; self_itc_codec deals with
    // it before calling this function.
    return ITC_CODEC_NONE;
}

// Needs the media section as well as the payload type: an image section is T.38 whatever pt is,
// and a type other than audio or image gives 0. The options are filled in before these returns, so
// they also hold for T.38 and G.729.
int self_itc_codec(const sdp_media_t *m, int pt, const struct sip_call *call, struct codec_options *o)
{
    LOG_D("%s(): payload %d", "self_itc_codec", pt);
    if (!m || !call || !o)
        return 0;
    const struct sdp_codecs *c = &call->codec_set;
    o->vbd = 0;
    o->high_rate = 1;
    o->ssup = c->ssup_on;
    o->ecan = c->ecan_on;
    if (m->m_type != sdp_media_audio)
        return m->m_type == sdp_media_image ? ITC_CODEC_T38 : 0;
    // 18 is the fixed payload type of G.729, and only the format parameters tell the variants
    // apart. "annexb=no" gives G.729A and "annexb=yes" gives G.729B; no parameters also mean
    // G.729B, as Annex B is the default. Without a matching rtpmap, or with other parameters, the
    // result is plain G.729.
    if (pt == 18) {
        for (const sdp_rtpmap_t *rm = m->m_rtpmaps; rm; rm = rm->rm_next) {
            if (rm->rm_pt != 18)
                continue;
            if (!rm->rm_fmtp)
                return ITC_CODEC_G729B;
            if (strcasecmp(rm->rm_fmtp, "annexb=no") == 0)
                return ITC_CODEC_G729A;
            if (strcasecmp(rm->rm_fmtp, "annexb=yes") == 0)
                return ITC_CODEC_G729B;
        }
        return ITC_CODEC_G729;
    }
    return sdp_codecs_itc_who_is_it(c, pt, o);
}

// Only G.722 entries are searched, so 0 means either another codec or an unknown payload type.
int codec_bitrate_of(const struct sdp_codecs *c, int pt)
{
    for (const struct g722_item *i = c ? c->g722 : NULL; i; i = i->next)
        if (i->pt == pt)
            return i->bitrate;
    return 0;
}

/* --- packet time --- */

void sdp_codecs_get_ptime(const struct sdp_codecs *c, int *present, int *value, const struct sip_call *call)
{
    if (!c || !present || !value)
        return;
    *present = c->ptime_present;
    *value = c->ptime;
    // A packet time stored as present wins. Otherwise a configured one may be filled in below, but
    // *present stays 0, so the caller can still tell the two apart.
    if (c->ptime_present || !call || call->offered_count == 0)
        return;
    const struct codec_settings *cs = &call->codecs;
    // The first offered codec that is enabled and has a non-zero configured time decides, at most
    // five being looked at.
    for (int i = 0; i < call->offered_count && i < 5; i++) {
        int codec, ptime;
        // offered_codecs has a numbering of its own: here 1 is u-law and 2 is A-law, while
        // codec_number_by_name gives 1 for PCMA. The values must be translated before they meet
        // other codec numbers.
        switch (call->offered_codecs[i]) {
        case 1: codec = ITC_CODEC_G711U, ptime = cs->ptime_g711u; break;
        case 2: codec = ITC_CODEC_G711A, ptime = cs->ptime_g711a; break;
        case 3: codec = g729_usable(cs) ? ITC_CODEC_G729 : 0, ptime = cs->ptime_g729; break;
        case 6: codec = ITC_CODEC_G7231, ptime = cs->ptime_g723; break;
        case 8: codec = ITC_CODEC_G726_32, ptime = cs->ptime_g726_32; break;
        case 9: codec = ITC_CODEC_G726_24, ptime = cs->ptime_g726_24; break;
        case 10: codec = ITC_CODEC_PCMU_WB, ptime = cs->ptime_pcmu_wb; break;
        case 11: codec = ITC_CODEC_PCMA_WB, ptime = cs->ptime_pcma_wb; break;
        case 12: codec = ITC_CODEC_OPUS, ptime = cs->opus_ptime; break;
        case 13: codec = ITC_CODEC_G722, ptime = cs->g722_ptime; break;
        case 14: codec = ITC_CODEC_ILBC, ptime = cs->ilbc_mode; break;
        default: continue;
        }
        // G.729 was already checked with g729_usable, which accepts any variant, while
        // codec_usable would look only at the plain one. G.723.1, iLBC and the wideband G.711
        // codecs always fail codec_usable, so their cases never supply a time.
        int enabled = codec == ITC_CODEC_G729 ? 1 : codec_usable(cs, codec);
        if (codec && enabled && ptime != 0) {
            *value = ptime;
            LOG_D("%s () use config ptime\n", "sdp_codecs_get_ptime");
            return;
        }
    }
}

// Fits a remote packet time to what the codec supports, and returns -1 for NULL settings or an
// unknown codec. For G.711 a time of 25 becomes 20. A time of 3 becomes the minimum of 5 with
// check_bigger set, and the configured value without it.
int validate_ptime(const struct codec_settings *cs, int codec, int ptime, int check_bigger, int present)
{
    // The 0 at the end of each list stops the search and is never returned from it.
    static const int g711[] = {60, 50, 40, 30, 20, 10, 5, 0};
    static const int g729[] = {80, 70, 60, 50, 40, 30, 20, 10, 0};
    static const int g723[] = {90, 60, 30, 0};
    static const int g726[] = {60, 50, 40, 30, 20, 10, 0};
    static const int wb[] = {40, 35, 30, 25, 20, 15, 10, 5, 0};
    static const int opus[] = {90, 80, 70, 60, 50, 40, 30, 20, 10, 0};
    static const int ilbc[] = {20, 30, 0};
    static const int g722[] = {20, 0};
    if (!cs)
        return -1;
    const int *list;
    int configured, minimum;
    switch (codec) {
    case 1: list = g711, configured = cs->ptime_g711a, minimum = 5; break;
    case 2: list = g711, configured = cs->ptime_g711u, minimum = 5; break;
    // All four G.729 numbers share one list and one setting, including 5, which has no place in
    // the codec order.
    case 3: case 4: case 5: case 6: list = g729, configured = cs->ptime_g729, minimum = 10; break;
    case 7: list = g723, configured = cs->ptime_g723, minimum = 30; break;
    case 8: list = g726, configured = cs->ptime_g726_24, minimum = 10; break;
    case 9: list = g726, configured = cs->ptime_g726_32, minimum = 10; break;
    case 11: list = wb, configured = cs->ptime_pcma_wb, minimum = 5; break;
    case 12: list = wb, configured = cs->ptime_pcmu_wb, minimum = 5; break;
    case 14: list = opus, configured = cs->opus_ptime, minimum = 10; break;
    case 19: list = ilbc, configured = cs->ilbc_mode, minimum = 20; break;
    case 20: case 21: case 22: case 23: list = g722, configured = cs->g722_ptime, minimum = 20; break;
    default: return -1;
    }
    LOG_D("%s() codec %s, ptime %d, check_bigger %d, present %d", "validate_ptime", itc_codec_name(codec), ptime,
          check_bigger, present);
    // The configured value is returned as it stands, without being matched against the list.
    if (!present) {
        LOG_D("%s() using config %d", "validate_ptime", configured);
        return configured;
    }
    // The first entry not greater than the requested time is taken, so the result never exceeds
    // what was asked for.
    for (const int *p = list; *p; p++)
        if (*p <= ptime) {
            LOG_D("%s() using %d", "validate_ptime", *p);
            return *p;
        }
    // Reached when the time is below every entry. A time of 0 carries no request, so it falls
    // through to the configured value even with check_bigger set.
    if (check_bigger && ptime != 0) {
        LOG_D("%s() using min %d", "validate_ptime", minimum);
        return minimum;
    }
    LOG_D("%s() using config %d", "validate_ptime", configured);
    return configured;
}

/* --- dump --- */

static const char *pa(int present)
{
    return present ? "present" : "absent";
}

static const char *onoff(int on)
{
    return on ? "on" : "off";
}

// Writes the whole set to the debug log and changes nothing. G.729 does not appear, as it is a
// flag and not a list.
void sdp_codecs_dump(const struct sdp_codecs *c)
{
    static const char fn[] = "sdp_codecs_dump";
    if (!c)
        return;
    LOG_D("%s() ssup %s %s, ecan %s %s, rfc %s %d, nse %s %d, ptime %s %d", fn, pa(c->ssup_present),
          onoff(c->ssup_on), pa(c->ecan_present), onoff(c->ecan_on), pa(c->rfc2833_present), c->rfc2833_pt,
          pa(c->nse_present), c->nse_pt, pa(c->ptime_present), c->ptime);
    // Both format strings take the same single argument, so the choice between heading and "none"
    // can be made inside the call. The same form is used for each list below.
    LOG_D(c->g723 ? "%s() G723:" : "%s() G723: none", fn);
    for (const struct g723_item *i = c->g723; i; i = i->next)
        LOG_D("%s() PT %d, rate %s %s, ssup %s %s", fn, i->pt, pa(i->rate_present), i->high_rate ? "6.3" : "5.3",
              pa(i->annexa_present), onoff(i->annexa_on));
    LOG_D(c->g711a ? "%s() G711A:" : "%s() G711A: none", fn);
    for (const struct g711_item *i = c->g711a; i; i = i->next)
        LOG_D("%s() PT %d, vbd %s %s", fn, i->pt, pa(i->vbd_present), onoff(i->vbd_on));
    LOG_D(c->g711u ? "%s() G711U:" : "%s() G711U: none", fn);
    for (const struct g711_item *i = c->g711u; i; i = i->next)
        LOG_D("%s() PT %d, vbd %s %s", fn, i->pt, pa(i->vbd_present), onoff(i->vbd_on));
    LOG_D(c->g726_24 ? "%s() G726-24:" : "%s() G726-24: none", fn);
    for (const struct g726_item *i = c->g726_24; i; i = i->next)
        LOG_D("%s() PT %d", fn, i->pt);
    LOG_D(c->g726_32 ? "%s() G726-32:" : "%s() G726-32: none", fn);
    for (const struct g726_item *i = c->g726_32; i; i = i->next)
        LOG_D("%s() PT %d", fn, i->pt);
    LOG_D(c->g722 ? "%s() G722:" : "%s() G722: none", fn);
    for (const struct g722_item *i = c->g722; i; i = i->next)
        LOG_D("%s() PT %d, pte %d", fn, i->pt, i->ptime);
    LOG_D(c->opus ? "%s: OPUS:" : "%s: OPUS: none", fn);
    for (const struct opus_item *i = c->opus; i; i = i->next)
        LOG_D("%s: PT %d, pte %d", fn, i->pt, i->ptime);
    LOG_D(c->ilbc ? "%s() codec:" : "%s() codec: none", fn);
    for (const struct ilbc_item *i = c->ilbc; i; i = i->next) {
        LOG_D("%s() PT %d", fn, i->pt);
        LOG_D("%s() mode %d", fn, i->mode);
    }
}
