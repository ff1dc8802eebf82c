/* Codec choice and order, DTMF, SRTP and RTP settings of the accounts. */
#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "init_config/init_config.h"

// Reads codec choice, payload and timing values, DTMF method, SRTP suites and RTP ports for one
// account at a time. Codec switches and priorities are stored in codec-table order, then turned by
// build_codec_order into positions indexed by enum codec_order_index. Since absent parameters keep
// their stored values, the same readers serve the full read and a notice that carries only a few
// of them. Except for processAccountCodecs, the account readers do not check the index, which must
// be 0 to 7.
#define LOG_SRC "init_config"
#include "core/voip_log.h"

#define ACC_NODE "config.VoIP.Accounts.Account%d"

// These names are also the node names under RTP.Codecs. Their order must match codec_order_slot
// and the enable and priority arrays, so a new codec has to be added to both tables at the same
// index.
const char *const codec_table[CODEC_TABLE_SIZE] = {"G711A", "G711U", "G729", "OPUS",
                                                   "G722", "G726_24", "G726_32", "iLBC"};
/* Order index of each codec-table entry. */
static const int codec_order_slot[CODEC_TABLE_SIZE] = {ORDER_G711A, ORDER_G711U, ORDER_G729, ORDER_OPUS,
                                                       ORDER_G722, ORDER_G726_24, ORDER_G726_32, ORDER_ILBC};

// order[] is indexed by codec and holds its position, not the other way round. With OPUS at
// priority 1, G711A at 2 and G729 at 5, all enabled, the positions are 0, 1 and 2: gaps close up.
// Codecs without a table entry, such as G723, stay at -1.
void build_codec_order(struct codec_settings *cs)
{
    for (int k = 0; k < ORDER_COUNT; k++)
        cs->order[k] = -1;
    int position = 0;
    // Equal priorities fall back to table order. An enabled codec whose priority lies outside 1 to
    // 8 is never matched and stays at -1.
    for (int p = 1; p <= CODEC_TABLE_SIZE; p++)
        for (int i = 0; i < CODEC_TABLE_SIZE; i++)
            if (cs->enable[i] == 1 && cs->priority[i] == p)
                cs->order[codec_order_slot[i]] = position++;
}

void parse_dtmf_method(const char *text, struct codec_settings *cs)
{
    static const char *const names[] = {"Inband", "RFC2833", "SIPInfo", "SIPInfo+RFC2833"};
    if (!text || !text[0])
        return;
    // The match ignores case and stores the list position plus one, so "sipinfo" gives 3. Unknown
    // text leaves the method as it was.
    for (int i = 0; i < 4; i++)
        if (strcasecmp(text, names[i]) == 0)
            cs->dtmf_method = i + 1;
}

