/* Common network services model: field tables by kind, building, change notifications and
 * the getters of the top-level network objects. */
#include "model/commonNetwork.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <initializer_list>

#include "cwmp/cwmp.h"
#include "phone/run_root.h"
#include "client/trace.h"
#include "model/virtual_cfg.h"

namespace {

/* One parameter of a kind, at its getter index. A row with a param is filled from the
 * configuration (cap 0: a secret, only reported when it changes, never held); a row with a
 * fixed text answers it; a row with neither reads empty. */
struct FieldRow {
    const char *name = nullptr;  /* parameter name below the object (and sub-object) */
    const char *param = nullptr; /* configuration parameter */
    int cap = 0;
    const char *fixed = nullptr;
    const char *sub = nullptr;  /* sub-object of the name, e.g. "RenewSubscription" */
    const char *node = nullptr; /* another configuration node than the kind's */
    int port_of = 0;            /* >0: a port count from this row's start and the param's end */
};

struct KindSpec {
    const char *node;   /* "%d" in it for a list */
    const char *object; /* reporting path, "%d" for a list */
    int rows;
    const FieldRow *row;
    int list; /* 30 elements, else one */
};

const char ddns_providers[] =
    "ddns1.example.com,ddns2.example.com,ddns3.example.com,ddns4.example.com,ddns5.example.com,"
    "ddns1.example.net,ddns2.example.net,ddns3.example.net,ddns4.example.net,ddns5.example.net,"
    "ddns1.example.org,ddns2.example.org,ddns3.example.org,ddns4.example.org";

const char icmp_types[] =
    "any,echo-reply,destination-unreachable,network-unreachable,host-unreachable,protocol-unreachable,"
    "port-unreachable,fragmentation-needed,source-route-failed,network-unknown,host-unknown,network-prohibited,"
    "host-prohibited,TOS-network-unreachable,TOS-host-unreachable,communication-prohibited,"
    "host-precedence-violation,precedence-cutoff,source-quench,redirect,network-redirect,host-redirect,"
    "TOS-network-redirect,TOS-host-redirect,echo-request,router-advertisement,router-solicitation,time-exceeded,"
    "ttl-zero-during-transit,ttl-zero-during-reassembly,parameter-problem,ip-header-bad,required-option-missing,"
    "timestamp-request,timestamp-reply,address-mask-request,address-mask-reply";

const FieldRow local_dns_rows[] = {
    {"Enable", "Enable", 2}, {"IPAddress", "IPAddress", 32}, {"Domain", "Domain", 256}};

const FieldRow igmp_rows[] = {
    {"FastLeaveEnable", "FastLeaveMode", 2},
    {"IGMPVersion", "IGMPVersion", 2},
    {"PossibleIGMPVersions", nullptr, 0, "2,3"},
    {"Enable", "RenewSubscriptionEnable", 2, nullptr, "RenewSubscription"},
    {"Interval", "RenewSubscriptionInterval", 6, nullptr, "RenewSubscription"},
    {"Enable", "EnableHttp", 2, nullptr, "HTTPProxy"},
    {"Port", "HttpPort", 6, nullptr, "HTTPProxy"}};

const FieldRow route_rows[] = {{"Enable", "Enable", 2},          {"X_RouteName", "Name", 64},
                               {"DestIPAddress", "Destination", 32}, {"DestSubnetMask", "Netmask", 32},
                               {"GatewayIPAddress", "Gateway", 32},  {"ForwardingMetric", "Metric", 10}};

const FieldRow firewall_rows[] = {
    {"Enable", "Enable", 2},
    {"Name", "Name", 64},
    {"DestIPAddress", "ReceiverIPAddress", 32},
    {"SourceIPAddress", "SenderIPAddress", 32},
    {"SourcePortStart", "SenderPortStart", 6},
    {"SourcePortNumber", "SenderPortEnd", 6, nullptr, nullptr, nullptr, 4},
    {"DestPortStart", "ReceiverPortStart", 6},
    {"DestPortNumber", "ReceiverPortEnd", 6, nullptr, nullptr, nullptr, 6},
    {"Action", "Action", 16},
    {"PossibleActions", nullptr, 0, "Accept,Drop"},
    {"Protocol", "Protocol", 16},
    {"PossibleProtocols", nullptr, 0, "TCP,UDP,ICMP,TCP/UDP,Any"},
    {"ICMPMessageType", "ICMPType", 64},
    {"PossibleICMPMessageTypes", nullptr, 0, icmp_types},
    {"Direction", "TrafficType", 16},
    {"PossibleDirections", nullptr, 0, "Input,Forward,Output"}};

const FieldRow ddns_rows[] = {
    {"Enable", "Enable", 2},       {"ServiceName", "Service", 128}, {"PossibleServiceNames", nullptr, 0, ddns_providers},
    {"UserName", "Username", 128}, {"Password", "Password", 0},     {"Domain0", "Domain0", 128},
    {"Domain1", "Domain1", 128},   {"Domain2", "Domain2", 128},     {"Domain3", "Domain3", 128},
    {"Domain4", "Domain4", 128},   {"Domain5", "Domain5", 128},     {"Domain6", "Domain6", 128},
    {"Domain7", "Domain7", 128},   {"Domain8", "Domain8", 128},     {"Domain9", "Domain9", 128}};

const FieldRow qos_rows[] = {
    {"PriorityDecision", "PriorityDecision", 16}, {"PossiblePriorityDecisions", nullptr, 0, "DSCP,8021P"},
    {"FlowControl", "FlowControl", 2},            {"QueueType", "QueueType", 16},
    {"PossibleQueueTypes", nullptr, 0, "STRICT,WFQ"}, {"Weight0", "Weight0", 6},
    {"Weight1", "Weight1", 6},                    {"Weight2", "Weight2", 6},
    {"Weight3", "Weight3", 6},                    {"Weight4", "Weight4", 6},
    {"Weight5", "Weight5", 6}};

const char net[] = "config.Internet.Network";
const FieldRow wifi_client_rows[] = {
    {"Band", "Band", 6},
    {"SSID", "SSID", 32},
    {"ChannelBonding", "ChannelBonding", 32},
    {"SecurityModeSupported", nullptr, 0, "Off,WEP,WPA,WPA2,WPA/WPA2,WPA_1X,WPA2_1X,WPA_1X/WPA2_1X"},
    {"ChannelBondingSupported", nullptr, 0, "20,40,80"},
    {"SecurityMode", "SecurityMode", 32},
    {"WorkModeSupported", nullptr, 0, "80211a,80211b,80211bg,80211bgn,80211n"},
    {"WorkMode", "WorkMode", 32},
    {"KeyWPA", "KeyWPA", 0},
    {"KeyWEP", "KeyWEP", 0},
    {"TxPowerSupported", nullptr, 0, "20,40,60,80,100"},
    {"TxPower", "TxPower", 4},
    {"RadiusUserName", "RadiusUserName", 128},
    {"RadiusPassword", "RadiusPassword", 0},
    {"FragThreshold", "FragThreshold", 10},
    {"RTSThreshold", "RTSThreshold", 10},
    {"PreambleType", "PreambleType", 16},
    {"ShortGI", "ShortGI", 2},
    {"ShaperMode", "ShaperMode", 4},
    {"ShaperLimit", "ShaperLimit", 10},
    {"TxBroadcastRateLimit", "TxBroadcastRateLimit", 10},
    {"WiFiVlanTrunk", "WiFiVlanTrunk", 2, nullptr, nullptr, net},
    {"MngVlanEnable", "MngVlanEnable", 2, nullptr, nullptr, net},
    {"MngVlanID", "MngVlanID", 6, nullptr, nullptr, net},
    {"MngVlanPriority", "MngVlanPriority", 6, nullptr, nullptr, net},
    {"GenVlanEnable", "GenVlanEnable", 2, nullptr, nullptr, net},
    {"GenVlanID", "GenVlanID", 6, nullptr, nullptr, net},
    {"GenVlanPriority", "GenVlanPriority", 6, nullptr, nullptr, net}};

#define ROWS(t) (int)(sizeof(t) / sizeof((t)[0])), t

/* The web passwords (configuration key, X_WebUserInfo name): they always read empty. */
const char passwords_node[] = "config.System.Passwords";
const char *const passwords[NET_PASSWORDS][2] = {{"SuperadminPassword", "SuperadminPasswrd"},
                                                 {"AdminPassword", "AdminPasswd"},
                                                 {"UserPassword", "UserPasswd"},
                                                 {"ViewerPassword", "ViewerPasswd"}};

const KindSpec kinds[NET_KINDS] = {
    {"config.Internet.LocalDNS.Lease%d", "InternetGatewayDevice.X_LocalDNSServer.DomainName.%d", ROWS(local_dns_rows), 1},
    {"config.IPTV", "InternetGatewayDevice.X_IGMPConfig", ROWS(igmp_rows), 0},
    {"config.Internet.Routing.Route%d", "InternetGatewayDevice.Layer3Forwarding.Forwarding.%d", ROWS(route_rows), 1},
    {"config.Internet.Firewall.Rule%d", "InternetGatewayDevice.X_Firewall.Rule.%d", ROWS(firewall_rows), 1},
    {"config.Internet.DDNS", "InternetGatewayDevice.X_DDNS", ROWS(ddns_rows), 0},
    {"config.Internet.QoS", "InternetGatewayDevice.X_QOS", ROWS(qos_rows), 0},
    {"config.Internet.WiFiClient", "InternetGatewayDevice.X_WiFiClient", ROWS(wifi_client_rows), 0},
};

CommonNetwork *current()
{
    return virtual_device ? virtual_device->common : nullptr;
}

/* Ports from start to end, "0" unless the start is below the end; absent counts 0. */
void port_count(const char *start, const char *end, char *out)
{
    long s = start ? strtol(start, nullptr, 10) : 0, e = end ? strtol(end, nullptr, 10) : 0;
    char number[24];
    snprintf(number, sizeof number, "%ld", s < e ? e - s : 0);
    snprintf(out, 6, "%.5s", number);
}

void node_of(int kind, int n, char *out, size_t cap)
{
    snprintf(out, cap, kinds[kind].node, n);
}

/* Fills (or, with ctx, replaces and reports) the carried fields of element n of a kind; a
 * notice carries unchanged keys too, so only a changed value is reported. */
void apply(NetRecord *r, int kind, int n, config_object *cfg, CwmpContext *ctx, bool update)
{
    const KindSpec &k = kinds[kind];
    char node[96], object[160];
    node_of(kind, n, node, sizeof node);
    snprintf(object, sizeof object, k.object, n + 1);
    for (int i = 0; i < k.rows; i++) {
        const FieldRow &row = k.row[i];
        if (!row.param)
            continue;
        const char *v = config_get_value(cfg, row.node ? row.node : node, row.param);
        if (update && !v)
            continue;
        char fresh[256];
        if (row.port_of)
            port_count(r->v[row.port_of], v, fresh);
        else if (row.cap > 0)
            snprintf(fresh, sizeof fresh, "%.*s", row.cap - 1, v ? v : "");
        else
            vd_secret_digest(v, fresh); /* a secret: its digest, which no getter returns */
        bool changed = strcmp(r->v[i], fresh) != 0;
        snprintf(r->v[i], 256, "%s", fresh);
        if (update && ctx && changed) {
            char path[256];
            snprintf(path, sizeof path, "%s%s%s.%s", object, row.sub ? "." : "", row.sub ? row.sub : "", row.name);
            cwmp_value_changed(ctx, path);
        }
    }
}

void free_list(CommonNetwork *b, int kind)
{
    for (int i = 0; i < b->count[kind]; i++)
        free(b->list[kind][i].v);
    free(b->list[kind]);
    b->list[kind] = nullptr;
    b->count[kind] = 0;
}

int make_list(CommonNetwork *b, int kind, int count)
{
    free_list(b, kind);
    if (count == 0)
        return 0;
    b->list[kind] = (NetRecord *)calloc(count, sizeof(NetRecord));
    if (!b->list[kind])
        return -1;
    for (int i = 0; i < count; i++) {
        b->list[kind][i].v = (char(*)[256])calloc(kinds[kind].rows, 256);
        if (!b->list[kind][i].v)
            return -1;
        b->count[kind] = i + 1;
    }
    return 0;
}

char *text(const char *v)
{
    return strdup(v ? v : "");
}


char *value(int kind, int index, int n)
{
    CommonNetwork *b = current();
    if (!b || index < 0 || index >= kinds[kind].rows || n < 1 || n > b->count[kind])
        return text("");
    const FieldRow &row = kinds[kind].row[index];
    if (row.fixed)
        return text(row.fixed);
    if (!row.param || (row.cap == 0 && !row.port_of))
        return text(""); /* secrets are never held */
    return text(b->list[kind][n - 1].v[index]);
}

}  // namespace

int net_param_index(int kind, const char *name)
{
    return net_param_index_in(kind, nullptr, name);
}

int net_param_index_in(int kind, const char *sub, const char *name)
{
    if (kind < 0 || kind >= NET_KINDS || !name)
        return -1;
    for (int i = 0; i < kinds[kind].rows; i++) {
        const FieldRow &row = kinds[kind].row[i];
        bool same_sub = sub ? row.sub && strcmp(row.sub, sub) == 0 : !row.sub;
        if (same_sub && strcmp(row.name, name) == 0)
            return i;
    }
    return -1;
}

CommonNetwork *CommonNetworkNew(void)
{
    return (CommonNetwork *)calloc(1, sizeof(CommonNetwork));
}

int CommonNetworkInit(CommonNetwork *b, config_object *cfg, config_object *)
{
    if (!b || !cfg)
        return -1;
    for (int kind = 0; kind < NET_KINDS; kind++) {
        int count = kinds[kind].list ? NET_LIST_SIZE : 1;
        if (kind == NET_WIFI_CLIENT && vd_wifi_bands <= 0)
            count = 0;
        if (make_list(b, kind, count) != 0)
            return -1;
        for (int n = 0; n < count; n++)
            apply(&b->list[kind][n], kind, n, cfg, nullptr, false);
    }
    for (int i = 0; i < NET_PASSWORDS; i++)
        vd_secret_digest(config_get_value(cfg, passwords_node, passwords[i][0]), b->password_digest[i]);
    return 0;
}

