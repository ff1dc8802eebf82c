/* The VoiceService block: creation, the load from the configuration and Monitoring trees, and
 * release. */
#include "model/voice/voice_service.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "client/trace.h"
#include "model/voice/voice_tables.h"

// Builds the in-memory copy of the device's voice settings from two trees: the configuration tree
// fills the key groups of each line, the Monitoring tree the capabilities. A block is created
// zeroed, then loaded, and later released with one free. Values are stored by position, text i
// belonging to key i of its key table, so the order of a table is also the layout of its storage.
// The load ends with the feature status, which is derived from settings read earlier.
static const char *const cap_keys[VS_CAP_KEYS] = {
    "MaxProfileCount", "MaxLineCount", "MaxSessionsPerLine", "MaxSessionCount", "SignallingProtocols", "Regions",
    "RTCP", "SRTP", "SRTPKeyingMethods", "SRTPEncryptionKeySizes", "RTPRedundancy", "DSCPCoupled",
    "EthernetTaggingCoupled", "PSTNSoftSwitchOver", "FaxT38", "FaxPassThrough", "ModemPassThrough",
    "ToneGeneration", "ToneDescriptionsEditable", "PatternBasedToneGeneration", "FileBasedToneGeneration",
    "RingGeneration", "RingDescriptionsEditable", "PatternBasedRingGeneration", "FileBasedRingGeneration",
    "DigitMap", "NumberingPlan", "ButtonMap", "VoicePortTests"};
static const char *const cap_sip_keys[VS_CAP_SIP_KEYS] = {
    "Role", "Extensions", "Transports", "URISchemes", "EventSubscription", "ResponseMap",
    "TLSAuthenticationProtocols", "TLSAuthenticationKeySizes", "TLSEncryptionProtocols", "TLSEncryptionKeySizes",
    "TLSKeyExchangeProtocols"};
static const char *const cap_codec_keys[VS_CAP_CODEC_KEYS] = {"EntryID", "Name", "BitRate", "PacketizationPeriod",
                                                              "SilenceSuppression"};

const char *const *voice_cap_keys(int which)
{
    // Any number other than 0 and 1 gives the codec keys.
    return which == 0 ? cap_keys : which == 1 ? cap_sip_keys : cap_codec_keys;
}

static void copy(char *dst, const char *v)
{
    // NULL is stored as an empty text. A long value is cut to 1023 characters or to what fits in
    // VD_TEXT, whichever is shorter.
    snprintf(dst, VD_TEXT, "%.1023s", v ? v : "");
}

static void load_group(VoiceServiceBlock *b, int group, int line, config_object *config)
{
    const VoiceGroup &g = voice_groups[group];
    char node[128];
    // The node is a format: with %d it names the line's own node, and without it the extra
    // argument is ignored, so shared groups need no separate path.
    snprintf(node, sizeof node, g.node, line);
    char(*values)[VD_TEXT] = voice_group_values(b, group, line);
    for (int i = 0; i < g.count; i++) {
        const char *key = g.keys[i].key;
        const char *v = config_get_value(config, node, key);
        // An absent key keeps what the block already holds, which is an empty text after
        // voice_block_create.
        if (!v)
            continue;
        copy(values[i], v);
        /* The password is held as the configuration sends it and never logged. */
        if (group == VG_ACCOUNT && strcmp(key, "AuthPassword") == 0)
            continue;
        // The RTP log text begins with a %d for the line and the others do not, so the arguments
        // must follow the group.
        if (group == VG_RTP)
            INFO(g.log, line, node, key, values[i]);
        else
            INFO(g.log, node, key, values[i]);
    }
}

static void load_list(char (*values)[VD_TEXT], const char *const *keys, int count, const char *node,
                      config_object *tree)
{
    for (int i = 0; i < count; i++) {
        const char *v = config_get_value(tree, node, keys[i]);
        if (!v)
            continue;
        copy(values[i], v);
        INFO("init voip capabilities: %s.%s = [%s]\n", node, keys[i], values[i]);
    }
}

