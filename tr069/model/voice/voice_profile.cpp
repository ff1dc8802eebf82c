/* VoiceService getters of the service and profile level: counts, common values, the profile,
 * its SIP, RTP, RTCP and SRTP objects. */
#include <stdio.h>
#include <string.h>

#include "client/trace.h"
#include "model/voice/voice_service.h"
#include "model/voice/voice_tables.h"

// Answers reads of voice parameters by looking the asked name up in static tables that tie it to a
// stored configuration key or to a fixed text. Names whose stored text needs converting are
// handled before the table lookup, and the rest go to a shared lookup that copies the value out.
// The stored texts come from the current device's block, which is only read here. A known name
// without a value still answers 0 with no text, while an unknown name is logged and answers 9005.
#define ROWS(rows) rows, (int)(sizeof rows / sizeof rows[0])

int voice_get_count(const char *name, char **out)
{
    static const VoiceRow rows[] = {{"VoiceProfileNumberOfEntries", VG_FIXED, "2"},
                                    {"LineNumberOfEntries", VG_FIXED, "1"},
                                    {"X_HuntGroupNumberOfEntries", VG_FIXED, "0"}};
    // ROWS passes two arguments, the table and its row count, and needs a real array because it
    // counts with sizeof. The line number 0 has no effect, as fixed rows do not read the block.
    if (voice_answer_row(ROWS(rows), 0, name, out) == 0)
        return 0;
    ERROR("Voice Service unknown parametr = [%s]\n", name);
    return 9005;
}

int voice_get_common(const char *name, char **out)
{
    static const VoiceRow rows[] = {{"STUNServer", VG_COMMON, "STUNServer"},
                                    {"X_STUNInterval", VG_COMMON, "STUNInterval"},
                                    {"ProxyServerTransport", VG_COMMON, "Transport"},
                                    {"RegistrarServerTransport", VG_COMMON, "Transport"},
                                    {"UserAgentTransport", VG_COMMON, "Transport"}};
    // The common group has one set of values for all lines, so the 0 is only a filler.
    if (voice_answer_row(ROWS(rows), 0, name, out) == 0)
        return 0;
    ERROR("Voice Service Get unknown Common parametr = [%s]\n", name);
    return 9005;
}

/* Answers a name of rows for a profile, or logs the text and answers 9005. */
static int profile_rows(const VoiceRow *rows, int count, int profile, const char *name, const char *unknown,
                        char **out)
{
    int line = voice_line_index(profile);
    for (int i = 0; i < count; i++)
        if (strcmp(rows[i].name, name) == 0)
            return line < 0 ? voice_answer("", out) : voice_answer_row(&rows[i], 1, line, name, out);
    // The text is used as the format string, so it must hold exactly one %s.
    ERROR(unknown, name);
    return 9005;
}

int voice_get_profile(int profile, const char *name, char **out)
{
    // Two names may share a key, as DTMFMethod and DTMFMethodG711 do. Fax codecs count from 1 in
    // the names but from 0 in the keys, so X_FaxCodec1 reads FaxCodec0.
    static const VoiceRow rows[] = {
        {"Name", VG_SIP, "Name"},
        {"NumberOfLines", VG_FIXED, "1"},
        {"Reset", VG_FIXED, "0"},
        {"DTMFMethod", VG_CODECS, "DTMFTransfer"},
        {"DTMFMethodG711", VG_CODECS, "DTMFTransfer"},
        {"X_FlashMethod", VG_CODECS, "FlashTransfer"},
        {"X_FaxDetectonSide", VG_CODECS, "FaxDetection"},
        {"X_FaxCodec1", VG_CODECS, "FaxCodec0"},
        {"X_FaxCodec2", VG_CODECS, "FaxCodec1"},
        {"X_FaxCodec3", VG_CODECS, "FaxCodec2"},
        {"X_PossibleFaxCodecs", VG_FIXED, "G711A,G711U,T38"},
        {"X_AcceptIncomingT38", VG_CODECS, "AllowSwitchToT38"},
        {"X_ModemTransfer", VG_CODECS, "ModemTransfer"},
        {"STUNEnable", VG_ACCOUNT, "EnableSTUN"},
        {"STUNServer", VG_COMMON, "STUNServer"},
        {"X_STUNInterval", VG_COMMON, "STUNInterval"},
        {"DigitMap", VG_DIALPLAN, "regexp"},
        {"DigitMapEnable", VG_DIALPLAN, "Enable"},
        {"X_100relMode", VG_SIP, "Use100Rel"},
        {"X_Possible100relModes", VG_FIXED, "Supported,Required,Off"},
        {"X_PublicIP", VG_SIP, "PublicIPAddress"}};
    int line = voice_line_index(profile);
    VoiceServiceBlock *b = voice_current();
    // Enable stays out of the table because its stored 1 or 0 is answered as Enabled or Disabled,
    // which a row cannot express.
    if (strcmp(name, "Enable") == 0)
        return voice_answer(line < 0 || !b ? "" : voice_enabled_text(voice_value(b, VG_SIP, line, "Enable")), out);
    return profile_rows(ROWS(rows), profile, name, "Voice Service unknown parametr = [%s]\n", out);
}

