/* VoiceService getters of a line and of the service's fixed objects: the line, its SIP,
 * CallingFeatures, VoiceProcessing, Stats, sessions and codecs; Capabilities, PhyInterface and
 * X_HuntGroup. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "client/trace.h"
#include "model/voice/voice_service.h"
#include "model/voice/voice_tables.h"

// Expands to two arguments, the array and its row count. It needs a real array in scope: on a
// pointer, sizeof would give a wrong count.
#define ROWS(rows) rows, (int)(sizeof rows / sizeof rows[0])

/* Whether v is a decimal number other than 0. */
static bool nonzero_number(const char *v)
{
    // end equal to v means no digits were read, and a character left at end means trailing text,
    // so "" and "2x" are both refused, while "-1" counts as nonzero.
    char *end;
    long n = strtol(v, &end, 10);
    return end != v && *end == 0 && n != 0;
}

// Answers the two ring parameters from the line's stored volume text; voice_get_line hands both
// names over to this function.
int voice_get_ring_status(int line, const char *name, char **out)
{
    int n = voice_line_index(line);
    VoiceServiceBlock *b = voice_current();
    // A bad line number or a missing block becomes an empty volume, which both answers below turn
    // into an empty text instead of a fault.
    const char *volume = n >= 0 && b ? b->line[n].volume : "";
    if (strcmp(name, "RingMuteStatus") == 0)
        return voice_answer(!*volume ? "" : strcmp(volume, "0") == 0 ? "Disabled" : "Enabled", out);
    // The name is checked before the volume is parsed, so an unknown name gets 9005 even when the
    // volume is empty.
    if (strcmp(name, "RingVolumeStatus") != 0) {
        ERROR("Voice Service unknown parametr = [%s]\n", name);
        return 9005;
    }
    char *end;
    long v = strtol(volume, &end, 10);
    // A volume that is not entirely a number reads empty.
    if (end == volume || *end)
        return voice_answer("", out);
    char text[32];
    // Scales the volume to a percentage: 7 gives 46.2, rounded to 46. The top step 15 would give
    // 99, so it is set to 100 by hand.
    snprintf(text, sizeof text, "%ld", v == 15 ? 100L : lround(v * 6.6));
    return voice_answer(text, out);
}

// Answers a line parameter in three stages: names owned by another getter are passed on, three
// names are computed from the block, and the rest come from the table. A known name with a bad
// line reads empty; an unknown name gets 9005.
int voice_get_line(int line, const char *name, char **out)
{
    // Each row gives the parameter, the group and the key in it; a VG_FIXED row carries a text in
    // place of a key.
    static const VoiceRow rows[] = {
        {"DirectoryNumber", VG_ACCOUNT, "Number"},
        {"X_MinOnhookTime", VG_PHYSICAL, "MinOnhook"},
        {"X_MinFlashTime", VG_PHYSICAL, "MinFlash"},
        {"X_InterDigitInterval", VG_PHYSICAL, "InterdigitInterval"},
        {"X_PulseInterval", VG_PHYSICAL, "PulseDuration"},
        {"X_CallerIDMode", VG_PHYSICAL, "CallerID"},
        {"X_PossibleCallerIDModes", VG_FIXED, "FSK_V23,FSK_Bell202,DTMF,Off"},
        {"X_PossiblePayphoneModes", VG_FIXED, "Off,PolarityReversal"},
        /* No source holds a line DSCP: it reads empty. */
        {"DSCPMark", VG_FIXED, ""}};
    int n = voice_line_index(line);
    VoiceServiceBlock *b = voice_current();
    if (strcmp(name, "RingMuteStatus") == 0 || strcmp(name, "RingVolumeStatus") == 0)
        return voice_get_ring_status(line, name, out);
    // These two come from the statistics in virtual_device, not from the voice block.
    if (strcmp(name, "Status") == 0 || strcmp(name, "CallState") == 0)
        return voice_get_stats(line, name, out);
    // These three read the block directly through voice_value, so the line and the block must be
    // checked before any of them is computed.
    bool special = strcmp(name, "Enable") == 0 || strcmp(name, "X_UseProfile") == 0 ||
                   strcmp(name, "X_PayphoneMode") == 0;
    if (special && (n < 0 || !b))
        return voice_answer("", out);
    if (strcmp(name, "Enable") == 0)
        return voice_answer(voice_enabled_text(voice_value(b, VG_ACCOUNT, n, "Enable")), out);
    if (strcmp(name, "X_UseProfile") == 0) {
        const char *id = voice_value(b, VG_ACCOUNT, n, "ProfileID");
        char *end;
        long p = strtol(id, &end, 10);
        return voice_answer(end != id && !*end && p == n ? "1" : "0", out);
    }
    // Any nonzero number selects PolarityReversal; zero, empty and non-numeric texts all read Off.
    if (strcmp(name, "X_PayphoneMode") == 0)
        return voice_answer(nonzero_number(voice_value(b, VG_PHYSICAL, n, "PolarityReversal")) ? "PolarityReversal" : "Off",
                            out);
    for (const VoiceRow &r : rows)
        if (strcmp(r.name, name) == 0)
            return n < 0 ? voice_answer("", out) : voice_answer_row(&r, 1, n, name, out);
    ERROR("Voice Service unknown parametr = [%s]\n", name);
    return 9005;
}

