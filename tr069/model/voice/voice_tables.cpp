/* The configuration groups of the VoiceService block and what presents each key. */
#include "model/voice/voice_tables.h"

#include <stdlib.h>
#include <string.h>

// Maps the voice configuration to its storage: a group ties a tree node to a list of keys, and a
// key's position in the list is the row of its text in the block. A read goes from a parameter
// name through a row table to a group and key, then to the stored text, and ends as a heap copy
// for the caller. The second string of a key is the path it is announced under. Moving a key
// therefore changes the block's layout, while the size checks below compare only the counts.
static const VoiceKey common_keys[] = {
    {"UseSTUN", "STUNEnable"},
    {"STUNServer", "STUNServer"},
    {"STUNInterval", "X_STUNInterval"},
    /* The Common Transport is presented as the SIP UserAgentTransport. */
    {"Transport", "SIP.UserAgentTransport"}};

static const VoiceKey qos_keys[] = {{"SignallingDSCP", "SIP.DSCPMark"},
                                               {"SignallingPriority", "SIP.EthernetPriorityMark"}};

static const VoiceKey rtp_keys[] = {{"LocalPortMin", "RTP.LocalPortMin"},
                                               {"LocalPortMax", "RTP.LocalPortMax"}};

// A key with nullptr is still loaded and stored. Enable and SIPPort also stand in sip_keys, which
// is read from the same node, so each group holds its own copy. load_group recognises AuthPassword
// by this exact name to keep it out of the log.
static const VoiceKey account_keys[] = {
    {"ProfileID", nullptr},
    {"Enable", "Enable"},
    {"Number", "DirectoryNumber"},
    {"Username", "CallingFeatures.CallerIDName"},
    {"AuthUsername", "SIP.AuthUserName"},
    {"AuthPassword", "SIP.AuthPassword"},
    {"SIPPort", "SIP.X_UserAgentPort"},
    {"UseAlternativeNumber", "CallingFeatures.X_UseAlternativeNumber"},
    {"AlternativeNumber", "CallingFeatures.X_AlternativeNumber"},
    {"UseAlternativeNumberAsPrivate", "CallingFeatures.X_UseAlternativeNumberAsPrivate"},
    {"EnableSTUN", nullptr}};

// voice_feature_status_reset looks CallWaiting up here and uses the index directly, so that key
// must stay in the list.
static const VoiceKey service_keys[] = {
    {"CallWaiting", "CallingFeatures.CallWaitingEnable"},
    {"DirectNumber", "CallingFeatures.X_DirectNumber"},
    {"Hotline", "CallingFeatures.X_HotLineEnable"},
    {"HotlineNumber", "CallingFeatures.X_HotLineNumber"},
    {"HotlineTimeout", "CallingFeatures.X_HotLineTimeout"},
    {"UCF", "CallingFeatures.CallForwardUnconditionalEnable"},
    {"UCFNumber", "CallingFeatures.CallForwardUnconditionalNumber"},
    {"CFB", "CallingFeatures.CallForwardOnBusyEnable"},
    {"CFBNumber", "CallingFeatures.CallForwardOnBusyNumber"},
    {"CFNA", "CallingFeatures.CallForwardOnNoAnswerEnable"},
    {"CFNANumber", "CallingFeatures.CallForwardOnNoAnswerNumber"},
    {"CFNATimeout", "CallingFeatures.X_CallForwardOnNoAnswerTimeout"},
    {"PTT", "CallingFeatures.X_PTT"},
    {"PTTKey", "CallingFeatures.X_PTTKey"},
    {"PTTDisableOtherKey", "CallingFeatures.X_PTTDisableOtherKeys"},
    {"PTTOutputAudioChannel", "CallingFeatures.X_PTTOutputAudioChannel"},
    {"Intercom", "CallingFeatures.X_IntercomEnable"},
    {"IntercomGenTone", "CallingFeatures.X_IntercomGenTone"},
    {"IntercomPriority", "CallingFeatures.X_IntercomPriority"},
    {"DND", "CallingFeatures.DoNotDisturbEnable"},
    {"StopDialAtHash", "CallingFeatures.X_StopDialAtHash"},
    {"CLIR", "CallingFeatures.X_CLIRMode"},
    {"FlashMode", "CallingFeatures.X_CallTransferMode"},
    {"PickupEnable", nullptr}};

