// Setting cells filled from configuration answers, and the trace settings every program reads.
// Compiled into the program's own namespace (SERVICE_NAMESPACE, see service/README.md).
#ifndef SERVICE_SETTING_H
#define SERVICE_SETTING_H

#include <cstdint>

#include SERVICE_PARAMS_HEADER

#ifndef SERVICE_STRING_SETTING_LEN
#define SERVICE_STRING_SETTING_LEN 1024
#endif

namespace SERVICE_NAMESPACE {

// "set" is 1 when the last applied configuration carried the parameter.
struct BoolSetting {
    uint8_t set;
    int32_t value;
};

struct IntSetting {
    uint8_t set;
    int32_t value;
};

// Holds at most SERVICE_STRING_SETTING_LEN characters and is always terminated.
struct StringSetting {
    uint8_t set;
    char value[SERVICE_STRING_SETTING_LEN + 1];
};

struct TraceSettings {
    BoolSetting commonEnable;
    StringSetting commonMode;
    BoolSetting error;
    BoolSetting warning;
    BoolSetting info;
    BoolSetting debug;
#ifdef SERVICE_TRACE_PJLEVEL
    IntSetting pjLevel;
#endif
};

}  // namespace SERVICE_NAMESPACE

#endif