/* Answers name from rows for a 1-based line, or logs and answers 9005. */
static int line_rows(const VoiceRow *rows, int count, int line, const char *name, char **out)
{
    int n = voice_line_index(line);
    // The name decides first: a matching row with a bad line is a successful empty answer, and a
    // name without a row is a fault. The matched row is passed on alone, hence the count of 1.
    for (int i = 0; i < count; i++)
        if (strcmp(rows[i].name, name) == 0)
            return n < 0 ? voice_answer("", out) : voice_answer_row(&rows[i], 1, n, name, out);
    ERROR("Voice Service unknown parametr = [%s]\n", name);
    return 9005;
}

// AuthUserName and URI share one account key, so they read the same. AuthPassword is a fixed row
// and names no account key, so the stored password is not looked up here.
int voice_get_line_sip(int line, const char *name, char **out)
{
    static const VoiceRow rows[] = {{"AuthUserName", VG_ACCOUNT, "AuthUsername"},
                                    {"URI", VG_ACCOUNT, "AuthUsername"},
                                    {"AuthPassword", VG_FIXED, ""},
                                    {"X_UserAgentPort", VG_ACCOUNT, "SIPPort"}};
    return line_rows(ROWS(rows), line, name, out);
}

// Three names are computed from the block first; all others go to line_rows, which also produces
// the fault for an unknown name.
int voice_get_calling_features(int line, const char *name, char **out)
{
    // Names are matched with case, so the lower-case "x_" of one row is part of the name a request
    // has to use.
    static const VoiceRow rows[] = {
        {"CallerIDName", VG_ACCOUNT, "Username"},
        {"X_UseAlternativeNumber", VG_ACCOUNT, "UseAlternativeNumber"},
        {"X_AlternativeNumber", VG_ACCOUNT, "AlternativeNumber"},
        {"X_UseAlternativeNumberAsPrivate", VG_ACCOUNT, "UseAlternativeNumberAsPrivate"},
        {"X_CallTransferMode", VG_SERVICES, "FlashMode"},
        {"CallWaitingEnable", VG_SERVICES, "CallWaiting"},
        {"CallForwardUnconditionalEnable", VG_SERVICES, "UCF"},
        {"CallForwardUnconditionalNumber", VG_SERVICES, "UCFNumber"},
        {"CallForwardOnBusyEnable", VG_SERVICES, "CFB"},
        {"CallForwardOnBusyNumber", VG_SERVICES, "CFBNumber"},
        {"CallForwardOnNoAnswerEnable", VG_SERVICES, "CFNA"},
        {"CallForwardOnNoAnswerNumber", VG_SERVICES, "CFNANumber"},
        {"X_CallForwardOnNoAnswerTimeout", VG_SERVICES, "CFNATimeout"},
        {"X_PTT", VG_SERVICES, "PTT"},
        {"X_PTTKey", VG_SERVICES, "PTTKey"},
        {"X_PTTDisableOtherKeys", VG_SERVICES, "PTTDisableOtherKey"},
        {"X_PTTOutputAudioChannel", VG_SERVICES, "PTTOutputAudioChannel"},
        {"X_IntercomEnable", VG_SERVICES, "Intercom"},
        {"X_IntercomGenTone", VG_SERVICES, "IntercomGenTone"},
        {"X_IntercomPriority", VG_SERVICES, "IntercomPriority"},
        {"DoNotDisturbEnable", VG_SERVICES, "DND"},
        {"X_StopDialAtHash", VG_SERVICES, "StopDialAtHash"},
        {"X_CLIRMode", VG_SERVICES, "CLIR"},
        {"X_HotLineEnable", VG_SERVICES, "Hotline"},
        {"X_HotLineNumber", VG_SERVICES, "HotlineNumber"},
        {"X_HotLineTimeout", VG_SERVICES, "HotlineTimeout"},
        {"X_SupportedPttKey", VG_FIXED, ""},
        {"x_SupportedPttDisableOtherKeys", VG_FIXED, "All,Partly,Off"},
        {"X_SupportedPttOutputAudioChannel", VG_FIXED, "Headset,Speaker+Headset"},
        {"X_SupportedCLIRMode", VG_FIXED, "Off,From,FromContact"}};
    int n = voice_line_index(line);
    VoiceServiceBlock *b = voice_current();
    // Caller ID counts as enabled unless the stored mode is "Off" in any letter case; an empty
    // mode therefore answers "1".
    if (strcmp(name, "CallerIDEnable") == 0)
        return voice_answer(n < 0 || !b ? ""
                            : strcasecmp(voice_value(b, VG_PHYSICAL, n, "CallerID"), "Off") == 0 ? "0"
                                                                                               : "1",
                            out);
    // This text and the conference one are those derive_status last stored, so they are as recent
    // as the last voice_apply_calls.
    if (strcmp(name, "CallWaitingStatus") == 0)
        return voice_answer(n < 0 || !b ? "" : b->line[n].call_waiting_status, out);
    if (strcmp(name, "ConferenceCallingStatus") == 0)
        return voice_answer(n < 0 || !b ? "" : b->line[n].conference_status, out);
    return line_rows(ROWS(rows), line, name, out);
}

