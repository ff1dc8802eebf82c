// Ferrow's settings record: the directory settings, then the trace settings.
#pragma once

#include <string>

#include "service/Setting.h"

namespace Ferrow {

struct LDAPSettings {
    BoolSetting enable;
    StringSetting serverAddress;
    IntSetting serverPort;
    StringSetting base;
    StringSetting login;
    StringSetting password;  // decrypted; never logged
    IntSetting versionProtocol;
    IntSetting maxHits;
    StringSetting nameAttributes;
    StringSetting numberAttributes;
    StringSetting displayName;
    StringSetting nameFilter;
    StringSetting numberFilter;
    BoolSetting lookupForIncomingCall;
    BoolSetting lookupForOutcomingCall;
    IntSetting tlsMode;    // 0 plain, 1 StartTLS, 2 LDAPS
    IntSetting checkCert;  // 1: the server certificate is verified
    TraceSettings trace;
};

enum LDAPTLSMode { TLS_NONE = 0, TLS_STARTTLS = 1, TLS_LDAPS = 2 };

}  // namespace Ferrow