void voice_feature_status_reset(VoiceLine *l)
{
    const char *cw = l->services[voice_key_index(VG_SERVICES, "CallWaiting")];
    // atoi turns an empty text into 0, so a line without the key reads Disabled; 1 gives Idle.
    snprintf(l->call_waiting_status, sizeof l->call_waiting_status, "%s", atoi(cw) == 0 ? "Disabled" : "Idle");
    snprintf(l->conference_status, sizeof l->conference_status, "%s", "Idle");
}

VoiceServiceBlock *voice_block_create(void)
{
    // Zeroed memory makes every text in the block a valid empty string before the load.
    VoiceServiceBlock *b = (VoiceServiceBlock *)calloc(1, sizeof *b);
    if (!b)
        ERROR("Voice Service config was error while created\n");
    return b;
}

int voice_block_load(VoiceServiceBlock *b, config_object *config, config_object *monitoring)
{
    if (!b) {
        ERROR("Voice Service config was error while inited\n");
        return -1;
    }
    if (!config || !monitoring)
        return -1;
    load_group(b, VG_COMMON, 0, config);
    load_group(b, VG_QOS, 0, config);
    for (int n = 0; n < VD_LINES; n++)
        load_group(b, VG_RTP, n, config);
    for (int n = 0; n < VD_LINES; n++) {
        VoiceLine *l = &b->line[n];
        load_group(b, VG_ACCOUNT, n, config);
        load_group(b, VG_SERVICES, n, config);
        load_group(b, VG_PHYSICAL, n, config);
        INFO("sec_name = %s param = %s j = %d", "config.System.Display", "SpeakerNoMicVolume", n);
        // The volume node is not per line, so each line stores the same text.
        if (const char *v = config_get_value(config, "config.System.Display", "SpeakerNoMicVolume")) {
            copy(l->volume, v);
            INFO("init Volume: %s.%s = [%s]\n", "config.System.Display", "SpeakerNoMicVolume", l->volume);
        }
        snprintf(l->test_state, sizeof l->test_state, "%s", "None");
        snprintf(l->test_selector, sizeof l->test_selector, "%s", "PhoneConnectivityTest");
    }
    for (int n = 0; n < VD_LINES; n++)
        for (int group : {VG_SIP, VG_CODECS, VG_DIALPLAN, VG_SRTP})
            load_group(b, group, n, config);
    load_list(b->caps, cap_keys, VS_CAP_KEYS, "Monitoring.VoIP.Capabilities.Common", monitoring);
    // This has to follow load_list, which could otherwise replace the 1 with the tree's value.
    copy(b->caps[1], "1"); /* MaxLineCount: one line per profile */
    load_list(b->caps_sip, cap_sip_keys, VS_CAP_SIP_KEYS, "Monitoring.VoIP.Capabilities.SIP", monitoring);
    const char *suites = config_get_value(monitoring, "Monitoring.VoIP.Capabilities.SIP", "SRTPPossibleCryptoSuiteOrder");
    // Unlike in the group loads, a missing value clears the field, since copy turns NULL into an
    // empty text.
    for (int n = 0; n < VD_LINES; n++)
        copy(b->line[n].possible_suites, suites);
    for (int c = 0; c < VS_CAP_CODECS; c++) {
        char node[64];
        snprintf(node, sizeof node, "Monitoring.VoIP.Capabilities.Codecs.Codec%d", c);
        load_list(b->cap_codecs[c], cap_codec_keys, VS_CAP_CODEC_KEYS, node, monitoring);
    }
    // The status depends on CallWaiting, so it is set once the service groups are loaded.
    for (int n = 0; n < VD_LINES; n++)
        voice_feature_status_reset(&b->line[n]);
    return 0;
}

void voice_block_free(VoiceServiceBlock *b)
{
    if (!b)
        return;
    // The texts are arrays inside the block, so one free releases them all.
    free(b);
    INFO("Voice Service config finalized\n");
}