/* A gain "[-]d[.d...]" times ten, truncated toward zero, from its digits (no rounding error). */
static bool gain_times_ten(const char *v, long *result)
{
    const char *p = v;
    // The sign is kept apart from the digits because the whole part of "-0.5" is 0 and could not
    // carry it; the result is -5.
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        p++;
    // A digit must follow the optional sign, so "", "-" and ".5" are refused.
    if (*p < '0' || *p > '9')
        return false;
    long whole = 0;
    // The bound is tested after each digit. whole was at most 100000000 before the step, so
    // neither this product nor the final one exceeds 1000000009, which fits a 32-bit long.
    for (; *p >= '0' && *p <= '9'; p++)
        if ((whole = whole * 10 + (*p - '0')) > 100000000)
            return false;
    long tenth = 0;
    if (*p == '.') {
        p++;
        // Just the first decimal counts and the others are skipped: "1.59" gives 15 and "3." gives
        // 30.
        if (*p >= '0' && *p <= '9')
            tenth = *p - '0';
        while (*p >= '0' && *p <= '9')
            p++;
    }
    // Trailing text refuses the whole value, and *result is left unwritten.
    if (*p)
        return false;
    *result = (whole * 10 + tenth) * (negative ? -1 : 1);
    return true;
}

// Uses one table per treatment: physical values are answered through their row, gains are
// converted to tenths, and codec settings are read from the profile the account selects. A bad
// line or missing block reads empty for any known name.
int voice_get_voice_processing(int line, const char *name, char **out)
{
    static const VoiceRow physical[] = {{"TransmitGain", VG_PHYSICAL, "TxGain"},
                                        {"ReceiveGain", VG_PHYSICAL, "RxGain"}};
    static const VoiceRow gains[] = {{"X_TransmitGain_Handset", VG_PHYSICAL, "HandsetMicGain"},
                                     {"X_TransmitGain_Speaker", VG_PHYSICAL, "SpkMicGain"},
                                     {"X_TransmitGain_Headset", VG_PHYSICAL, "HeadsetMicGain"}};
    static const VoiceRow codecs[] = {{"EchoCancellationEnable", VG_CODECS, "Echocanceller"},
                                      {"X_JitterDelay", VG_CODECS, "JitterDelay"},
                                      {"X_MaxJitterDelay", VG_CODECS, "MaxJitterDelay"},
                                      {"X_JitterFactor", VG_CODECS, "JitterFactor"},
                                      {"X_JitterThreshold", VG_CODECS, "JitterThreshold"}};
    int n = voice_line_index(line);
    VoiceServiceBlock *b = voice_current();
    bool no_line = n < 0 || !b;
    for (const VoiceRow &r : physical)
        if (strcmp(r.name, name) == 0)
            return no_line ? voice_answer("", out) : voice_answer_row(&r, 1, n, name, out);
    for (const VoiceRow &r : gains) {
        if (strcmp(r.name, name) != 0)
            continue;
        long g;
        // A stored "-3.5" is answered as "-35". A text that is no plain decimal gives an empty
        // answer, not a fault.
        if (no_line || !gain_times_ten(voice_value(b, r.group, n, r.key), &g))
            return voice_answer("", out);
        char text[32];
        snprintf(text, sizeof text, "%ld", g);
        return voice_answer(text, out);
    }
    for (const VoiceRow &r : codecs) {
        if (strcmp(r.name, name) != 0)
            continue;
        /* The codecs of the profile the account uses: 0 or 1, anything else has none. */
        const char *id = no_line ? "" : voice_value(b, VG_ACCOUNT, n, "ProfileID");
        if (strcmp(id, "0") != 0 && strcmp(id, "1") != 0)
            return voice_answer("", out);
        return voice_answer_row(&r, 1, id[0] - '0', name, out);
    }
    ERROR("Voice Service unknown parametr = [%s]\n", name);
    return 9005;
}