/* host[:port] of a server text; without a port the transport's default. */
static int server_part(const char *server, const char *transport, bool port, char **out)
{
    // The split is at the first colon: in host:5070 it stands at offset 4, giving host and 5070.
    const char *colon = strchr(server, ':');
    if (!port) {
        // The host part has no terminator of its own inside the stored text, so it is copied out
        // first.
        char host[VD_TEXT];
        snprintf(host, sizeof host, "%.*s", colon ? (int)(colon - server) : (int)strlen(server), server);
        return voice_answer(host, out);
    }
    if (colon)
        return voice_answer(colon + 1, out);
    // The comparison is case-sensitive: TLS gives 5061, and any other transport, an empty one
    // included, gives 5060.
    return voice_answer(strcmp(transport, "TLS") == 0 ? "5061" : "5060", out);
}

int voice_get_sip(int profile, const char *name, char **out)
{
    // UserAgentTransport reads the common Transport, while the proxy and registrar transports read
    // the line's own. RegistrationPeriod and RegisterRetryInterval both read ReRegisterInterval.
    static const VoiceRow rows[] = {
        {"ProxyServerTransport", VG_SIP, "Transport"},
        {"RegistrarServerTransport", VG_SIP, "Transport"},
        {"UserAgentTransport", VG_COMMON, "Transport"},
        {"UserAgentPort", VG_SIP, "SIPPort"},
        {"UserAgentDomain", VG_SIP, "SIPDomain"},
        {"X_UseUserAgentDomainForRegister", VG_SIP, "SIPDomainToReg"},
        {"RegisterExpires", VG_SIP, "RegistrationInterval"},
        {"RegistrationPeriod", VG_SIP, "ReRegisterInterval"},
        {"RegisterRetryInterval", VG_SIP, "ReRegisterInterval"},
        {"X_RegistrationEnable", VG_SIP, "Registration"},
        {"X_ProxyMode", VG_SIP, "SIPProxyMode"},
        {"X_OutboundMode", VG_SIP, "Outbound"},
        {"X_PossibleOutboundModes", VG_FIXED, "Off,Outbound,OutboundWithBusy"},
        {"X_SIPDisplayInfoForRegister", VG_SIP, "SIPDisplayForReg"},
        {"X_RingbackAt183Progress", VG_SIP, "183Progress"},
        {"X_SIPProxyQuery", VG_SIP, "SIPProxyQuery"},
        {"X_SupportedSIPProxyQuery", VG_FIXED, "Invite,Register,Options"},
        {"X_SIPProxyKeepAliveTime", VG_SIP, "SIPProxyKeepAliveTime"},
        {"X_KeepAliveInterval", VG_SIP, "KeepAliveInterval"},
        {"X_KeepAliveMode", VG_SIP, "KeepAliveMode"},
        {"X_SupportedKeepAliveMode", VG_FIXED, "Off,Options,Notify,CLRF"},
        {"X_TimerEnable", VG_SIP, "TimerEnable"},
        {"X_TimerMinSE", VG_SIP, "TimerMinSE"},
        {"X_TimerSessionExpires", VG_SIP, "TimerSessionExpires"},
        {"X_UseAlertInfoHeader", VG_SIP, "UseAlertInfoHeader"},
        {"X_RURICheckUserOnly", VG_SIP, "RURICheckUserOnly"},
        {"X_IPInCallID", VG_SIP, "IPInCallID"},
        {"DSCPMark", VG_SIP, "DSCP"},
        {"TimerT1", VG_SIP, "TimerT1"},
        {"TimerT2", VG_SIP, "TimerT2"},
        {"TimerB", VG_SIP, "TimerB"},
        {"X_ConferenceMode", VG_SIP, "ConferenceMode"},
        {"X_SupportedConferenceMode", VG_FIXED, "Local,Remote"},
        {"X_ConferenceServer", VG_SIP, "ConferenceServer"},
        {"X_100relMode", VG_SIP, "Use100Rel"},
        {"X_Possible100relModes", VG_FIXED, "Supported,Required,Off"},
        {"X_UseProxy", VG_FIXED, ""}};
    // Each name is one half of a stored host[:port] text, and port says which half. ProxyServer
    // and OutboundProxy are cut from the same SIPProxy key.
    static const struct {
        const char *name, *key;
        bool port;
    } servers[] = {{"ProxyServer", "SIPProxy", false},         {"OutboundProxy", "SIPProxy", false},
                   {"ProxyServerPort", "SIPProxy", true},      {"OutboundProxyPort", "SIPProxy", true},
                   {"RegistrarServer", "SIPRegistrar", false}, {"RegistrarServerPort", "SIPRegistrar", true}};
    int line = voice_line_index(profile);
    VoiceServiceBlock *b = voice_current();
    for (const auto &s : servers) {
        if (strcmp(s.name, name) != 0)
            continue;
        if (line < 0 || !b)
            return voice_answer("", out);
        // The transport matters only when a port is asked for and the server text has none:
        // SIPProxy host with Transport TLS makes ProxyServerPort 5061.
        return server_part(voice_value(b, VG_SIP, line, s.key), voice_value(b, VG_SIP, line, "Transport"), s.port,
                           out);
    }
    if (strcmp(name, "X_EarlyMediaEnable") == 0) {
        if (line < 0 || !b)
            return voice_answer("", out);
        // The stored value is a mode name but the parameter is a flag, so two modes become 1 and 0
        // and any other text passes through unchanged.
        const char *v = voice_value(b, VG_SIP, line, "SubscribersRingback");
        return voice_answer(strcmp(v, "183ProgressWithSDP") == 0 ? "1" : strcmp(v, "180Ringing") == 0 ? "0" : v, out);
    }
    return profile_rows(ROWS(rows), profile, name, "Voice Service unknown SIP parametr = [%s]\n", out);
}