int CommonNetworkUpdate(CommonNetwork *b, CwmpContext *ctx, config_object *notify)
{
    if (!b || !notify)
        return -1;
    for (int kind = 0; kind < NET_KINDS; kind++) {
        if (kind == NET_WIFI_CLIENT && vd_wifi_bands <= 0)
            continue;
        for (int n = 0; n < b->count[kind]; n++) {
            char node[96];
            node_of(kind, n, node, sizeof node);
            bool vlan = kind == NET_WIFI_CLIENT && config_has_node(notify, net);
            if (config_has_node(notify, node) || vlan)
                apply(&b->list[kind][n], kind, n, notify, ctx, true);
        }
    }
    for (int i = 0; i < NET_PASSWORDS; i++) {
        const char *v = config_get_value(notify, passwords_node, passwords[i][0]);
        if (!v)
            continue;
        char digest[VD_DIGEST_TEXT];
        vd_secret_digest(v, digest);
        bool changed = strcmp(digest, b->password_digest[i]) != 0;
        snprintf(b->password_digest[i], sizeof b->password_digest[i], "%s", digest);
        if (ctx && changed) {
            char path[128];
            snprintf(path, sizeof path, "%s.%s", "InternetGatewayDevice.UserInterface.X_WebUserInfo", passwords[i][1]);
            cwmp_value_changed(ctx, path);
        }
    }
    return 0;
}

