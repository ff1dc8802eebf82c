// Verano's settings record: the administrator password and the switch of the server, then
// the trace settings.
#pragma once

#include "service/Setting.h"

namespace Verano {

class RestServer;

struct VeranoSettings {
    // As the configuration daemon sends it (encrypted); decrypted only in a request's copy.
    StringSetting adminPassword;
    BoolSetting enable;
    TraceSettings trace;
};

}  // namespace Verano
