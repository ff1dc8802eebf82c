// The media engine's reads of the shared status database: a call's stream parameters.
#pragma once

#include <cstdint>

#include "RtpStreamParams.h"
#include "service/BaseDatabase.h"

namespace Mirth {

class Database : public BaseDatabase {
public:
    static constexpr const char *kMonitoringDb = "/var/lib/databases/monitoring.db";

    // Fills params from the call's RTP row and its Calls row's account; a NULL column leaves
    // its field as it was. 0, or -1 when either row is missing or the database fails (the
    // database may be locked for up to a second). Any thread; column values are never logged.
    static int getStreamInfo(uint32_t callId, RtpStreamParams *params);

    // "rxtx" 3, "tx" 2, "rx" 1 (by prefix), anything else 0.
    static uint8_t parseDirection(const char *text);
};

}  // namespace Mirth