// The gains are presented below VoiceProcessing, the timings and modes directly on the line.
static const VoiceKey physical_keys[] = {
    {"HangupTimeout", nullptr},
    {"RingbackTimeout", nullptr},
    {"BusyTimeout", nullptr},
    {"MinOnhook", "X_MinOnhookTime"},
    {"MinFlash", "X_MinFlashTime"},
    {"RxGain", "VoiceProcessing.ReceiveGain"},
    {"TxGain", "VoiceProcessing.TransmitGain"},
    {"PulseDuration", "X_PulseInterval"},
    {"InterdigitInterval", "X_InterDigitInterval"},
    {"CallerID", "X_CallerIDMode"},
    {"PolarityReversal", "X_PayphoneMode"},
    {"HandsetMicGain", "VoiceProcessing.X_TransmitGain_Handset"},
    {"SpkMicGain", "VoiceProcessing.X_TransmitGain_Speaker"},
    {"HeadsetMicGain", "VoiceProcessing.X_TransmitGain_Headset"}};

// Transport here is the line's own value, separate from the common key of the same name.
static const VoiceKey sip_keys[] = {
    {"Enable", "SIP.Enable"},
    {"Name", "SIP.Name"},
    {"SIPProxy", "SIP.ProxyServer"},
    {"SIPRegistrar", "SIP.RegistrarServer"},
    {"Registration", "SIP.X_RegistrationEnable"},
    {"SIPProxyMode", "SIP.X_ProxyMode"},
    {"SIPDomain", "SIP.UserAgentDomain"},
    {"SIPDomainToReg", "SIP.X_UseUserAgentDomainForRegister"},
    {"Outbound", "SIP.X_OutboundMode"},
    {"RegistrationInterval", "SIP.RegisterExpires"},
    {"ReRegisterInterval", "SIP.RegisterRetryInterval"},
    {"PublicIPAddress", "SIP.X_PublicIP"},
    {"SIPProxyQuery", "SIP.X_SIPProxyQuery"},
    {"SIPProxyKeepAliveTime", "SIP.X_SIPProxyKeepAliveTime"},
    {"KeepAliveMode", "SIP.X_KeepAliveMode"},
    {"KeepAliveInterval", "SIP.X_KeepAliveInterval"},
    {"TimerEnable", "SIP.X_TimerEnable"},
    {"TimerMinSE", "SIP.X_TimerMinSE"},
    {"TimerSessionExpires", "SIP.X_TimerSessionExpires"},
    {"UseAlertInfoHeader", "SIP.X_UseAlertInfoHeader"},
    {"RURICheckUserOnly", "SIP.X_RURICheckUserOnly"},
    {"IPInCallID", "SIP.X_IPInCallID"},
    {"DSCP", "SIP.DSCPMark"},
    {"Transport", "SIP.ProxyServerTransport"},
    {"TimerT1", "SIP.TimerT1"},
    {"TimerT2", "SIP.TimerT2"},
    {"TimerB", "SIP.TimerB"},
    {"ConferenceMode", "SIP.X_ConferenceMode"},
    {"ConferenceServer", "SIP.X_ConferenceServer"},
    {"SIPDisplayForReg", "SIP.X_SIPDisplayInfoForRegister"},
    {"183Progress", "SIP.X_RingbackAt183Progress"},
    {"SubscribersRingback", "SIP.X_EarlyMediaEnable"},
    {"IMSMode", nullptr},
    {"CallingTimeout", nullptr},
    {"FirstDigitDialTimeout", nullptr},
    {"Use100Rel", "SIP.X_100relMode"},
    {"Replaces", nullptr},
    {"SIPPort", nullptr}};

