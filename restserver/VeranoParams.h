// Verano's parameters of the service skeleton (see service/README.md).
#pragma once

#include <memory>
#include <mutex>

#define SERVICE_MODULE_ID 15
#define SERVICE_GROUPS 0x89, 0xFE, 0x00
#define SERVICE_SOCKET_PATH "/var/run/verano.sock"
#define SERVICE_LOG_IDENT "Verano"
#define SERVICE_TRACE_NODE "config.Trace.Verano"
#define SERVICE_MAIN_SOURCE "Verano"
#define SERVICE_STRING_SETTING_LEN 255
#define SERVICE_SETTINGS_HEADER "VeranoSettings.h"
#define SERVICE_SETTINGS_TYPE VeranoSettings
// Its eGet requests log nothing; its signal handler writes no line; its database lines go
// to standard output.
#define SERVICE_GETCONFIG_LOG_LEVEL 0
#define SERVICE_SIGNALS_QUIET
#define SERVICE_DB_LOG_STDOUT

#define SERVICE_CONFIGURATION_MEMBERS                                                   \
    /* A copy of the settings for one request (any thread). */                          \
    VeranoSettings copySettings();                                                      \
    /* The HTTPS server, made on first use (main thread). */                            \
    RestServer &restServer();                                                           \
                                                                                        \
private:                                                                                \
    /* Guards m_settings against the request threads' copies. */                        \
    std::mutex m_settingsLock;                                                          \
    /* Stopped when the configuration is destroyed. */                                  \
    std::shared_ptr<RestServer> m_restServer;                                           \
                                                                                        \
public:
