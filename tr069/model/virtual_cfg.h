/* The virtual device: the client's in-memory image of the phone that answers every parameter,
 * built from the "config" and "Monitoring" trees; its refresh hooks and statistics readers. */
#ifndef TR069_VIRTUAL_CFG_H
#define TR069_VIRTUAL_CFG_H

#include <stdint.h>

#include "phone/config_object.h"

struct CwmpContext;
struct LanDeviceList;
struct WanDeviceList;
struct CommonNetwork;
struct VoiceServiceBlock;
struct BridgeBlock;
struct BridgeIfaceList;
struct QosBlock;

#define VD_TEXT 1024
#define VD_LINES 2
#define VD_LINE_STATS 16
#define VD_RTP_SESSIONS 3
#define VD_RTP_VALUES 9
#define MNGSRV_COUNT 31
#define DEVINFO_COUNT 14
#define TIME_COUNT 13

struct ManagementServerParams {
    uint8_t changed[MNGSRV_COUNT]; /* never set in this build */
    char value[MNGSRV_COUNT][VD_TEXT];
};

struct DeviceInfoBlock {
    char value[DEVINFO_COUNT][VD_TEXT];
    char datamodel_url[VD_TEXT];
};

struct TimeBlock {
    char value[TIME_COUNT][256];
};

/* Per-line status read from the line files (the VoiceService model presents them). */
struct LineStatistics {
    char value[VD_LINE_STATS][VD_TEXT];
    char rtp[VD_RTP_SESSIONS][VD_RTP_VALUES][VD_TEXT];
};

struct VirtualDevice {
    char DeviceSummary[1032];
    DeviceInfoBlock *devinfo;
    ManagementServerParams *mngsrv;
    LineStatistics lines[VD_LINES];
    TimeBlock *time;
    LanDeviceList *lan;
    WanDeviceList *wan;
    CommonNetwork *common;
    VoiceServiceBlock *voice; /* built while the voice line count is not 0 (always) */
    BridgeBlock *bridges;
    BridgeIfaceList *ifaces; /* Layer2Bridging.AvailableInterface, filled by the LAN and WAN loads */
    QosBlock *qos;
};

struct InterfaceStats {
    uint64_t rx_errors, tx_errors, rx_dropped, tx_dropped, rx_packets, tx_packets, tx_bytes, rx_bytes, tx_unicast,
        rx_unicast, tx_discard, rx_discard, tx_multicast, rx_multicast, tx_broadcast, rx_broadcast, rx_unknown;
};

/* The current device, NULL while none exists. Read in sessions (session lock held), replaced
 * by the main thread under the session lock and the configuration mutex. */
extern VirtualDevice *virtual_device;
extern int vd_wifi_bands;

int virtual_cfg_create(void);
int virtual_cfg_init(config_object *config, config_object *monitoring);
int virtual_cfg_update(CwmpContext *ctx, config_object *notify, config_object *monitoring);
int virtual_cfg_finalize(void);
int virtual_cfg_SetManagementServerParam(const char *name, const char *value);

/* Hooks of a session (session thread). */
void virtual_cfg_UpdateCalls(void);
void virtual_cfg_UpdateLineStats(void);
void virtual_cfg_UpdateNetworkStats(void);
void virtual_cfg_ReadMonitoring(void);
void virtual_cfg_FreeMonitoring(void);
config_object *virtual_cfg_GetMonitoring(void);
/* A fresh copy of a subtree through the broker thread (session thread, never under
 * config_mutex): a new object the caller frees, or NULL on time-out. Tests replace it. */
extern config_object *(*vd_fetch)(const char *node);
/* The line files and the RTP file into the device (exposed for tests). */
void virtual_cfg_read_line_files(void);

/* A count as a new decimal text, logged "[name] Count is N" (the model blocks' count getters). */
char *vd_count_text(const char *name, int n);

/* A digest of a secret as the configuration holds it (the clear text when it is cloaked, whose
 * stored form changes on every encryption), in hex: tells a change without holding the secret. */
#define VD_DIGEST_TEXT 65
void vd_secret_digest(const char *stored, char out[VD_DIGEST_TEXT]);

/* Lookups with the "config." retry. */
const char *config_get_value(config_object *obj, const char *node, const char *param);
int config_has_value(config_object *obj, const char *node, const char *param);
int config_has_node(config_object *obj, const char *node);

/* Statistics readers: a counter whose source is missing stays as it was. */
void read_wlan_stats(const char *iface, InterfaceStats *st);
void read_if_stats(const char *iface, InterfaceStats *st);
void read_port_stats(int port, InterfaceStats *st);
/* The counter shown at a Stats index (0 ErrorsReceived .. 14 UnknownProtoPacketsReceived, the
 * order of the LAN port and WAN connection Stats objects) into *out: 0, -1 for another index. */
int if_stats_counter(const InterfaceStats *st, int index, uint64_t *out);

/* ManagementServer block (mngsrv.cpp). */
int mngsrv_param_index(const char *name);
const char *mngsrv_param_name(int index);
int init_management_server(ManagementServerParams *b, config_object *config, config_object *monitoring);
/* A new text the caller frees, or NULL with *fault 9005. */
char *mngsrv_get(const char *name, int *fault);
int is_secret_param(const char *name);

/* DeviceInfo, DeviceSummary and Time (devinfo.cpp). */
int devinfo_load(DeviceInfoBlock *b, config_object *config, config_object *monitoring);
int devinfo_param_index(const char *name);
char *devinfo_get(const char *name, int *fault);
char *devsummary_get(const char *name);
char *devinfo_get_datamodel_url(void);
char *time_get(int index);

#endif
