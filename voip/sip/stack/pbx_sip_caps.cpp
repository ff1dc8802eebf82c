/* Capability SDP of an account: the codec lines of an offer's codec set, then the
 * telephone-event payload type. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sip/pbx_sip.h"

#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

#define DEFAULT_TELEPHONE_EVENT_PT 101

void build_caps_sdp(int account, int srtp, const struct codec_settings *cs, char *out, size_t size,
                    uint8_t tel_events[32])
{
    (void)account;
    out[0] = '\0';
    memset(tel_events, 0, 32);
    /* A bare record: its home holds the codec set, nothing else of a call is needed. */
    struct sip_call *tmp = (struct sip_call *)calloc(1, sizeof *tmp);
    if (!tmp)
        return;
    su_home_init(tmp->home);
    tmp->codecs = *cs;
    tmp->flags = CALL_OUTGOING;
    tmp->codec_set.unsupported_logged = 1;
    sdp_codecs_init(tmp, &tmp->codec_set, 1);
    struct sdp_tail t = {su_strdup(tmp->home, ""), su_strdup(tmp->home, "")};
    sdp_codecs_codec_lines(tmp->home, &tmp->codec_set, cs, &t);
    const char *formats = t.formats && t.formats[0] ? t.formats : " 8 0";
    const char *attrs = t.formats && t.formats[0] ? t.attrs : "\na=rtpmap:8 PCMA/8000\na=rtpmap:0 PCMU/8000";
    char events[16] = "";
    int method = cs->dtmf_method == 2 || cs->dtmf_method == 4;
    int flash = cs->flash_transfer == 1;
    if (method || flash) {
        fmtp_parse(method && flash ? "0-16" : method ? "0-15" : "16", tel_events);
        snprintf(events, sizeof events, " %d", cs->rfc2833_pt < 1 ? DEFAULT_TELEPHONE_EVENT_PT : cs->rfc2833_pt);
    }
    snprintf(out, size, "m=audio 0 RTP/%s%s%s%s\n", srtp ? "SAVP" : "AVP", formats, events, attrs ? attrs : "");
    su_home_deinit(tmp->home);
    free(tmp);
}
