// Pellam's parameters of the service skeleton (see service/README.md).
#pragma once

#include <mutex>
#include <string>

#define SERVICE_MODULE_ID 13
#define SERVICE_GROUPS 0x89, 0x8A, 0x8B, 0x81, 0xFE, 0x00
#define SERVICE_SOCKET_PATH "/var/run/pellam.sock"
#define SERVICE_LOG_IDENT "Pellam"
#define SERVICE_TRACE_NODE "config.Trace.Pellam"
#define SERVICE_MAIN_SOURCE "Pellam"
#define SERVICE_STRING_SETTING_LEN 255
#define SERVICE_SETTINGS_HEADER "AutoprovisionSettings.h"
#define SERVICE_SETTINGS_TYPE AutoprovisionSettings
#define SERVICE_GETCONFIG_LOG_FORMAT "Send eGet message, dst '%s', node '%s'"

#define SERVICE_CONFIGURATION_MEMBERS                                                       \
    /* Accessors for the workers (any thread); service is an Autoprovision::Service. */      \
    bool isServiceEnabled(int service);                                                     \
    /* 0 "Periodic", 1 "Timetable", -1 anything else; always 0 for NTP. */                  \
    int getMode(int service);                                                               \
    int getPeriod(int service);                                                             \
    std::string getDay(int service);                                                        \
    std::string getTime(int service);                                                       \
    std::string getPriority();                                                              \
    std::string getDefaultHost();                                                           \
    std::string getTrustedCertificates();                                                   \
    TimeSettings getTimeSettings();                                                         \
    PhonebookFormat getPhonebookFormat();                                                   \
    /* Copies one downloading service's block (0-3) under the settings lock. */             \
    bool copyServiceSettings(int service, ServiceSettings &out);                             \
                                                                                            \
private:                                                                                    \
    /* Reads one service block's section; entry is the server entry (0-2) or -1 for the     \
     * block's common keys. */                                                              \
    void readServiceKeys(ServiceSettings &block, int entry, bool withManifest);             \
    void applyServiceSection(int service, const char *node);                                \
    void applyServerList(int service, const char *node, bool withManifest);                 \
    /* Guards m_settings against the workers' reads. */                                     \
    std::mutex m_settingsLock;                                                              \
                                                                                            \
public:
