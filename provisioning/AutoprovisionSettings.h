// Pellam's settings record: the provisioning services, time and phonebook format, then the
// trace settings.
#pragma once

#include <cstdint>
#include <string>

#include "service/Setting.h"

namespace Pellam {

// Server entries of a service block (the Certificate and Remotebook services use the first).
constexpr int kServerEntries = 3;
// Services with a settings block: Certificate, Configuration, Firmware, Remotebook.
constexpr int kDownloadServices = 4;

// One downloading service; also what a worker copies and hands to an update.
struct ServiceSettings {
    BoolSetting enable;
    StringSetting url[kServerEntries];
    StringSetting manifestUrl[kServerEntries];
    StringSetting mode;
    IntSetting period;
    StringSetting day;
    StringSetting time;
    StringSetting username[kServerEntries];
    // As the configuration daemon sends them (encrypted); decrypted only in a worker's copy.
    StringSetting passwd[kServerEntries];
    int32_t serverCount;
};

// What the NTP service reads, copied for one update.
struct TimeSettings {
    std::string ntpServer;
    std::string ntpPriority;
    std::string ipMode;
};

// How the remote phonebook file is read when its URL does not tell.
struct PhonebookFormat {
    std::string format;  // "XML" or "CSV"
    std::string csvDelimiter;
    bool csvHeader = false;
};

struct AutoprovisionSettings {
    StringSetting ipMode;
    StringSetting priority;
    ServiceSettings services[kDownloadServices];
    StringSetting timeMode;
    StringSetting ntpServer;
    IntSetting ntpPeriod;
    StringSetting ntpPriority;
    StringSetting phonebookFormat;
    StringSetting csvDelimiter;
    BoolSetting csvHeader;
    // Host of the default provisioning server (scheme tftp://) and the file of trusted
    // certificates for HTTPS downloads (a device path; wget's own store when empty).
    StringSetting defaultHost;
    StringSetting trustedCertificates;
    TraceSettings trace;
};

}  // namespace Pellam
