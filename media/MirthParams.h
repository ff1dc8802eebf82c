// Mirth's parameters of the service skeleton (see service/README.md).
#pragma once

#define SERVICE_MODULE_ID 7
#define SERVICE_GROUPS 0x81, 0x8B, 0x80, 0x8A, 0xFE, 0x00
#define SERVICE_SOCKET_PATH "/var/run/media.sock"
#define SERVICE_LOG_IDENT "Mirth"
#define SERVICE_TRACE_NODE "config.Trace.Mirth"
#define SERVICE_MAIN_SOURCE "Mirth"
#define SERVICE_SETTINGS_HEADER "MirthSettings.h"
#define SERVICE_SETTINGS_TYPE MirthSettings
#define SERVICE_CONFIGURATION_ALIAS Config
#define SERVICE_TRACE_PJLEVEL
#define SERVICE_GETCONFIG_LOG_FORMAT "Send eGet message, dst '%s', node '%s'"
#define SERVICE_GETCONFIG_LOG_LEVEL LOG_FLAG_INFO
#define SERVICE_PHONE_CONFIG_SUBTREES "config.Network", "config.VoIP", "config.UserInterface", "config.Trace"
#define SERVICE_PHONE_CONFIG_LOG_LEVEL LOG_FLAG_INFO

#define SERVICE_CONFIGURATION_MEMBERS                                                       \
    /* Getters by account number 1..8; any other number gives 0 (DTMF method Local). */     \
    int getDtmfMethod(int account) const;                                                   \
    bool getRtcpEnable(int account) const;                                                  \
    int getRtcpTxInterval(int account) const;                                               \
    bool getDropCallOnRtcpTimeout(int account) const;                                       \
    int getRtcpRxTimeout(int account) const;                                                \
    bool getRtcpXr(int account) const;                                                      \
    int getJitterDelay() const { return m_settings.jitterDelay.value; }                     \
    int getJitterMaxDelay() const { return m_settings.jitterMaxDelay.value; }               \
    int getJitterThreshold() const { return m_settings.jitterThreshold.value; }             \
    /* "Inband" 1, "RFC2833" 2, "SIPInfo" 3, "SIPInfo+RFC2833" 4, anything else 0. */       \
    static int parseDtmfMethod(const char *text);                                           \
    /* One eSetAndSave request to module 1; true when sent. Any thread may call it. */      \
    static bool sendSetAndSave(const char *node, const char *param, const char *value);     \
    const AccountSettings *account(int number) const;                                       \
    void applyAudioSections();                                                              \
    void applyAccountSections();

#define SERVICE_MESSAGE_MEMBERS                                                             \
    /* Ends the start sequence: commands held since the start run now, in order, and later  \
       ones at once. Main thread. */                                                        \
    static void engineStarted();                                                            \
    /* Senders: each builds one frame and sends it; the MsgSend result is not used.         \
       sendRTCPDropCall may run on a media worker thread. */                                \
    static void sendRtpStatus(int32_t callId, uint8_t status);                              \
    static void sendVolumeInfo(int32_t setting, int32_t volume);                            \
    static void sendRTCPDropCall(uint32_t callId);