// The position of a name is its index in LineStatistics.value, so this order must match the code
// that fills that array.
static const char *const stat_names[VD_LINE_STATS] = {
    "Status", "CallState", "BytesReceived", "BytesSent", "PacketsReceived", "PacketsSent", "PacketsLost",
    "IncomingCallsAnswered", "IncomingCallsConnected", "IncomingCallsFailed", "IncomingCallsReceived",
    "OutgoingCallsAnswered", "OutgoingCallsAttempted", "OutgoingCallsConnected", "OutgoingCallsFailed",
    "TotalCallTime"};

// Serves the Stats names and also Status and CallState for voice_get_line. It reads virtual_device
// directly; with no device or a bad line a known name reads empty.
int voice_get_stats(int line, const char *name, char **out)
{
    int n = voice_line_index(line);
    for (int i = 0; i < VD_LINE_STATS; i++)
        if (strcmp(stat_names[i], name) == 0)
            return voice_answer(n < 0 || !virtual_device ? "" : virtual_device->lines[n].value[i], out);
    ERROR("Voice Service Get unknown Stats parameter = [%s]\n", name);
    return 9005;
}

// Counts the leading slots with a non-empty State (field 3) and stops at the first gap: with slots
// 0 and 2 filled the count is 1. Session s is therefore slot s - 1 without any search. A bad line
// or missing block gives 0.
static int session_count(int n)
{
    VoiceServiceBlock *b = voice_current();
    int count = 0;
    while (b && n >= 0 && count < VS_CALL_SLOTS && b->line[n].calls[count][3][0])
        count++;
    return count;
}

// A bad line is not a fault here; it answers "0".
int voice_get_session_count(int line, char **out)
{
    char text[16];
    snprintf(text, sizeof text, "%d", session_count(voice_line_index(line)));
    return voice_answer(text, out);
}

// Answers one field of a 1-based session. Unlike the line getters, it faults on a number out of
// range instead of answering empty.
int voice_get_session(int session, const char *name, int line, char **out)
{
    /* Parameter name and its call slot field (StartTime, SIPCallID, SessionDuration, State,
     * RemoteIP, RemotePort, Remote, RemoteName, LocalPort). */
    static const struct {
        const char *name;
        int field;
    } fields[] = {{"SessionStartTime", 0}, {"SessionDuration", 2}, {"FarEndIPAddress", 4},
                  {"FarEndUDPPort", 5},    {"LocalUDPPort", 8},    {"X_SessionCallID", 1},
                  {"X_SessionState", 3},   {"X_FarEndNumber", 6},  {"X_FarEndName", 7}};
    int n = voice_line_index(line);
    // This check also protects the access below: session_count is 0 without a block or with a
    // negative n, so no session passes and neither voice_current() nor line[n] is used wrongly.
    if (session < 1 || session > session_count(n))
        return 9005;
    for (const auto &f : fields)
        if (strcmp(f.name, name) == 0)
            return voice_answer(voice_current()->line[n].calls[session - 1][f.field], out);
    ERROR("[%s] Incorrect param %s\n", "virtual_cfg_GetSessionParams", name);
    return 9005;
}

