/* The LAN device model: LANDevice.1 (the phone's LAN) and LANDevice.2 (the "stb_lan" ports),
 * host configuration, IP interface, static leases, switch ports, DHCP hosts and the Wi-Fi
 * radios. Built with the virtual device, read in the session thread; no lock of its own. */
#ifndef TR069_LAN_DEVICE_H
#define TR069_LAN_DEVICE_H

#include <stdint.h>

#include "phone/config_object.h"
#include "model/virtual_cfg.h"

struct CwmpContext;

#define LAN_DEVICES 2
#define LAN_PORTS 4
#define LAN_LEASES 30
#define LAN_HOSTCFG_COUNT 12 /* indexes 1-11 */
#define LAN_IPIFACE_COUNT 9
#define WLAN_RADIOS_MAX 2
#define WLAN_PARAM_COUNT 48
#define WLAN_STATS_COUNT 11
#define WLAN_WEP_KEYS 4

struct LanHostConfig {
    int factory_mac; /* set while MACAddress is the factory one */
    char value[LAN_HOSTCFG_COUNT][256];
    char address_count[6];
};

struct LanPort {
    char name[16];
    char mac[32];
    char mac_control[2];
};

struct LanDevice {
    int instance;
    LanHostConfig host;
    int ip_count;
    char ip[LAN_IPIFACE_COUNT][16];
    int lease_count;
    char lease[LAN_LEASES][3][32];
    int port_count;
    LanPort port[LAN_PORTS];
};

/* One radio. The WEP keys are never held: only the length of each decrypted key, for
 * WEPEncryptionLevel; the passphrase is not kept at all since it always reads empty. */
struct WlanConfig {
    int instance;
    char enable[2], ssid[36], hide[4], channel[8], auto_channel[4], mode[32], wpa_mode[32], beacon[256];
    char tx_power[8], wps_enable[2], wps_state[16], mac_control[9], bonding[10], sideband[10];
    int wep_index;
    int wep_len[WLAN_WEP_KEYS];
    char wep_digest[VD_DIGEST_TEXT]; /* of the configured key: a notice announces only a new one */
    InterfaceStats stats;
};

struct LanDeviceList {
    int count;
    LanDevice dev[LAN_DEVICES];
    InterfaceStats port_stats[LAN_PORTS];
    int wlan_count;
    WlanConfig wlan[WLAN_RADIOS_MAX];
};

LanDeviceList *LanDeviceListNew(void);
int LanDeviceInit(LanDeviceList *m, config_object *config, config_object *monitoring);
/* Applies a change notification and reports each changed parameter through
 * cwmp_value_changed (ctx may be NULL: nothing reported). */
int LanDeviceUpdate(LanDeviceList *m, CwmpContext *ctx, config_object *notify, config_object *monitoring);
void LanDeviceListFinalize(LanDeviceList *m);
void LanStatsRefresh(LanDeviceList *m);

/* Getters over the current virtual device: a new text the caller frees; an unknown device,
 * port, lease, host or radio gives the empty text, a count of an unknown device "0". */
char *GetLanDeviceCnt(void);
char *GetLanDhcpCnt(int dev);
char *GetLanIpIfaceCnt(int dev);
char *GetLanPortCnt(int dev);
char *GetWlanDeviceCnt(void);
char *GetLanHostConfigParam(int index, int dev);
char *GetLanIpIfaceParam(int index, int dev, int iface);
char *GetLanDhcpStaticParam(int index, int dev, int lease);
char *GetLanPortParam(int index, int dev, int port);
char *GetLanPortStats(int index, int port);
/* Hosts and Wi-Fi clients ask the configuration daemon afresh at every read. */
char *GetLanHostCnt(void);
char *GetLanHostParam(int index, int host);
char *GetWlanParam(int index, int radio);
char *GetWlanStats(int index, int radio);
char *GetWlanAssocDeviceCnt(int radio);
char *GetWlanAssocDeviceParam(int index, int radio, int device);
char *GetWlanPreSharedKeyParam(int index, int radio, int key);

/* "a.b.c.d" plus count minus 1 into out; the empty text when the start is no dotted address,
 * the count is absent, not a number or 0, or the pool would pass 255.255.255.255. */
void lan_max_address(const char *start, const char *count, char *out, size_t cap);

#endif
