/* Opus entries of a codec set: the offer's entry, a remote rtpmap's entry and its SDP lines. */
#include <string.h>

#include "sip/pbx_sip.h"

// Turns Opus settings and remote rtpmap entries into items of a codec set, then writes that set
// out as SDP text. An offer starts with one item built purely from the local settings, while a
// remote rtpmap adds an item only when it fits those settings. The writer later walks the
// resulting list.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

static int add_opus(struct sip_call *call, struct sdp_codecs *c, int pt, const struct codec_settings *cs)
{
    struct opus_item *i = sdp_codecs_new_opus(call, c);
    if (!i)
        return -1;
    i->pt = pt;
    i->ptime = cs->opus_ptime;
    i->cbr = cs->opus_cbr;
    i->wideband = cs->opus_wideband;
    return 0;
}

int sdp_codecs_opus_init(struct sip_call *call, struct sdp_codecs *c, const struct codec_settings *cs)
{
    if (!call || !c || !cs)
        return -1;
    if (add_opus(call, c, cs->opus_pt, cs) < 0) {
        LOG_E("%s: can`t allocate memory for OPUS params", "sdp_codecs_opus_init");
        return -1;
    }
    return 0;
}

int sdp_codecs_add_opus_item(struct sip_call *call, struct sdp_codecs *c, const sdp_rtpmap_t *rm,
                             const struct codec_settings *cs)
{
    static const char fn[] = "sdp_codecs_add_opus_item";
    if (!call || !c || !rm || !cs) {
        LOG_E("%s() wrong param c %p", fn, (const void *)c);
        return -1;
    }
    if (!codec_usable(cs, ITC_CODEC_OPUS)) {
        LOG_I("%s: \xd0\xa1odec not included", fn);
        return 1;
    }
    // Without an fmtp the entry is accepted on the local settings alone. With one, a missing
    // "cbr=1" counts as variable rate and a missing "maxplaybackrate=8000" as wideband, so "cbr=1"
    // against opus_cbr 0 returns 1 and adds nothing.
    if (rm->rm_fmtp) {
        int cbr = strstr(rm->rm_fmtp, "cbr=1") != NULL;
        int wideband = strstr(rm->rm_fmtp, "maxplaybackrate=8000") == NULL;
        if (cbr != (cs->opus_cbr != 0) || wideband != (cs->opus_wideband != 0)) {
            LOG_I("%s: SDP didn't match", fn);
            return 1;
        }
    }
    // The remote payload number is kept, so the lines written later use the peer's numbering.
    if (add_opus(call, c, (int)rm->rm_pt, cs) < 0) {
        LOG_E("%s: can`t allocate memory for new item", fn);
        return -1;
    }
    return 0;
}

int sdp_codecs_opus_add_to_media_attrs(su_home_t *home, const struct sdp_codecs *c, struct sdp_tail *t)
{
    if (!home || !c || !t) {
        LOG_E("%s() bad params c %p, home %p", "sdp_codecs_opus_add_to_media_attrs", (const void *)c, (void *)home);
        return -1;
    }
    LOG_D("%s() opus: %s", "sdp_codecs_opus_add_to_media_attrs", c->opus ? "have one at last" : "do not have any");
    // Attributes start with a newline rather than end with one. An item with pt 107 adds " 107" to
    // the formats and "\na=rtpmap:107 opus/48000/2" plus its fmtp to the attributes.
    for (const struct opus_item *i = c->opus; i; i = i->next)
        if (sdp_append(home, &t->formats, " %d", i->pt) < 0 ||
            sdp_append(home, &t->attrs, "\na=rtpmap:%d opus/48000/2\na=fmtp:%d cbr=%d; %s", i->pt, i->pt, i->cbr,
                       i->wideband ? "maxplaybackrate=16000; maxaveragebitrate=20000; sprop-maxcapturerate=16000"
                                   : "maxplaybackrate=8000; maxaveragebitrate=12000; sprop-maxcapturerate=8000") < 0)
            return -1;
    return 0;
}