// Answers from the first RTP session record whose first value is a nonzero number; later records
// are not consulted. With no such record the answer is empty.
int voice_get_current_codec(const char *name, int line, char **out)
{
    // Both directions of a codec, bit rate or silence setting share one value of the record, so
    // they read the same.
    static const struct {
        const char *name;
        int value; /* 1-based value of the RTP session record */
    } rows[] = {{"TransmitCodec", 2},
                {"ReceiveCodec", 2},
                {"TransmitBitRate", 3},
                {"ReceiveBitRate", 3},
                {"TransmitSilenceSuppression", 4},
                {"ReceiveSilenceSuppression", 4},
                {"TransmitPacketizationPeriod", 5}};
    int n = voice_line_index(line);
    for (const auto &r : rows) {
        if (strcmp(r.name, name) != 0)
            continue;
        // The line and device tests sit in the loop condition, so when either fails the scan is
        // skipped and the empty answer follows.
        for (int s = 0; n >= 0 && virtual_device && s < VD_RTP_SESSIONS; s++) {
            char(*record)[VD_TEXT] = virtual_device->lines[n].rtp[s];
            // value counts from 1 and the array from 0: the codec, value 2, is record[1].
            if (nonzero_number(record[0]))
                return voice_answer(record[r.value - 1], out);
        }
        return voice_answer("", out);
    }
    ERROR("[%s] Incorrect param %s\n", "virtual_cfg_GetCurrentCodec", name);
    return 9005;
}

// Combines a fixed table of seven entries with the profile's stored codec order. The name is
// checked first, so an unknown one faults for any entry, while a known name with a bad entry or
// profile reads empty.
int voice_get_codec_list_entry(int entry, const char *name, int profile, char **out)
{
    // The two G.723.1 rows differ just in bit rate: sharing the order name and the period key,
    // they have the same Enable, Priority and PacketizationPeriod. The G.711 rows share the period
    // key alone.
    static const struct {
        const char *codec, *bitrate, *order_name, *ptime_key;
    } list[] = {{"G.711MuLaw", "64000", "G711U", "G711_PTE"}, {"G.711ALaw", "64000", "G711A", "G711_PTE"},
                {"G.723.1", "5300", "G723", "G723_PTE"},      {"G.723.1", "6400", "G723", "G723_PTE"},
                {"G.729", "8000", "G729", "G729_PTE"},        {"G.726", "24000", "G726_24", "G726_24_PTE"},
                {"G.726", "32000", "G726_32", "G726_32_PTE"}};
    // The index found here selects the case in the switch below, so names and cases must keep the
    // same order.
    static const char *const names[] = {"EntryID", "Codec", "BitRate", "PacketizationPeriod",
                                        "SilenceSuppression", "Enable", "Priority"};
    int field = -1;
    for (int i = 0; i < 7; i++)
        if (strcmp(names[i], name) == 0)
            field = i;
    if (field < 0) {
        ERROR("Voice Service Get unknown Codecs parametr = [%s]\n", name);
        return 9005;
    }
    int n = voice_line_index(profile);
    VoiceServiceBlock *b = voice_current();
    if (entry < 1 || entry > 7 || n < 0 || !b)
        return voice_answer("", out);
    const auto &c = list[entry - 1];
    // Becomes the 1-based place of the codec in CodecOrder0 to CodecOrder5, or stays 0 when it is
    // absent. The first match ends the loop, so a duplicate further on has no effect: "G729" in
    // CodecOrder2 gives 3.
    int position = 0;
    for (int i = 0; i < 6 && !position; i++) {
        char key[16];
        snprintf(key, sizeof key, "CodecOrder%d", i);
        if (strcasecmp(voice_value(b, VG_CODECS, n, key), c.order_name) == 0)
            position = i + 1;
    }
    char text[32];
    switch (field) {
    case 0: snprintf(text, sizeof text, "%d", entry); return voice_answer(text, out);
    case 1: return voice_answer(c.codec, out);
    case 2: return voice_answer(c.bitrate, out);
    case 3: return voice_answer(voice_value(b, VG_CODECS, n, c.ptime_key), out);
    // Silence suppression is one setting per profile, so all seven entries answer the same text.
    case 4: return voice_answer(voice_value(b, VG_CODECS, n, "SilenceDetection"), out);
    case 5: return voice_answer(position ? "1" : "0", out);
    default:
        // A codec outside the order gets the largest 32-bit signed value, which is above every
        // real position from 1 to 6.
        snprintf(text, sizeof text, "%d", position ? position : 2147483647);
        return voice_answer(text, out);
    }
}

/* Index of name among count keys, or -1. */
static int key_of(const char *const *keys, int count, const char *name)
{
    for (int i = 0; i < count; i++)
        if (strcmp(keys[i], name) == 0)
            return i;
    return -1;
}

