// The device facts that name the phone in provisioning URLs, read from the Information table.
#pragma once

#include <string>

namespace Pellam {

struct FactoryParams {
    bool valid = false;  // the query ran
    int activeImage = -1;
    std::string firmwareVersion;  // of the active bank, cut at its first space
    std::string boardType;        // product name
    std::string mac;              // with colons
    std::string serialNumber;
    std::string hwRevision;
    std::string hwPlatform;
};

// Reads table Information of monitoring.db; valid stays false when the query fails (logged).
FactoryParams readFactoryParams();

}  // namespace Pellam