/* The RTP and RTCP keys are presented below RTP. */
static const VoiceKey codec_keys[] = {
    {"CodecOrder0", nullptr},          {"CodecOrder1", nullptr},      {"CodecOrder2", nullptr},
    {"CodecOrder3", nullptr},          {"CodecOrder4", nullptr},      {"CodecOrder5", nullptr},
    {"CodecOrder6", nullptr},          {"G711_PTE", nullptr},         {"G723_PTE", nullptr},
    {"G729_PTE", nullptr},             {"G726_24_PTE", nullptr},      {"G726_32_PTE", nullptr},
    {"FaxDetection", "X_FaxDetectonSide"},
    {"ModemTransfer", "X_ModemTransfer"},
    {"FaxCodec0", "X_FaxCodec1"},
    {"FaxCodec1", "X_FaxCodec2"},
    {"FaxCodec2", "X_FaxCodec3"},
    {"AllowSwitchToT38", "X_AcceptIncomingT38"},
    {"DTMFTransfer", "DTMFMethod"},
    {"FlashTransfer", "X_FlashMethod"},
    {"RFC2833_PT", "RTP.TelephoneEventPayloadType"},
    {"SilenceDetection", nullptr},
    {"Echocanceller", nullptr},
    {"RTCP", "RTP.RTCP.Enable"},
    {"RTCPTxInterval", "RTP.RTCP.TxRepeatInterval"},
    {"RTCPRxTimeout", "RTP.RTCP.X_RxPeriod"},
    {"RTCPExtendedReports", "RTP.RTCP.X_RTCPExtendedReports"},
    {"JitterDelay", nullptr},
    {"MaxJitterDelay", nullptr},
    {"JitterFactor", nullptr},
    {"JitterThreshold", nullptr},
    {"DSCP", "RTP.DSCPMark"}};

static const VoiceKey dialplan_keys[] = {{"regexp", "DigitMap"}, {"Enable", "DigitMapEnable"}};

// These keys have a node of their own in the configuration but are presented below RTP.
static const VoiceKey srtp_keys[] = {{"Enable", "RTP.SRTP.Enable"},
                                                 {"CryptoSuiteOrder0", "RTP.SRTP.X_CryptoSuiteOrder0"},
                                                 {"CryptoSuiteOrder1", "RTP.SRTP.X_CryptoSuiteOrder1"}};

// load_group writes one text per listed key into an array sized by the VS_ constant, so a longer
// list would run past it. A 25th service key with VS_SERVICE_KEYS left at 24 stops the build, with
// the list's name as the message.
#define SAME_SIZE(keys, n) static_assert(sizeof keys / sizeof keys[0] == n, #keys)
SAME_SIZE(common_keys, VS_COMMON_KEYS);
SAME_SIZE(qos_keys, VS_QOS_KEYS);
SAME_SIZE(rtp_keys, VS_RTP_KEYS);
SAME_SIZE(account_keys, VS_ACCOUNT_KEYS);
SAME_SIZE(service_keys, VS_SERVICE_KEYS);
SAME_SIZE(physical_keys, VS_PHYSICAL_KEYS);
SAME_SIZE(sip_keys, VS_SIP_KEYS);
SAME_SIZE(codec_keys, VS_CODEC_KEYS);
SAME_SIZE(dialplan_keys, VS_DIALPLAN_KEYS);
SAME_SIZE(srtp_keys, VS_SRTP_KEYS);

// The count comes from sizeof, so keys must name an array and not a pointer.
#define GROUP(node, keys, log, scope, per_line) {node, keys, (int)(sizeof keys / sizeof keys[0]), log, scope, per_line}

// The rows must keep the order of enum voice_group, because a group number is used directly as the
// index: VG_RTP is 2 and has to find the third row. The account and SIP rows share a node but
// differ in keys and scope. A log text takes three strings, and the RTP one takes the line number
// before them.
const VoiceGroup voice_groups[VG_COUNT] = {
    GROUP("config.VoIP.Common", common_keys, "init common: %s.%s = [%s]\n", VS_BOTH_PROFILES, 0),
    GROUP("config.VoIP.QoS", qos_keys, "init sip qos: %s.%s = [%s]\n", VS_BOTH_PROFILES, 0),
    GROUP("config.VoIP.Lines.Line%d.RTP.Common", rtp_keys, "init rtp(%d): %s.%s = [%s]\n", VS_PROFILE, 1),
    GROUP("config.VoIP.Lines.Line%d.SIPAccountParameters.SIP", account_keys, "init AccountParameters: %s.%s = [%s]\n",
          VS_LINE, 1),
    GROUP("config.VoIP.Lines.Line%d.AdditionalServices", service_keys, "init AdditionalServices:: %s.%s = [%s]\n",
          VS_LINE, 1),
    GROUP("config.VoIP.Lines.Line%d.Physical", physical_keys, "init Physical: %s.%s = [%s]\n", VS_LINE, 1),
    GROUP("config.VoIP.Lines.Line%d.SIPAccountParameters.SIP", sip_keys, "init sip: %s.%s = [%s]\n", VS_PROFILE, 1),
    GROUP("config.VoIP.Lines.Line%d.SIPAccountParameters.Codecs", codec_keys, "init codecs: %s.%s = [%s]\n",
          VS_PROFILE, 1),
    GROUP("config.VoIP.Lines.Line%d.SIPAccountParameters.Dialplan", dialplan_keys, "init dialplan: %s.%s = [%s]\n",
          VS_PROFILE, 1),
    GROUP("config.VoIP.Lines.Line%d.RTP.SRTP", srtp_keys, "init SRTP: %s.%s = [%s]\n", VS_PROFILE, 1),
};

