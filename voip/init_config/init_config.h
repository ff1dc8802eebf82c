/* The program's configuration in memory: account, profile and codec records, program-wide
 * settings, and the readers that fill them from configuration answers and notices.
 *
 * Locks (see also sip_seams.h): sip_mutex guards the profile records while processSip,
 * processAccountStun and the defaults write them; config_mutex the supplementary-service
 * fields, the local port records, the BLF entries and the pickup list; reinit_mutex the
 * reinit flags; vas_mutex the pending server actions. Order: sip_mutex, config_mutex. */
#ifndef VOIP_INIT_CONFIG_H
#define VOIP_INIT_CONFIG_H

#include <pthread.h>
#include <stdint.h>
#include <time.h>

#include "phone/config_object.h"
#include "core/sip_seams.h"

#define VOIP_ACCOUNTS 8
#define VOIP_PROXIES 5
#define VOIP_SERVICES 5
#define CODEC_TABLE_SIZE 8

extern pthread_mutex_t config_mutex;
extern pthread_mutex_t reinit_mutex;
extern pthread_mutex_t vas_mutex;

enum vas_service { VAS_CFU = 0, VAS_CFB, VAS_CFNR, VAS_DND, VAS_CLIR };
enum vas_mode { VAS_DISABLED = 0, VAS_LOCAL = 1, VAS_REMOTE = 2 };
enum transport_kind { TRANSPORT_UDP_TCP = 0, TRANSPORT_TCP_UDP, TRANSPORT_UDP, TRANSPORT_TCP, TRANSPORT_TLS };

/* Registration state kept by the registration code. */
struct reg_status {
    time_t registered_since;
    time_t expires;
    int state;
    int last_status;
    char registrar[256];
};

struct call_features {
    int call_waiting;
    int reserved; /* set to 0 by the reader */
};

struct vas_service_cfg {
    int mode;              /* enum vas_mode */
    char number[128];      /* CFU, CFB, CFNR */
    int timeout;           /* CFNR, seconds */
    int from_contact;      /* CLIR */
    char on_code[128];
    char off_code[128];
};

struct account_config {
    char Number[128];
    char Name[128];
    char AuthUsername[128];
    char AuthPassword[128]; /* plain text after decryption; never logged */
    int ras_sync;
    struct vas_service_cfg vas[VOIP_SERVICES];
    int user_agent_port;
    int stop_dial_at_hash;
    struct reg_status reg_status;
    struct call_features *call_features;
    int enabled;
    int registration_enabled;
    struct { int enabled, tone, mute, priority; } intercom;
    struct { int enabled, delay, tone, mute, priority; } autoanswer;
    struct { int enabled, tone, priority; } notify_events;
    struct { int enabled, mode; char code[128]; int code_with_hash; } pickup;
    int srtp_enabled;
    char crypto_suite1[32];
    char crypto_suite2[32];
    int profile;
};

struct proxy_entry {
    char RegistrationServer[256];
    char ProxyServer[256];
    char dhcp_server[256]; /* filled by DHCP option 120 */
};

struct sip_profile {
    int Enable;
    int proxy_mode;        /* in force */
    int ProxyServerMode;   /* 0 off, 1 parking, 2 other */
    struct proxy_entry servers[VOIP_PROXIES];
    char Domain[256];
    int UseForReg;
    int UseToReg;
    int current_server;
    int proxy_count;
    int ProxyServerControlMethod;
    int ProxyServerControlPeriod; /* ms */
    int OutboundMode;
    int DialTimeout;
    uint32_t registration_mask;
    int Interval;
    char user_text[128];
    int KeepAliveMode;
    int KeepAliveInterval;
    int dhcp_server_count;
    struct sip_iport *iport;
    int Transport;         /* enum transport_kind */
    int Progress183;
    int UserPhone;
    int UriEscapeHash;
    int udp_mtu;
    int sip_flags_switch;
    char PublicIPAddress[256];
    int stun_enabled;
    int SubscribersRingback;
    int ReRegisterInterval;
    int public_address_in_use;
    int naptr_off, srv_off;
    int ReduceInactiveMedia;
    int TimerT1, TimerT2, TimerB;
    int Use100Rel;
    int UseReplaces;
    int rtp_statistics;
    int TimerEnable;
    int TimerMinSE;
    int TimerSessionExpires;
    int remote_conference;
    char conf_user[128];
    char conf_host[256];
    char conf_port[128];
    int CheckOnlyUserInRURI;
    int InsertIPInCallID;
    int RefuseReason;
    int EnableMWI;
    char mwi_server[256];
    int subscription_interval;
    int ReSubscribeInterval;
    int UseToSubsc;
    int RegisterMAC;
    int UseAlertInfoHeader;
};

