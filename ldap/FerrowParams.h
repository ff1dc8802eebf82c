// Ferrow's parameters of the service skeleton (see service/README.md).
#pragma once

#include <deque>
#include <vector>

#define SERVICE_MODULE_ID 12
#define SERVICE_GROUPS 0x84, 0x8A, 0xFE, 0x00
#define SERVICE_SOCKET_PATH "/var/run/ferrow.sock"
#define SERVICE_LOG_IDENT "Ferrow"
#define SERVICE_TRACE_NODE "config.Trace.Ferrow"
#define SERVICE_MAIN_SOURCE "Ferrow"
#define SERVICE_STRING_SETTING_LEN 1024
#define SERVICE_SETTINGS_HEADER "LDAPSettings.h"
#define SERVICE_SETTINGS_TYPE LDAPSettings

#define SERVICE_CONFIGURATION_MEMBERS                                                      \
    /* Reads the present parameters of "config.UserInterface.PhoneBook.LDAP". */           \
    void readLDAPSettings();                                                               \
    /* "StartTLS" 1, "LDAPS" 2, anything else 0. */                                        \
    static int parseTLSMode(const char *text);                                             \
    /* "Full" 1 (verify the server certificate), anything else 0. */                       \
    static int parseCheckCert(const char *text);

#define SERVICE_MESSAGE_MEMBERS                                                            \
    /* Handles one frame; processMessage then handles the frames a search set aside. */    \
    int processFrame(const broker_msg *frame);                                             \
    /* Takes what waits in the queue into m_pending; true when it holds a phonebook */     \
    /* search, which makes the running one pointless. */                                   \
    bool newerSearchWaiting();                                                             \
    /* Frames (header and payload) that arrived while a search ran, oldest first. */       \
    std::deque<std::vector<uint8_t>> m_pending;                                            \
    /* Runs one directory search and answers the UI (module 6). */                         \
    void processSearch(int32_t requestType, int32_t responseType, const std::string &text); \
    /* detail: byte 1 of the answer (for 11: 1 the directory is switched off, else 0). */ \
    void sendSearchResult(uint8_t destination, uint8_t code, uint8_t detail = 0);          \
    void sendContactInfo(const std::string &name, const std::string &number);