void CommonNetworkFinalize(CommonNetwork *b)
{
    if (!b)
        return;
    for (int kind = 0; kind < NET_KINDS; kind++)
        free_list(b, kind);
    free(b);
}

char *GetLocalDnsItemCnt(void)
{
    CommonNetwork *b = current();
    return vd_count_text("GetLocalDnsItemCnt", b ? b->count[NET_LOCAL_DNS] : 0);
}

char *GetNetworkRouteItemCnt(void)
{
    CommonNetwork *b = current();
    return vd_count_text("GetNetworkRouteItemCnt", b ? b->count[NET_ROUTE] : 0);
}

char *GetNetworkFirewalItemCnt(void)
{
    CommonNetwork *b = current();
    return vd_count_text("GetNetworkFirewalItemCnt", b ? b->count[NET_FIREWALL] : 0);
}

char *GetLocalDnsParam(int index, int n)
{
    return value(NET_LOCAL_DNS, index, n);
}

char *GetIgmpParam(int index)
{
    return value(NET_IGMP, index, 1);
}

char *GetForwardingParam(int index, int n)
{
    return value(NET_ROUTE, index, n);
}

char *GetDefaultConnectionService(void)
{
    char path[512];
    bool ppp = false;
    for (const char *device : {"/sys/class/net/ppp0/address", "/sys/class/net/ppp1/address"})
        ppp = ppp || (run_root_path(path, sizeof path, device) == 0 && access(path, F_OK) == 0);
    return text(ppp ? "InternetGatewayDevice.WANDevice.1.WANConnectionDevice.1.WANPPPConnection.1."
                    : "InternetGatewayDevice.WANDevice.1.WANConnectionDevice.1.WANIPConnection.1.");
}

char *GetFirewallRuleParam(int index, int n)
{
    return value(NET_FIREWALL, index, n);
}

char *GetDdnsParam(int index)
{
    return value(NET_DDNS, index, 1);
}

char *GetQosParam(int index)
{
    return value(NET_QOS, index, 1);
}

char *GetWiFiClientParam(int index)
{
    return value(NET_WIFI_CLIENT, index, 1);
}

char *GetWebUserParam(int)
{
    return text("");
}

char *GetTunnelItemCnt(void)
{
    return vd_count_text("GetTunnelItemCnt", 0);
}

char *GetCellularItemCnt(void)
{
    return vd_count_text("GetCellularItemCnt", 0);
}

int GreGetTunnelConfig(int, int, char **)
{
    return -1;
}

int CellularGetParam(int, int, char **)
{
    return -1;
}