/* Order indexes of the codec block. */
enum codec_order_index {
    ORDER_G711A = 0, ORDER_G711U, ORDER_G729, ORDER_G729A, ORDER_G729B, ORDER_G723,
    ORDER_G726_24, ORDER_G726_32, ORDER_PCMA_WB, ORDER_PCMU_WB, ORDER_ILBC, ORDER_OPUS,
    ORDER_G722, ORDER_COUNT
};

struct codec_settings {
    int silence_suppression, echo_canceller, modem_transfer, flash_transfer, xnse_pt;
    int dtmf_method;       /* 1 Inband, 2 RFC2833, 3 SIPInfo, 4 SIPInfo+RFC2833 */
    int codec_block_first; /* -1 after every codec read */
    int rfc2833_pt;
    int order[ORDER_COUNT];
    int opus_pt, opus_ptime, opus_cbr, opus_wideband;
    int g722_pt, g722_ptime, g722_bitrate;
    int ptime_g711a, ptime_g711u, ptime_g729, ptime_g723;
    int g723_high_rate;
    int ptime_g726_24, ptime_g726_32;
    int ilbc_mode;
    int pt_g726_24, pt_g726_32;
    int ilbc_pt;
    int enable[CODEC_TABLE_SIZE];   /* codec-table order */
    int priority[CODEC_TABLE_SIZE];
    int rtcp_enabled;
    int rfc3264_pt_common;
    /* No configuration parameter sets these: the 16 kHz G.711 codecs and T.38 stay off. */
    int pt_pcma_wb, pt_pcmu_wb, mode_set_pcma_wb, mode_set_pcmu_wb, ptime_pcma_wb, ptime_pcmu_wb;
    int t38_enabled;
};

struct connection_status {
    char iface[32];
    int status; /* 1 ready */
    int link;   /* 0 up */
};

struct voip_globals {
    struct connection_status conn;
    int lldp_dscp_defined, lldp_dscp;
    int rtp_dscp, sip_dscp;
    char signalling_address[256];
    char rtp_address[256];
    struct { int min, max; } rtp_range[VOIP_ACCOUNTS];
    char stun_server[256];
    int stun_interval;
    int default_account_index;
    int check_sync;
    int console_count;
    struct { int taken; struct proxy_entry servers[VOIP_PROXIES]; } dhcp120_backup;
    struct { int enabled; int count; char **numbers; } pickup_notification;
};

extern const char *const codec_table[CODEC_TABLE_SIZE];

extern struct account_config accounts[VOIP_ACCOUNTS];
extern struct sip_profile profiles[VOIP_ACCOUNTS];
extern struct codec_settings codecs[VOIP_ACCOUNTS];
extern struct voip_globals voip_cfg;
/* 1-based account used by SIP MESSAGE, transfers and the remote conference. Main thread. */
extern int current_account;
extern struct call_features call_features_records[VOIP_ACCOUNTS];

/* --- lookup rule: the node as given, then once more without "config." --- */
const char *cfg_value(config_object *obj, const char *node, const char *param);
int cfg_has_node(config_object *obj, const char *node);
/* Readers: 1 when the parameter was present (field written), else 0 (field unchanged). */
int cfg_read_bool(config_object *obj, const char *node, const char *param, int *out);
int cfg_read_int(config_object *obj, const char *node, const char *param, int *out);
/* Copies at most size-1 characters, always terminated. */
int cfg_read_text(config_object *obj, const char *node, const char *param, char *out, size_t size);
/* Decrypts a secret read into field (size bytes) in place; logs the failure, never the value. */
void cfg_decrypt_secret(char *field, size_t size);

/* --- records (init_config_defaults.cpp, init_config_accounts.cpp) --- */
void load_default_config(void);
void processSip(config_object *obj);
void processAccounts(config_object *obj);
void processVoipCommon(config_object *obj);
void processAccountStun(config_object *obj, int account);
void processDefaultAccount(config_object *obj);
void processUseCheckSync(config_object *obj);
void processQoS(config_object *obj);
void updateAccountStatusRows(int account);
/* Reads the Proxy / Registration / ... port check: cuts an invalid ":port". */
void sip_server_port_check(char *text);
int parse_transport(const char *text, int *out);
/* Shared by the full read and the notices (init_config_sip.cpp). */
int read_sip_additional(config_object *obj, const char *node, struct sip_profile *p);
int read_sip_conference(config_object *obj, const char *node, struct sip_profile *p, int full);
void read_public_address(config_object *obj, int account);
int count_proxies(const struct sip_profile *p);
size_t safe_strlen(const char *s);
/* Profile record of an index; profile 0 (with a warning) outside 0..7. */
struct sip_profile *get_profile(int index);
struct codec_settings *get_codec_settings(int index);

/* --- notices of single sections (init_config_notify.cpp) --- */
void processNotifyAccountCommon(config_object *obj, int account);
void processNotifySip(config_object *obj, int account);
void processNotifyProxy(config_object *obj, int account, int entry, const char *node);

