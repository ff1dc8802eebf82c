/* A pinned call's running media against the offer of a re-INVITE: its running codecs must
 * still be offered on the running port, sendrecv, with the same telephone-event payload. */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "sip/pbx_sip.h"
#include "sip/sdp/sdp_negotiate.h"
#include "sip/sdp/sdp_srtp.h"

#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

// Both limits count characters without the terminator; the buffers add one byte.
#define FMTP_MAX 255
#define ATTR_MAX 199

/* Lower-case copy of an fmtp into out (FMTP_MAX + 1 bytes); -1 when it is too long. */
static int fmtp_lower(const char *fmtp, char out[FMTP_MAX + 1])
{
    // A missing fmtp counts as an empty one and succeeds, so the searches on it find nothing and
    // the defaults apply.
    size_t len = fmtp ? strlen(fmtp) : 0;
    // Too long a text is refused and not cut, since a cut could drop a parameter and make the
    // codec look like a different one.
    if (len > FMTP_MAX) {
        LOG_E("allocate more (%d) memory for fmtp parsing", (int)len + 1);
        return -1;
    }
    for (size_t i = 0; i < len; i++)
        out[i] = (char)tolower((unsigned char)fmtp[i]);
    out[len] = '\0';
    return 0;
}

static int wb_mode_set(const char *fmtp)
{
    // The longer lists are tested first: "mode-set=4" is also the start of "mode-set=4,3" and
    // would otherwise give 1 in place of 3. A text with none of them gives 0. The input has to be
    // lower case already.
    if (strstr(fmtp, "mode-set=3,4"))
        return 2;
    if (strstr(fmtp, "mode-set=4,3"))
        return 3;
    if (strstr(fmtp, "mode-set=4"))
        return 1;
    return 0;
}

/* The candidate codec entry of an rtpmap; 0, 1 for an encoding it does not know (the entry
 * stays as it was), -1 no match at all. */
static int candidate_of(const sdp_rtpmap_t *rm, struct media_codec_entry *cand)
{
    const char *name = rm->rm_encoding ? rm->rm_encoding : "";
    char fmtp[FMTP_MAX + 1];
    int codec;
    // param and high_rate start from fixed defaults, while ssup starts from the entry, so a codec
    // that says nothing about silence suppression leaves it unchanged.
    int param = 0, high_rate = 1, ssup = cand->ssup;
    if (strcasecmp(name, "g723") == 0) {
        if (fmtp_lower(rm->rm_fmtp, fmtp) < 0)
            return -1;
        const char *rate = strstr(fmtp, "bitrate=5.3") ? "low" : strstr(fmtp, "bitrate=6.3") ? "high" : "default";
        const char *annexa = strstr(fmtp, "annexa=yes") ? "yes" : strstr(fmtp, "annexa=no") ? "no" : "default";
        LOG_I("G723: PT %d, bitrate %s, annexa %s", (int)rm->rm_pt, rate, annexa);
        // Absent parameters count as high rate and as Annex A on. "bitrate=5.3;annexa=no" gives 0
        // and 0, an empty fmtp 1 and 1.
        high_rate = strcmp(rate, "low") != 0;
        ssup = strcmp(annexa, "no") != 0;
        codec = ITC_CODEC_G7231;
    } else if (strcasecmp(name, "OPUS") == 0) {
        codec = ITC_CODEC_OPUS;
    } else if (strcasecmp(name, "PCMU") == 0) {
        codec = ITC_CODEC_G711U;
    } else if (strcasecmp(name, "PCMA") == 0) {
        codec = ITC_CODEC_G711A;
    } else if (strncasecmp(name, "g729", 4) == 0) {
        // Matched on the first four letters, so names such as "G729A" or "G729B" all end up as the
        // plain G.729 codec here.
        codec = ITC_CODEC_G729;
    } else if (strcasecmp(name, "g726-24") == 0) {
        codec = ITC_CODEC_G726_24;
    } else if (strcasecmp(name, "g726-32") == 0) {
        codec = ITC_CODEC_G726_32;
    } else if (strncasecmp(name, "PCMA-WB", 7) == 0 || strncasecmp(name, "PCMU-WB", 7) == 0) {
        if (fmtp_lower(rm->rm_fmtp, fmtp) < 0)
            return -1;
        param = wb_mode_set(fmtp);
        // The two names differ in the fourth letter, A or U, and that letter picks the codec. Text
        // after the seventh letter is ignored.
        codec = toupper((unsigned char)name[3]) == 'A' ? ITC_CODEC_PCMA_WB : ITC_CODEC_PCMU_WB;
    } else if (strcasecmp(name, "iLBC") == 0) {
        // The whole fmtp has to be "mode=20" to give 20; anything else, a missing one included,
        // gives 30.
        param = rm->rm_fmtp && strcasecmp(rm->rm_fmtp, "mode=20") == 0 ? 20 : 30;
        codec = ITC_CODEC_ILBC;
    } else if (strcasecmp(name, "G722") == 0) {
        codec = ITC_CODEC_G722;
    } else {
        return 1;
    }
    // All fields are written together at the end, so the early returns above never leave the entry
    // half changed.
    cand->codec = codec;
    cand->pt = (int32_t)rm->rm_pt;
    cand->param = param;
    cand->high_rate = high_rate;
    cand->ssup = ssup;
    return 0;
}

