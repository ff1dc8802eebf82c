// The probe's settings record.
#pragma once

#include "service/Setting.h"

namespace Probe {

struct ProbeSettings {
    StringSetting name;
    TraceSettings trace;
};

}  // namespace Probe