/* --- supplementary services (init_config_services.cpp) --- */
void processSupplementaryServices(config_object *obj, int account);
void parseAdditionalServiceCommon(config_object *obj, const char *node, struct account_config *acc, int account);
void parseAdditionalServiceCallWaiting(config_object *obj, const char *node, struct account_config *acc);
void parseAdditionalServiceCFU(config_object *obj, const char *node, struct account_config *acc, int account);
void parseAdditionalServiceCFB(config_object *obj, const char *node, struct account_config *acc, int account);
void parseAdditionalServiceCFNR(config_object *obj, const char *node, struct account_config *acc, int account);
void parseAdditionalServiceStopDialAtHash(config_object *obj, const char *node, struct account_config *acc);
void parseAdditionalServiceIntercom(config_object *obj, const char *node, struct account_config *acc);
void parseAdditionalServiceDND(config_object *obj, const char *node, struct account_config *acc, int account);
void parseAdditionalServicePickup(config_object *obj, const char *node, struct account_config *acc);
void parseAdditionalServiceCLIR(config_object *obj, const char *node, struct account_config *acc, int account);
void parseAdditionalServiceAutoAnswer(config_object *obj, const char *node, struct account_config *acc);
void parseAdditionalServiceNotifyEvents(config_object *obj, const char *node, struct account_config *acc);
int getVASMode(int account, int service);
void getVASNumber(int account, int service, char *buf, size_t len);
void getVASRemoteOnCode(int account, int service, char *buf, size_t len);
void getVASRemoteOffCode(int account, int service, char *buf, size_t len);
int getCFNRTimeout(int account);
void setVASModeFromServer(int account, int service, config_object *obj, int value);
void updateVASNumber(int account, int service, const char *number, config_object *obj, int *changed);
void setVASRemoteAction(int account, int service, int action);
int getVASRemoteAction(int account, int service);
void clearVASRemoteActions(int account);
void clearAllVASRemoteActions(void);
void set_line_flag(int account);
void resetVASRemote(int account);
const char *vas_mode_name(int mode);

/* --- codecs and media (init_config_codecs.cpp) --- */
void processCodecs(config_object *obj);
void processAccountCodecs(config_object *obj, int account);
void processAccountDtmf(config_object *obj, int account);
void processAccountSrtp(config_object *obj, struct account_config *acc, int account);
int processAccountRtp(config_object *obj, struct account_config *acc, int account);
void parse_dtmf_method(const char *text, struct codec_settings *cs);
void build_codec_order(struct codec_settings *cs);

/* --- BLF keys and pickup notification (init_config_blf.cpp) --- */
void processButtons(config_object *obj);
/* Caller keeps ownership of obj (releases it once). */
void processConsole(config_object *obj);
void parseBlfButton(config_object *obj, int active, int entry, const char *node);
void processNotification(config_object *obj, int reason);
/* Copy of pickup number i under config_mutex into buf; 0, or -1 when there is none. */
int pickup_notification_number(int index, char *buf, size_t size);

/* --- trace (init_config_trace.cpp) --- */
extern int sip_trace_level;          /* SIPLevel */
extern int sip_trace_level_applied;  /* -1 until applied */
extern int sip_trace_level_copy;     /* read by the engine when it starts the stack */
extern int config_dump_flag;
int processTrace(config_object *obj, int overwrite);
/* Sets the SIP stack's debug variables (SOFIA_DEBUG ...) to level; existing values are
 * replaced only with overwrite. */
void set_sofia_env(int level, int overwrite);

/* --- load, notify, re-initialisation (init_config_load.cpp, config_reinit.cpp) --- */
enum reinit_index { REINIT_FULL = 0, REINIT_LINES = 1, REINIT_BLF = 3, REINIT_VAS = 4 };
int get_reinit_flag(int index);
void set_reinit_flag(int index, int value);
void clear_reinit_flag(int index);
void clear_reinit_flags(void);
/* ORs bits into the lines mask (index 1) or the VAS line flags (index 4). */
void or_reinit_flag(int index, int bits);

int request_subtrees(const char *const *nodes, int count);
void waiting_trace(void);
void waiting_console(void);
void request_config(void);
void processResponse(config_object *obj, const uint8_t *payload, uint32_t len);
void processNotify(config_object *obj, const uint8_t *payload, uint32_t len);
void processConfiguration(config_object *obj);
int isVoipSectionChanged(config_object *obj);
void config_reinit(void);
/* Waits while a SIP restart is in progress, at most limit_ms; ends the program when it must
 * stop. 0, or -1 (logged) when the restart was still in progress at the limit. */
int sip_restart_wait(int limit_ms);
/* frame: the whole broker frame. */
void processSipRegistration(const uint8_t *frame, int flag);
void resetSipProfile(const uint8_t *frame);

#endif