void processAccountCodecs(config_object *obj, int account)
{
    if (account < 0 || account >= VOIP_ACCOUNTS)
        return;
    struct codec_settings *cs = &codecs[account];
    char node[160];
    for (int i = 0; i < CODEC_TABLE_SIZE; i++) {
        snprintf(node, sizeof node, ACC_NODE ".RTP.Codecs.%s", account + 1, codec_table[i]);
        cfg_read_bool(obj, node, "Enable", &cs->enable[i]);
        cfg_read_int(obj, node, "Priority", &cs->priority[i]);
    }
    // Must follow the loop above: the order is built from the merged switches and priorities, so a
    // notice that changes a single codec still reorders them all.
    build_codec_order(cs);
    cs->codec_block_first = -1;

#define CODEC_NODE(name) snprintf(node, sizeof node, ACC_NODE ".RTP.Codecs." name, account + 1)
    CODEC_NODE("G711A");
    cfg_read_int(obj, node, "PTime", &cs->ptime_g711a);
    CODEC_NODE("G711U");
    cfg_read_int(obj, node, "PTime", &cs->ptime_g711u);
    CODEC_NODE("G723");
    cfg_read_int(obj, node, "PTime", &cs->ptime_g723);
    const char *rate = cfg_value(obj, node, "Bitrate");
    // Only the exact text "5.3" selects the low rate; any other value, such as "6.3", stores 1.
    if (rate)
        cs->g723_high_rate = strcmp(rate, "5.3") != 0;
    CODEC_NODE("G729");
    cfg_read_int(obj, node, "PTime", &cs->ptime_g729);
    CODEC_NODE("G726_24");
    cfg_read_int(obj, node, "PTime", &cs->ptime_g726_24);
    cfg_read_int(obj, node, "PT", &cs->pt_g726_24);
    CODEC_NODE("G726_32");
    cfg_read_int(obj, node, "PTime", &cs->ptime_g726_32);
    cfg_read_int(obj, node, "PT", &cs->pt_g726_32);
    CODEC_NODE("OPUS");
    cfg_read_int(obj, node, "PT", &cs->opus_pt);
    cfg_read_int(obj, node, "PTime", &cs->opus_ptime);
    cfg_read_bool(obj, node, "CBR", &cs->opus_cbr);
    const char *sr = cfg_value(obj, node, "SampleRate");
    // Only "NB" turns wideband off.
    if (sr)
        cs->opus_wideband = strcmp(sr, "NB") != 0;
    CODEC_NODE("iLBC");
    cfg_read_int(obj, node, "Mode", &cs->ilbc_mode);
    cfg_read_int(obj, node, "PT", &cs->ilbc_pt);

    // G722 uses fixed values. Its Bitrate parameter is looked up just for the log and is not
    // applied.
    cs->g722_pt = 9;
    cs->g722_ptime = 20;
    cs->g722_bitrate = 64000;
    CODEC_NODE("G722");
    if (!cfg_value(obj, node, "Bitrate"))
        LOG_E("Param 'Bitrate' not found");
#undef CODEC_NODE
}

void processCodecs(config_object *obj)
{
    for (int n = 0; n < VOIP_ACCOUNTS; n++) {
        for (int k = 0; k < ORDER_COUNT; k++)
            codecs[n].order[k] = -1;
        processAccountCodecs(obj, n);
    }
}

void processAccountDtmf(config_object *obj, int account)
{
    char node[128];
    snprintf(node, sizeof node, ACC_NODE ".DTMF", account + 1);
    struct codec_settings *cs = &codecs[account];
    char method[64];
    if (cfg_read_text(obj, node, "Method", method, sizeof method))
        parse_dtmf_method(method, cs);
    cfg_read_int(obj, node, "RFC2833_PT", &cs->rfc2833_pt);
    const char *v = cfg_value(obj, node, "RFC3264_PT_Common");
    // The stored value runs opposite to the text: "true" gives 0, anything else 1.
    if (v)
        cs->rfc3264_pt_common = strcmp(v, "true") == 0 ? 0 : 1;
}

static void upper(char *s)
{
    // The cast matters because toupper is undefined for negative char values other than EOF.
    for (; *s; s++)
        *s = (char)toupper((unsigned char)*s);
}

void processAccountSrtp(config_object *obj, struct account_config *acc, int account)
{
    char node[128];
    snprintf(node, sizeof node, ACC_NODE ".RTP.SRTP", account + 1);
    cfg_read_bool(obj, node, "Enable", &acc->srtp_enabled);
    if (cfg_read_text(obj, node, "CryptoSuiteOrder1", acc->crypto_suite1, sizeof acc->crypto_suite1))
        upper(acc->crypto_suite1);
    if (cfg_read_text(obj, node, "CryptoSuiteOrder2", acc->crypto_suite2, sizeof acc->crypto_suite2))
        upper(acc->crypto_suite2);
}

// Returns 1 when at least one parameter was present, even if its value did not change.
// notify_accounts uses that to ask for a full re-initialisation.
int processAccountRtp(config_object *obj, struct account_config *acc, int account)
{
    (void)acc;
    char node[128];
    int found = 0;
    snprintf(node, sizeof node, ACC_NODE ".RTP.Common", account + 1);
    found += cfg_read_int(obj, node, "LocalPortMin", &voip_cfg.rtp_range[account].min);
    found += cfg_read_int(obj, node, "LocalPortMax", &voip_cfg.rtp_range[account].max);
    snprintf(node, sizeof node, ACC_NODE ".RTP.RTCP", account + 1);
    found += cfg_read_bool(obj, node, "Enable", &codecs[account].rtcp_enabled);
    return found > 0;
}
