/* RTP rows: the codec number and packet time the media side reads, and the row itself. */
#include "database/database_internal.h"

#include <string.h>

#include "core/voip_log.h"

// Turns the media settings of one call into a row of the RTP table. sql_update_rtp_param does the
// write; the other functions are pure mappings that give it the codec number, packet time and
// direction. Both codec functions take the same unrefined codec number, and only the refined one
// is stored.
#define LOG_SRC "database"

// Splits some codec numbers into variants by preference or bitrate. Missing preferences, or a
// bitrate not listed, leave the number as it is.
int rtp_codec_type_refined(int codec, int bitrate, const rtp_codec_prefs *prefs)
{
    switch (codec) {
    case 7:
        return prefs && prefs->g723_high_rate == 1 ? 13 : 7;
    case 14:
        if (!prefs || (prefs->opus_cbr != 0 && prefs->opus_cbr != 1) ||
            (prefs->opus_wideband != 0 && prefs->opus_wideband != 1))
            return 14;
        // Gives 15 to 18: opus_wideband 0 with opus_cbr 1 is 15 + 0 + 0 = 15, opus_wideband 1 with
        // opus_cbr 0 is 15 + 2 + 1 = 18.
        return 15 + (prefs->opus_wideband ? 2 : 0) + (prefs->opus_cbr ? 0 : 1);
    case 20:
        if (bitrate == 48000)
            return 21;
        if (bitrate == 56000)
            return 22;
        if (bitrate == 64000)
            return 23;
        return 20;
    default:
        return codec;
    }
}

// Expects the number before refinement: a refined one such as 13 or 21 would end in the default
// and give 0.
int rtp_codec_pkt_time(int codec, const rtp_codec_prefs *prefs)
{
    if (!prefs)
        return 0;
    switch (codec) {
    case 1: return prefs->ptime_g711a;
    case 2: return prefs->ptime_g711u;
    case 3: case 4: case 5: case 6: return prefs->ptime_g729;
    case 7: return prefs->ptime_g723;
    case 8: return prefs->ptime_g726_24;
    case 9: return prefs->ptime_g726_32;
    case 11: return prefs->ptime_pcma_wb;
    case 12: return prefs->ptime_pcmu_wb;
    case 14: return prefs->ptime_opus;
    // The mode value itself serves as the packet time.
    case 19: return prefs->ilbc_mode;
    case 20: return prefs->ptime_g722;
    default: return 0; /* T.38 and numbers outside the list */
    }
}

const char *rtp_direction_text(int send, int receive)
{
    if (send && receive)
        return "rxtx";
    if (send)
        return "tx";
    if (receive)
        return "rx";
    return "none";
}

int sql_update_rtp_param(const rtp_params *m)
{
    if (!m)
        return -1;
    // Only these two suite names are stored. With another name the suite and both keys are written
    // as empty text, so the row never holds keys without their suite.
    int suite = strcmp(m->srtp_cs, "AES_CM_128_HMAC_SHA1_80") == 0 ||
                strcmp(m->srtp_cs, "AES_CM_128_HMAC_SHA1_32") == 0;
    sql_param params[] = {
        p_int(":id", m->call_id),
        p_text(":remote_ip", m->remote_ip),
        p_int(":local_port", m->local_port),
        p_int(":remote_port", m->remote_port),
        p_int(":codec_type", rtp_codec_type_refined(m->codec_type, m->codec_bitrate, &m->prefs)),
        p_int(":codec_bitrate", m->codec_bitrate),
        p_int(":rtp_pt", m->rtp_pt),
        p_int(":pkt_time", rtp_codec_pkt_time(m->codec_type, &m->prefs)),
        p_int(":rfc2833_pt", m->rfc2833_pt),
        p_int(":dscp", m->dscp),
        p_text(":rtp_direction", rtp_direction_text(m->send, m->receive)),
        p_int(":srtp_en", m->srtp_en),
        p_text(":srtp_cs", suite ? m->srtp_cs : ""),
        p_text(":srtp_tx_key", suite ? m->srtp_tx_key : ""),
        p_text(":srtp_rx_key", suite ? m->srtp_rx_key : ""),
    };
    // REPLACE deletes a row whose unique key collides before inserting, so the statement must
    // supply every column to be kept; one left out would take its default, not its former value.
    if (sql_exec(DB_MONITORING,
                 "INSERT OR REPLACE INTO RTP (id, remote_ip, local_port, remote_port, codec_type, "
                 "codec_bitrate, rtp_pt, pkt_time, rfc2833_pt, dscp, rtp_direction, srtp_en, srtp_cs, "
                 "srtp_tx_key, srtp_rx_key) VALUES (:id, :remote_ip, :local_port, :remote_port, "
                 ":codec_type, :codec_bitrate, :rtp_pt, :pkt_time, :rfc2833_pt, :dscp, :rtp_direction, "
                 ":srtp_en, :srtp_cs, :srtp_tx_key, :srtp_rx_key);",
                 params, NPARAMS(params), NULL, NULL) != 0) {
        LOG_E("%s()", "sql_update_rtp_param");
        return -1;
    }
    return 0;
}
