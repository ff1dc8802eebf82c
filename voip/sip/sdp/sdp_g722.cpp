/* G.722 entries of a codec set: the offer's entry, a remote rtpmap's entry and its SDP lines. */
#include "sip/pbx_sip.h"

// Turns codec settings into G.722 entries of a call's codec set and later prints those entries as
// SDP text. Both ways in, the offer's and the remote rtpmap's, end in one helper and differ only
// in the payload type and in the checks before it. The printing step walks the list they filled,
// so entries must be added before the SDP tail is made.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

// Packet time and bitrate come from the settings even for a remote rtpmap; its fmtp is not read
// here.
static int add_g722(struct sip_call *call, struct sdp_codecs *c, int pt, const struct codec_settings *cs)
{
    struct g722_item *i = sdp_codecs_new_g722(call, c);
    if (!i)
        return -1;
    i->pt = pt;
    i->ptime = cs->g722_ptime;
    i->bitrate = cs->g722_bitrate;
    return 0;
}

int sdp_codecs_g722_init(struct sip_call *call, struct sdp_codecs *c, const struct codec_settings *cs)
{
    if (!call || !c || !cs)
        return -1;
    if (add_g722(call, c, cs->g722_pt, cs) < 0) {
        LOG_E("%s() can`t allocate memory for g722 params", "sdp_codecs_init");
        return -1;
    }
    return 0;
}

int sdp_codecs_add_g722_item(struct sip_call *call, struct sdp_codecs *c, const sdp_rtpmap_t *rm,
                             const struct codec_settings *cs)
{
    static const char fn[] = "sdp_codecs_add_g722_item";
    if (!call || !c || !rm || !cs) {
        LOG_E("%s() wrong param c %p", fn, (const void *)c);
        return -1;
    }
    // The 1 keeps a codec that is switched off apart from the error -1; read_rtpmap counts only 0
    // as shared.
    if (!codec_usable(cs, ITC_CODEC_G722)) {
        LOG_I("%s: \xd0\xa1odec not included", fn);
        return 1;
    }
    if (add_g722(call, c, (int)rm->rm_pt, cs) < 0) {
        LOG_E("%s() can`t allocate memory for new item", fn);
        return -1;
    }
    return 0;
}

int sdp_codecs_g722_add_to_media_attrs(su_home_t *home, const struct sdp_codecs *c, struct sdp_tail *t)
{
    if (!home || !c || !t) {
        LOG_E("%s() bad params c %p, home %p", "sdp_codecs_g722_add_to_media_attrs", (const void *)c, (void *)home);
        return -1;
    }
    LOG_D("%s() g722: %s", "sdp_codecs_g722_add_to_media_attrs", c->g722 ? "have one at last" : "do not have any");
    // Payload type 9 adds " 9" to formats and its rtpmap and fmtp lines to attrs. The rate reads
    // 8000 because RTP fixes that clock for G.722, although it samples at 16 kHz.
    for (const struct g722_item *i = c->g722; i; i = i->next)
        if (sdp_append(home, &t->formats, " %d", i->pt) < 0 ||
            sdp_append(home, &t->attrs, "\na=rtpmap:%d G722/8000/1\na=fmtp:%d bitrate=%d", i->pt, i->pt,
                       i->bitrate) < 0)
            return -1;
    return 0;
}
