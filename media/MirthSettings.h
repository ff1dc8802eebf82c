// Mirth's settings record: per-account DTMF and RTCP settings, jitter buffer, trace.
#pragma once

#include "service/Setting.h"

namespace Mirth {

// Nodes "config.VoIP.Accounts.Account<N>.DTMF" and "...Account<N>.RTP.RTCP".
struct AccountSettings {
    StringSetting dtmfMethod;
    BoolSetting rtcpEnable;
    IntSetting rtcpTxInterval;  // seconds
    BoolSetting dropCallOnRtcpTimeout;
    IntSetting rtcpRxTimeout;
    BoolSetting rtcpXr;
};

struct MirthSettings {
    static constexpr int kAccounts = 8;
    AccountSettings accounts[kAccounts];  // account 1 first
    IntSetting jitterDelay;               // ms
    IntSetting jitterMaxDelay;            // ms
    IntSetting jitterThreshold;           // ms
    TraceSettings trace;
};

// DTMF method codes of the account settings.
enum DtmfMethod { DTMF_LOCAL = 0, DTMF_INBAND = 1, DTMF_RFC2833 = 2, DTMF_SIPINFO = 3, DTMF_SIPINFO_RFC2833 = 4 };

}  // namespace Mirth
