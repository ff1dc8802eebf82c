// The probe: a service program on the skeleton, with commands that make it fault.
#pragma once

#include "service/Application.h"

namespace Probe {

// Commands the probe answers besides 5 and 6.
enum : unsigned char { kCrashSegv = 200, kCrashAbort = 201, kEcho = 202 };

class ProbeApp : public Application {
public:
    [[noreturn]] void run();
};

}  // namespace Probe
