/* The client's settings: where each key lives in the configuration, the settings record read
 * at start-up, the ACS-from-DHCP decision, /etc/acs.conf and the write-back. */
#ifndef TR069_SETTINGS_H
#define TR069_SETTINGS_H

#include <stddef.h>

#include "phone/config_object.h"

#define TR069_NODE_COMMON "config.System.TR069.Common"
#define TR069_NODE_PERIODIC "config.System.TR069.PeriodicInform"
#define TR069_NODE_CONNREQ "config.System.TR069.ConnectionRequest"

/* One table of where every TR-069 key lives: start-up, the change comparison, the main loop
 * and the write-back all look keys up through it. */
enum tr069_key {
    KEY_ENABLE,
    KEY_URL,
    KEY_USERNAME,
    KEY_PASSWORD,
    KEY_INTERFACE,
    KEY_NAT_MODE,
    KEY_NAT_ADDRESS,
    KEY_NAT_DETECTED,
    KEY_STUN_ENABLE,
    KEY_STUN_SERVER_ADDRESS,
    KEY_STUN_SERVER_PORT,
    KEY_STUN_MIN_KEEPALIVE,
    KEY_STUN_MAX_KEEPALIVE,
    KEY_UDP_CONNREQ_ADDRESS,
    KEY_CONNREQ_URL_COMMON,
    KEY_PERIODIC_ENABLE,
    KEY_PERIODIC_INTERVAL,
    KEY_PERIODIC_TIME,
    KEY_PARAMETER_KEY,
    KEY_CONNREQ_USERNAME,
    KEY_CONNREQ_PASSWORD,
    KEY_CONNREQ_URL,
    KEY_COUNT
};
struct tr069_key_place {
    const char *node;
    const char *param;
};
const tr069_key_place *tr069_key(enum tr069_key key);
/* The key's value in obj (with the "config." retry), or NULL. */
const char *tr069_key_value(config_object *obj, enum tr069_key key);

#define TEXT_URL 1024
#define TEXT_CRED 128
#define TEXT_SHORT 64

struct AcsSettings {
    int Enable;
    int PeriodicInformEnable;
    int PeriodicInformInterval;
    char URL[TEXT_URL];
    char Username[TEXT_CRED];
    char Password[TEXT_CRED]; /* decrypted */
    char ConnectionRequestURL[TEXT_URL];
    char ConnectionRequestUsername[TEXT_CRED];
    char ConnectionRequestPassword[TEXT_CRED]; /* decrypted, once, here */
    int NATMode; /* 0 off, 1 manual, 2 STUN */
    char NATAddress[TEXT_URL];
    int STUNEnable;
    char STUNServerAddress[TEXT_URL];
    int STUNServerPort;
    int STUNMaximumKeepAlivePeriod;
    int STUNMinimumKeepAlivePeriod;
    char PeriodicInformTime[TEXT_SHORT];
    char ParameterKey[TEXT_SHORT];
    char SoftwareVersion[TEXT_SHORT];
    char Manufacturer[TEXT_SHORT];
    char ManufacturerOUI[TEXT_SHORT];
    char ProductClass[TEXT_SHORT];
    char SerialNumber[TEXT_SHORT];
    char DhcpPriority[TEXT_SHORT];
    int TraceEnable;
    char TraceMask[16];
    char TraceMode[5];
};
extern AcsSettings acs_settings;

/* Fills s from the two trees (caller holds config_mutex). Passwords are decrypted. */
void settings_read(AcsSettings *s, config_object *common, config_object *monitoring);
/* Trace part only: config.Trace.Common and config.Trace.TR069 when present in obj. */
void settings_read_trace(AcsSettings *s, config_object *obj);
void settings_apply_trace(const AcsSettings *s);

/* "Manual" 1, "STUN" 2, other 0 (case-insensitive). */
int settings_nat_mode(const char *text);
/* A configuration password decrypted into out; the empty text when it cannot be. */
void settings_decrypt(const char *stored, char *out, size_t cap);

struct WanAddressing {
    int UseVlan, VlanID, UseInternetConfig;
    int VoipProtocol;   /* Static 1, DHCP 2 */
    char Interface[32]; /* VoIP, Internet, InternetSecondAccess */
    int WANMode;        /* Static 1, DHCP 2, PPPoE 3, PPTP 4, L2TP 5, Bridge 6, 3g 9 */
    int VPNPrimaryProtocol;
    int BridgeMode;
};
/* Reads what obj holds (absent keys leave fields as they were). */
void wan_addressing_read(WanAddressing *w, config_object *obj);
/* Whether the ACS may come from DHCP. */
int wan_acs_from_dhcp(const WanAddressing *w);

/* /etc/acs.conf into url/user/password (sizes TEXT_URL, TEXT_CRED, TEXT_CRED). Values are
 * changed only for lines present. -1 when the file is missing. */
int acs_conf_read(char *url, char *user, char *password);

/* The OUI for a board and its factory MACs: ZD-210/ZD-210P from the WAN MAC, ZD-250/250P and
 * ZD-270/270P from the base MAC (board names whole, case ignored), others "5E0D2A". */
void manufacturer_oui(const char *board, const char *wan_mac, const char *base_mac, char *out, size_t cap);
/* The first six hex digits of a MAC in upper case (separators ignored); "" when too short. */
void mac_to_oui(const char *mac, char *out, size_t cap);

/* The write-back request of the running values (passwords encrypted). connreq_url: the
 * manual-NAT URL or NULL. Returns an eSet object the caller sends and frees, or NULL. */
config_object *settings_write_back(const AcsSettings *s);

#endif