// The index of the name in key list 0 is also its index in caps, so the key list and the stored
// values must keep one order. Without a block a known name reads empty.
int voice_get_capability(const char *name, char **out)
{
    int i = key_of(voice_cap_keys(0), VS_CAP_KEYS, name);
    if (i < 0) {
        ERROR("Voice Service unknown parametr = [%s]\n", name);
        return 9005;
    }
    VoiceServiceBlock *b = voice_current();
    return voice_answer(b ? b->caps[i] : "", out);
}

// Works as voice_get_capability does, with key list 1 and caps_sip.
int voice_get_capability_sip(const char *name, char **out)
{
    int i = key_of(voice_cap_keys(1), VS_CAP_SIP_KEYS, name);
    if (i < 0) {
        ERROR("Voice Service unknown SIP parametr = [%s]\n", name);
        return 9005;
    }
    VoiceServiceBlock *b = voice_current();
    return voice_answer(b ? b->caps_sip[i] : "", out);
}

// Codec goes straight to index 1 and the raw key Name is refused, so the value can be read under
// one name only. Other names are looked up in key list 2.
int voice_get_capability_codec(int entry, const char *name, char **out)
{
    /* Codec is presented from the Monitoring key Name. */
    int i = strcmp(name, "Codec") == 0 ? 1 : strcmp(name, "Name") == 0 ? -1 : key_of(voice_cap_keys(2), VS_CAP_CODEC_KEYS, name);
    // A bad entry number faults like an unknown name, whereas voice_get_codec_list_entry answers
    // empty for one.
    if (entry < 1 || entry > VS_CAP_CODECS || i < 0) {
        ERROR("Voice Service Get unknown Codecs parametr = [%s]\n", name);
        return 9005;
    }
    VoiceServiceBlock *b = voice_current();
    return voice_answer(b ? b->cap_codecs[entry - 1][i] : "", out);
}

// Computes its answers from the interface number alone, without the voice block: interface 1 gives
// PhyPort "0", InterfaceID "1" and Description "FXSPort1".
int voice_get_phy_interface(int iface, const char *name, char **out)
{
    char text[32] = "";
    if (strcmp(name, "PhyPort") == 0)
        snprintf(text, sizeof text, "%d", iface - 1);
    else if (strcmp(name, "InterfaceID") == 0)
        snprintf(text, sizeof text, "%d", iface);
    else if (strcmp(name, "Description") == 0)
        snprintf(text, sizeof text, "FXSPort%d", iface);
    else {
        ERROR("[%s] Incorrect param %s\n", "ProcessPhyInterface", name);
        return 9005;
    }
    // The range is tested last, so a wrong name faults for any interface, and a number that maps
    // to no line discards the text built above.
    return voice_answer(voice_line_index(iface) < 0 ? "" : text, out);
}

// The two test texts come from the block of the line with the interface's number;
// PhoneConnectivity is accepted as a name but has no stored value.
int voice_get_phy_test(int iface, const char *name, char **out)
{
    int n = voice_line_index(iface);
    VoiceServiceBlock *b = voice_current();
    bool none = n < 0 || !b;
    if (strcmp(name, "TestState") == 0)
        return voice_answer(none ? "" : b->line[n].test_state, out);
    if (strcmp(name, "TestSelector") == 0)
        return voice_answer(none ? "" : b->line[n].test_selector, out);
    if (strcmp(name, "PhoneConnectivity") == 0)
        return voice_answer("", out);
    ERROR("Voice Service FXS Get unknown id parametr = [%d]\n", -1);
    return 9005;
}

// The second argument, unnamed, plays no part in the answer. UseProfile depends on the profile
// number alone: "1" for profile 1 and "0" for any other.
int voice_get_huntgroup(int profile, int, const char *name, char **out)
{
    static const char *const names[] = {"Enable",        "GroupName",   "DirectoryNumber", "RingType",
                                        "CallQueueSize", "WaitingTime", "RingTimeout",     "UserAgentPort",
                                        "AuthUserName",  "AuthPassword", "PickupEnable",   "FXS"};
    if (strcmp(name, "UseProfile") == 0)
        return voice_answer(profile == 1 ? "1" : "0", out);
    /* Nothing fills the hunt-group store: every entry reads empty. */
    if (key_of(names, (int)(sizeof names / sizeof names[0]), name) >= 0)
        return voice_answer("", out);
    ERROR("Voice Service unknown parametr = [%s]\n", name);
    return 9005;
}