int voice_get_rtp(int profile, const char *name, char **out)
{
    static const VoiceRow rows[] = {{"LocalPortMin", VG_RTP, "LocalPortMin"},
                                    {"LocalPortMax", VG_RTP, "LocalPortMax"},
                                    {"DSCPMark", VG_CODECS, "DSCP"},
                                    {"TelephoneEventPayloadType", VG_CODECS, "RFC2833_PT"}};
    return profile_rows(ROWS(rows), profile, name, "Voice Service Get unknown RTP parameter = [%s]\n", out);
}

int voice_get_rtcp(int profile, const char *name, char **out)
{
    // RTCP settings have no group of their own; they are keys of the codec group.
    static const VoiceRow rows[] = {{"Enable", VG_CODECS, "RTCP"},
                                    {"TxRepeatInterval", VG_CODECS, "RTCPTxInterval"},
                                    {"X_RxPeriod", VG_CODECS, "RTCPRxTimeout"},
                                    {"X_RTCPExtendedReports", VG_CODECS, "RTCPExtendedReports"}};
    return profile_rows(ROWS(rows), profile, name, "Voice Service Get unknown Codecs parametr = [%s]\n", out);
}

int voice_get_srtp(int profile, const char *name, char **out)
{
    static const VoiceRow rows[] = {{"Enable", VG_SRTP, "Enable"},
                                    {"X_CryptoSuiteOrder0", VG_SRTP, "CryptoSuiteOrder0"},
                                    {"X_CryptoSuiteOrder1", VG_SRTP, "CryptoSuiteOrder1"}};
    // The possible suites come from the Monitoring tree and lie in a field outside the key groups,
    // so no row can reach them.
    if (strcmp(name, "X_PossibleCryptoSuiteOrder") == 0) {
        int line = voice_line_index(profile);
        VoiceServiceBlock *b = voice_current();
        // The line must be tested before it serves as an index, since this access bypasses the
        // range handling of voice_group_values.
        return voice_answer(line < 0 || !b ? "" : b->line[line].possible_suites, out);
    }
    return profile_rows(ROWS(rows), profile, name, "Voice Service Get unknown SRTP parametr = [%s]\n", out);
}
