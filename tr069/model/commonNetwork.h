/* The common network services model: local DNS names, IGMP, routes (Layer3Forwarding),
 * firewall rules, DDNS, X_QOS, the Wi-Fi client, the web passwords (always empty) and the GRE
 * and cellular objects that count 0. Built with the virtual device and kept current by change
 * notifications; read in the session thread, no lock of its own. */
#ifndef TR069_COMMON_NETWORK_H
#define TR069_COMMON_NETWORK_H

#include "phone/config_object.h"
#include "model/virtual_cfg.h"

struct CwmpContext;

/* The record kinds of the block, each a table of fields by getter index. */
enum net_kind { NET_LOCAL_DNS, NET_IGMP, NET_ROUTE, NET_FIREWALL, NET_DDNS, NET_QOS, NET_WIFI_CLIENT, NET_KINDS };

#define NET_LIST_SIZE 30
#define NET_PASSWORDS 4

struct NetRecord {
    char (*v)[256]; /* one text per getter index of its kind */
};

struct CommonNetwork {
    int count[NET_KINDS];
    NetRecord *list[NET_KINDS];
    char password_digest[NET_PASSWORDS][VD_DIGEST_TEXT]; /* the web passwords are never held */
};

CommonNetwork *CommonNetworkNew(void);
int CommonNetworkInit(CommonNetwork *b, config_object *config, config_object *monitoring);
/* Replaces every carried value and reports each one that changed through cwmp_value_changed
 * (ctx may be NULL: nothing reported). -1 when an argument is missing. */
int CommonNetworkUpdate(CommonNetwork *b, CwmpContext *ctx, config_object *notify);
void CommonNetworkFinalize(CommonNetwork *b);

/* Getters over the current virtual device: a new text the caller frees; an unknown instance
 * or index gives the empty text. */
char *GetLocalDnsItemCnt(void);
char *GetNetworkRouteItemCnt(void);
char *GetNetworkFirewalItemCnt(void);
char *GetLocalDnsParam(int index, int n);
char *GetIgmpParam(int index);
char *GetForwardingParam(int index, int n);
char *GetDefaultConnectionService(void);
char *GetFirewallRuleParam(int index, int n);
char *GetDdnsParam(int index);
char *GetQosParam(int index);
char *GetWiFiClientParam(int index);
char *GetWebUserParam(int index);
char *GetTunnelItemCnt(void);
char *GetCellularItemCnt(void);
/* There is no GRE or cellular block: every value read fails with -1 (*out stays NULL). */
int GreGetTunnelConfig(int index, int tunnel, char **out);
int CellularGetParam(int index, int instance, char **out);

/* Getter index of a parameter name of a kind (directly below its object, or below the named
 * sub-object), or -1. */
int net_param_index(int kind, const char *name);
int net_param_index_in(int kind, const char *sub, const char *name);

#endif