char (*voice_group_values(VoiceServiceBlock *b, int group, int line))[VD_TEXT]
{
    // An out-of-range line becomes 0 so that the address below stays inside the array. This
    // reports no error: a caller that must refuse a bad number tests voice_line_index first, as
    // profile_rows does.
    if (line < 0 || line >= VD_LINES)
        line = 0;
    VoiceLine *l = &b->line[line];
    switch (group) {
    case VG_COMMON: return b->common;
    case VG_QOS: return b->qos;
    case VG_RTP: return l->rtp;
    case VG_ACCOUNT: return l->account;
    case VG_SERVICES: return l->services;
    case VG_PHYSICAL: return l->physical;
    case VG_SIP: return l->sip;
    case VG_CODECS: return l->codecs;
    case VG_DIALPLAN: return l->dialplan;
    case VG_SRTP: return l->srtp;
    }
    // A number that names no group, VG_FIXED included, has no storage.
    return nullptr;
}

int voice_key_index(int group, const char *key)
{
    const VoiceGroup &g = voice_groups[group];
    // A NULL key ends the loop at once and gives -1. The group must be a valid one, as it has
    // already served as an index.
    for (int i = 0; key && i < g.count; i++)
        if (strcmp(g.keys[i].key, key) == 0)
            return i;
    return -1;
}

const char *voice_value(VoiceServiceBlock *b, int group, int line, const char *key)
{
    int i = voice_key_index(group, key);
    // b is tested before its storage is reached, so a missing block reads as empty texts.
    // Otherwise the result points into the block: it must not be freed, and a later load can
    // change it.
    return b && i >= 0 ? voice_group_values(b, group, line)[i] : "";
}

VoiceServiceBlock *voice_current(void)
{
    // Either the device or its block may be absent; both cases give nullptr, which voice_value
    // accepts.
    return virtual_device ? virtual_device->voice : nullptr;
}

int voice_line_index(int number)
{
    // Failure has to be -1 because 0 is the first line: number 1 gives 0 and number 0 gives -1.
    return number >= 1 && number <= VD_LINES ? number - 1 : -1;
}

// The result is 0 even for a missing or empty value, so a caller tells that case by the NULL in
// *out. Other values are duplicated and outlive changes to the block.
int voice_answer(const char *v, char **out)
{
    *out = v && *v ? strdup(v) : nullptr;
    return 0;
}

int voice_answer_row(const VoiceRow *rows, int count, int line, const char *name, char **out)
{
    for (int i = 0; i < count; i++) {
        if (strcmp(rows[i].name, name) != 0)
            continue;
        // Fixed rows must be answered here: their group is -1, which voice_value would use as an
        // index into voice_groups.
        if (rows[i].group == VG_FIXED)
            return voice_answer(rows[i].key, out);
        return voice_answer(voice_value(voice_current(), rows[i].group, line, rows[i].key), out);
    }
    // This is not a fault code; voice_get_count and voice_get_common turn it into 9005 after
    // logging the name.
    return 1;
}

const char *voice_enabled_text(const char *v)
{
    if (strcmp(v, "1") == 0)
        return "Enabled";
    if (strcmp(v, "0") == 0)
        return "Disabled";
    // The argument itself is returned, not a copy, so it lives only as long as the text passed in.
    return v;
}
