/* The WAN device model: WANDevice.1 (the main access and the VoIP connection device) and
 * WANDevice.2 (empty), port mappings of the enabled NAT rules, the WAN and PPP counters.
 * Built with the virtual device, never changed after; read in the session thread. */
#ifndef TR069_WAN_DEVICE_H
#define TR069_WAN_DEVICE_H

#include "phone/config_object.h"
#include "model/virtual_cfg.h"

#define WAN_DEVICES 2
#define WAN_CONN_DEVICES_MAX 3
#define WAN_NAT_RULES 30
#define WAN_IP_COUNT 28
#define WAN_PPP_COUNT 40
#define WAN_MAPPING_COUNT 9
#define WAN_TEXT 256

struct WanIpConn {
    char v[WAN_IP_COUNT][WAN_TEXT];
};

struct WanPppConn {
    char v[WAN_PPP_COUNT][WAN_TEXT];
};

struct WanConnDevice {
    int mapping_count, ip_count, ppp_count;
    char mapping[WAN_NAT_RULES][WAN_MAPPING_COUNT][64];
    WanIpConn ip;
    WanPppConn ppp;
};

struct WanDevice {
    int factory_mac;
    char mac[32];
    int conn_count;
    WanConnDevice conn[WAN_CONN_DEVICES_MAX];
};

struct WanDeviceList {
    int count;
    InterfaceStats wan_stats; /* eth1 */
    InterfaceStats ppp_stats; /* ppp0 */
    WanDevice dev[WAN_DEVICES];
};

WanDeviceList *WanDeviceListNew(void);
int WanDeviceInit(WanDeviceList *m, config_object *config, config_object *monitoring);
void WanDeviceFinalize(WanDeviceList *m);
void WanStatsRefresh(WanDeviceList *m);
/* The number WANDevice.1 gave its VoIP connection device (1 without a main access). */
int wan_voip_conn_device(const WanDeviceList *m);

/* Getters over the current virtual device: a new text the caller frees; an unknown device,
 * connection device, connection or rule gives the empty text, a count "0". Monitoring values
 * come from the tree held for the current request. */
char *GetWanDeviceCnt(void);
char *GetWanDeviceConnCnt(int dev);
char *GetWanDeviceIpConnCnt(int dev, int cd);
char *GetWanDevicePppConnCnt(int dev, int cd);
char *GetWanDeviceNatRuleConnCnt(int dev, int cd);
char *GetWanMacAddress(int dev);
char *GetWanCommonIfaceParam(int index);
char *GetWanIpConnParam(int index, int dev, int cd, int conn);
char *GetWanPppConnParam(int index, int dev, int cd, int conn);
char *GetWanPortMappingParam(int index, int dev, int cd, int rule);
char *GetWanIpConnStats(int index);
char *GetWanPppConnStats(int index);

#endif