/* Word n (0-based) of a blank-separated text into out. */
static void word_of(const char *text, int n, char *out, size_t size)
{
    // The copy is needed because strtok_r() writes into its text; it holds the first 199
    // characters.
    char copy[ATTR_MAX + 1];
    snprintf(copy, sizeof copy, "%s", text);
    char *save = NULL;
    char *w = strtok_r(copy, " \t", &save);
    // Counts n down while words remain: for "99 vbd=yes" n = 1 gives "vbd=yes" and n = 2 runs out
    // and gives an empty string. Several blanks in a row count as one gap.
    while (w && n-- > 0)
        w = strtok_r(NULL, " \t", &save);
    snprintf(out, size, "%s", w ? w : "");
}

static void attribute_checks(struct sip_call *call, const sdp_attribute_t *a, struct media_codec_entry *cand,
                             int marks[MEDIA_MAX_CODECS])
{
    char masked[512];
    // The attributes are logged one by one and may hold SRTP keys, so the value is masked before
    // it is printed.
    sdp_mask_keys(a->a_value ? a->a_value : "", masked, sizeof masked);
    LOG_I("attr: name: %s value: %s\n", a->a_name ? a->a_name : "", masked);
    // Attributes without a value, such as a bare "sendrecv", carry nothing to compare.
    if (!a->a_name || !a->a_value)
        return;
    char w0[ATTR_MAX + 1], w1[ATTR_MAX + 1];
    word_of(a->a_value, 0, w0, sizeof w0);
    word_of(a->a_value, 1, w1, sizeof w1);
    // Each branch changes its own field of the entry and sets the matching one of the last three
    // arguments. For silenceSupp the first word decides, and anything but "off" counts as on.
    if (strncmp(a->a_name, "silenceSupp", 11) == 0) {
        cand->ssup = strcmp(w0, "off") != 0;
        set_unsupported_codecs_params(call, cand, marks, 1, 0, 0);
    } else if (strncmp(a->a_name, "ecan", 4) == 0) {
        // The state is the second word here: "fb on -" gives 1.
        cand->ecan = strcasecmp(w1, "on") == 0;
        set_unsupported_codecs_params(call, cand, marks, 0, 1, 0);
    } else if (strncmp(a->a_name, "gpmd", 4) == 0) {
        // A gpmd value names its payload type first: "99 vbd=yes" sets pt to 99 and vbd to 1,
        // replacing the pt left by the rtpmaps.
        cand->pt = (int32_t)strtol(w0, NULL, 10);
        cand->vbd = strcasecmp(w1, "vbd=yes") == 0;
        set_unsupported_codecs_params(call, cand, marks, 0, 0, 1);
    }
}

/* Marks the running codecs a kept media line offers; 0 when it rules the match out. */
static int match_line(struct sip_call *call, const sdp_media_t *m, int marks[MEDIA_MAX_CODECS])
{
    struct media_codec_entry cand;
    // One entry serves the whole line. It starts zeroed and carries over from one rtpmap to the
    // next and then into the attributes, so the rtpmaps have to be read first.
    memset(&cand, 0, sizeof cand);
    for (const sdp_rtpmap_t *rm = m->m_rtpmaps; rm; rm = rm->rm_next) {
        // A negative running payload type switches this check off. With 101 running, an offered
        // telephone-event on 96 rules the line out, while a line that offers no telephone-event
        // passes.
        if (call->media.rfc2833_pt >= 0 && rm->rm_encoding && strcmp(rm->rm_encoding, "telephone-event") == 0 &&
            (int32_t)rm->rm_pt != call->media.rfc2833_pt) {
            LOG_I("RFC2833 not match cur: PT %d", call->media.rfc2833_pt);
            return 0;
        }
        // Just an over-long fmtp gives -1 here; an unknown encoding gives 1 and does not end the
        // match.
        if (candidate_of(rm, &cand) < 0)
            return 0;
        set_supported_codecs_params(call, &cand, marks);
    }
    for (const sdp_attribute_t *a = m->m_attributes; a; a = a->a_next)
        attribute_checks(call, a, &cand, marks);
    return 1;
}

int reinvite_sdp_match_supported(struct sip_call *call, sip_t const *sip)
{
    sdp_parser_t *parser = NULL;
    if (check_sdp_presence(sip, call->sip_t, call, &parser) != 1) {
        LOG_I("%s() no sdp found - nothing to compare", "reinvite_sdp_match_supported");
        // With nothing to compare the running media stands, so answer_pinned() takes its first
        // branch.
        return 1;
    }
    // The marks gather over all the lines that are kept. When every line is passed over they stay
    // zero, and the closing check has to judge that.
    int marks[MEDIA_MAX_CODECS] = {0};
    int possible = 1;
    for (const sdp_media_t *m = sdp_session(parser)->sdp_media; m && possible; m = m->m_next) {
        if (m->m_type != sdp_media_audio || m->m_mode != sdp_sendrecv) {
            LOG_I("%s() not audio/active media - passed", "reinvite_sdp_match_supported");
            continue;
        }
        // The port in the offer is the peer's, so it is compared with the remote port of the
        // running media. Another port skips the line but does not fail the match.
        if (m->m_port != call->media.remote_port) {
            LOG_I("%s() not match media port %ld/%d - passed", "reinvite_sdp_match_supported", (long)m->m_port,
                  (int)call->media.remote_port);
            continue;
        }
        // A zero ends the loop through its condition, so a later line cannot turn a failed match
        // around.
        possible = match_line(call, m, marks);
    }
    // The media lines belong to the parser, so it is freed after the loop; the marks are a local
    // array and stay usable.
    sdp_parser_free(parser);
    char buf[512];
    // The SDP text in buf is thrown away; just whether one could be made from the marked codecs
    // counts, and it is not tried after a failed line.
    return possible && supported_codecs_create_sdp(call, marks, buf, sizeof buf);
}
