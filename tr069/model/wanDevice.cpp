/* WAN device model: building from the WAN settings, counters and the WANDevice getters. */
#include "model/wanDevice.h"

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <initializer_list>

#include "model/bridge.h"
#include "phone/cloak.h"
#include "client/trace.h"

// Turns the WAN and VoIP settings into fixed tables of text slots and answers WANDevice queries
// from them, with changing values such as uptime and DHCP addresses read from the monitoring tree
// at query time. A list is allocated zeroed, filled once by the init function, then read through
// the getters, which find it through the current virtual device. The build picks one main access
// from the WAN mode and appends the VoIP connection device after it. Interface counters are copied
// in by a separate refresh, so the statistics getters show the last refresh. The enum values are
// both slot numbers and the getters' index argument.
enum { IP_MODE, IP_ENABLE, IP_IGMP, IP_NAT, IP_TYPE, IP_ADDRESSING, IP_ADDRESS, IP_MASK, IP_GATEWAY, IP_DNS_ENABLED,
       IP_DNS, IP_HTTP, IP_HTTPS, IP_TELNET, IP_FTP, IP_SSH, IP_USE_PRIMARY, IP_RESET = 18, IP_STATUS, IP_POSSIBLE,
       IP_NAME, IP_UPTIME, IP_LAST_ERROR, IP_RSIP, IP_DNS_OVERRIDE, IP_TRIGGER, IP_RIP };
// Slot 1 has no name and is never filled, so it reads as empty text. PPP_HTTP to PPP_SSH must stay
// in the same order as IP_HTTP to IP_SSH, because build_ppp_access copies that run by offset.
enum { PPP_MODE, PPP_IGMP = 2, PPP_NAT, PPP_TYPE, PPP_POSSIBLE, PPP_TRANSPORT, PPP_USER, PPP_PASSWORD, PPP_SERVICE,
       PPP_MTU, PPP_DNS_ENABLED, PPP_DNS, PPP_CALLED, PPP_ADDITIONAL, PPP_HTTP, PPP_HTTPS, PPP_TELNET, PPP_FTP,
       PPP_SSH, PPP_VPN, PPP_ACCELERATE, PPP_POSSIBLE_ACCELERATE, PPP_ENABLE, PPP_RESET, PPP_STATUS, PPP_NAME,
       PPP_UPTIME, PPP_LAST_ERROR, PPP_RSIP, PPP_DNS_OVERRIDE, PPP_TRIGGER, PPP_RIP, PPP_SESSION, PPP_ADDRESS,
       PPP_MAC, PPP_AC_NAME, PPP_IDLE, PPP_ECHO, PPP_ECHO_RETRY };

static const char network[] = "config.Internet.Network";
static const char voip_network[] = "config.VoIP.Network";
static const char access[] = "config.System.Access";

static WanDeviceList *current(void)
{
    return virtual_device ? virtual_device->wan : nullptr;
}

// Device numbers start at 1, so number 1 is dev[0]. Null covers a missing virtual device, a
// missing list and a number out of range, which lets the getters test one pointer.
static WanDevice *device_of(int dev)
{
    WanDeviceList *m = current();
    return m && dev >= 1 && dev <= m->count ? &m->dev[dev - 1] : nullptr;
}

static WanConnDevice *conn_device_of(int dev, int cd)
{
    WanDevice *d = device_of(dev);
    return d && cd >= 1 && cd <= d->conn_count ? &d->conn[cd - 1] : nullptr;
}

// Every getter that returns a value ends here, so the caller can free the result in the same way
// whether it was a literal, a stored slot or nothing at all.
static char *text(const char *v)
{
    return strdup(v ? v : "");
}

// dst must be a whole slot of WAN_TEXT bytes, as that size is passed to snprintf. cut limits the
// characters taken from v: a cut of 1 keeps just "1" of "10". Null is stored as empty text.
static void put(char *dst, const char *v, int cut = WAN_TEXT - 1)
{
    snprintf(dst, WAN_TEXT, "%.*s", cut, v ? v : "");
}


/* "primary" or "primary,secondary", each at most 15 characters. */
static void dns_pair(char *dst, const char *primary, const char *secondary)
{
    // An empty secondary counts as absent, so no trailing comma appears. The longest pair takes 15
    // + 1 + 15 = 31 characters, which is also what cut31 lets through for monitored values.
    if (secondary && *secondary)
        snprintf(dst, WAN_TEXT, "%.15s,%.15s", primary ? primary : "", secondary);
    else
        snprintf(dst, WAN_TEXT, "%.15s", primary ? primary : "");
}

/* RouteProtocolRx of an interface switch and its RIP send version. */
static const char *rip_rule(config_object *cfg, const char *iface, const char *version)
{
    const char *ripd = "config.Internet.Ripd";
    const char *enable = config_get_value(cfg, ripd, "Enable");
    const char *on = config_get_value(cfg, ripd, iface);
    // The two switches treat a missing value differently: without the general Enable RIP is off,
    // while a missing interface switch leaves it on.
    if (!enable || atoi(enable) == 0 || (on && atoi(on) == 0))
        return "off";
    // Versions 2 and 3 both give "RIPv2". A missing, zero or other version gives empty text, which
    // differs from "off": RIP is enabled but no version is named.
    int v = version ? atoi(version) : 0;
    return v == 1 ? "RIPv1" : v == 2 || v == 3 ? "RIPv2" : "";
}

// The suffix selects the interface inside the parameter name: "WAN" reads WebWAN, WebWANHTTPS,
// TelnetWAN and SSHWAN. FTP lives under another node with its own naming, hence the separate
// ftp_param. All five targets must be slots of WAN_TEXT bytes.
static void access_switches(char *http, char *https, char *telnet, char *ftp, char *ssh, config_object *cfg,
                            const char *suffix, const char *ftp_param)
{
    char name[32];
    snprintf(name, sizeof name, "Web%s", suffix);
    put(http, config_get_value(cfg, access, name), 10);
    snprintf(name, sizeof name, "Web%sHTTPS", suffix);
    put(https, config_get_value(cfg, access, name), 10);
    snprintf(name, sizeof name, "Telnet%s", suffix);
    put(telnet, config_get_value(cfg, access, name), 10);
    snprintf(name, sizeof name, "SSH%s", suffix);
    put(ssh, config_get_value(cfg, access, name), 10);
    put(ftp, config_get_value(cfg, "config.USB.FTP", ftp_param), 10);
}

static void ip_common(WanIpConn *c, const char *nat)
{
    put(c->v[IP_ENABLE], "1");
    put(c->v[IP_IGMP], "0");
    put(c->v[IP_NAT], nat);
    put(c->v[IP_DNS_ENABLED], "1");
}

// Addresses are stored only for static addressing. With DHCP those slots stay empty and
// GetWanIpConnParam reads the obtained values from monitoring instead. A bridged access takes its
// address and mask from the Bridge parameters, but shares DNS and gateway with the routed case.
static void build_ip_access(WanConnDevice *cd, config_object *cfg, bool bridged, bool is_static)
{
    WanIpConn *c = &cd->ip;
    cd->ip_count = 1;
    ip_common(c, config_get_value(cfg, network, "NATEnable"));
    put(c->v[IP_TYPE], bridged ? "IP_Bridged" : "IP_Routed");
    put(c->v[IP_ADDRESSING], is_static ? "Static" : "DHCP");
    if (is_static) {
        put(c->v[IP_ADDRESS], config_get_value(cfg, network, bridged ? "BridgeIPAddress" : "WANIPAddress"));
        put(c->v[IP_MASK], config_get_value(cfg, network, bridged ? "BridgeNetmask" : "WANNetmask"), 15);
    }
    dns_pair(c->v[IP_DNS], config_get_value(cfg, network, "PrimaryDNS"), config_get_value(cfg, network, "SecondaryDNS"));
    put(c->v[IP_GATEWAY], config_get_value(cfg, network, "DefaultGateway"), 15);
    put(c->v[IP_USE_PRIMARY], config_get_value(cfg, network, "UsePrimaryForVoIP"), 1);
    access_switches(c->v[IP_HTTP], c->v[IP_HTTPS], c->v[IP_TELNET], c->v[IP_FTP], c->v[IP_SSH], cfg, "WAN", "WAN");
    put(c->v[IP_RIP], rip_rule(cfg, "EthernetWan", config_get_value(cfg, "config.Internet.Ripd", "EthernetWanSendVersion")));
}

// Fills both halves of one connection device: the PPP connection and the IP link beneath it, so
// ip_count and ppp_count both become 1. proto is used as a parameter prefix, as the transport text
// and in the type, for example "PPTP_Relay".
static void build_ppp_access(WanConnDevice *cd, config_object *cfg, const char *proto)
{
    const char *ripd = "config.Internet.Ripd";
    // Puts the protocol before the name, so key("MTU") reads PPTPMTU when proto is "PPTP". The
    // buffer is shared by all calls, and each call overwrites the previous name.
    auto key = [&](const char *name) {
        static char k[64];
        snprintf(k, sizeof k, "%s%s", proto, name);
        return config_get_value(cfg, network, k);
    };
    WanPppConn *p = &cd->ppp;
    cd->ppp_count = 1;
    put(p->v[PPP_ENABLE], "1");
    put(p->v[PPP_IGMP], "0");
    put(p->v[PPP_NAT], "0");
    put(p->v[PPP_DNS_ENABLED], "1");
    put(p->v[PPP_TRANSPORT], proto);
    char type[32];
    snprintf(type, sizeof type, "%s_Relay", proto);
    put(p->v[PPP_TYPE], type);
    char user[WAN_TEXT];
    snprintf(user, sizeof user, "%s", key("Username") ?: "");
    // The user name is stored encrypted and is decrypted in place. If that fails the text is
    // emptied, so the model never shows the undecrypted form. An empty name skips the call.
    if (user[0] && decryptConfigurationParameter(1, user, sizeof user) != 0)
        user[0] = 0;
    put(p->v[PPP_USER], user, 63);
    // Clears the stack copy with a call the compiler may not drop. The decrypted name then remains
    // only in the PPP_USER slot, which WanDeviceFinalize wipes.
    explicit_bzero(user, sizeof user);
    put(p->v[PPP_MTU], key("MTU"), 5);
    // PPPoE is described by a service name, the two tunnel protocols by a server. The slot that
    // does not apply stays empty.
    if (strcmp(proto, "PPPoE") == 0)
        put(p->v[PPP_SERVICE], config_get_value(cfg, network, "PPPoEServiceName"));
    else
        put(p->v[PPP_VPN], key("Server"), 31);
    put(p->v[PPP_IDLE], key("Idle"), 4);
    put(p->v[PPP_ECHO_RETRY], key("EchoFailure"), 4);
    put(p->v[PPP_ECHO], key("EchoInterval"), 4);
    put(p->v[PPP_TRIGGER], key("ConnectType"), 14);
    const char *accelerate = config_get_value(cfg, network, "AccelerateTraffic");
    // The configuration says "Ethernet" where the model says "IPoE", the word GetWanPppConnParam
    // lists among the possible values. Other texts pass unchanged, and a missing one becomes
    // empty.
    put(p->v[PPP_ACCELERATE], accelerate && strcmp(accelerate, "Ethernet") == 0 ? "IPoE" : accelerate, 31);
    access_switches(p->v[PPP_HTTP], p->v[PPP_HTTPS], p->v[PPP_TELNET], p->v[PPP_FTP], p->v[PPP_SSH], cfg, "WAN", "WAN");
    const char *ppp_version = config_get_value(cfg, ripd, "EthernetWanSendVersion");
    put(p->v[PPP_RIP], rip_rule(cfg, "EthernetWan", ppp_version));

    /* The IP link under the PPP connection. */
    WanIpConn *c = &cd->ip;
    cd->ip_count = 1;
    ip_common(c, "0");
    put(c->v[IP_TYPE], "IP_Routed");
    // This text also decides how the link is read later: with "DHCP" the getter ignores the
    // address slots filled below and asks dhcp_source.
    put(c->v[IP_ADDRESSING], config_get_value(cfg, network, "VPNPrimaryProtocol"), 15);
    put(c->v[IP_ADDRESS], config_get_value(cfg, network, "WANIPAddress"));
    put(c->v[IP_MASK], config_get_value(cfg, network, "WANNetmask"), 15);
    put(c->v[IP_GATEWAY], config_get_value(cfg, network, "DefaultGateway"), 15);
    put(c->v[IP_DNS], config_get_value(cfg, network, "SecondAccessDNS"), 63);
    put(c->v[IP_USE_PRIMARY], config_get_value(cfg, network, "UsePrimaryForVoIP"), 1);
    // The access switches are the same for both layers, so the finished slots are copied.
    // IP_TELNET is 13 and IP_HTTP 11, which gives PPP_HTTP + 2 = 17, PPP_TELNET.
    for (int i : {IP_HTTP, IP_HTTPS, IP_TELNET, IP_FTP, IP_SSH})
        memcpy(c->v[i], p->v[PPP_HTTP + (i - IP_HTTP)], WAN_TEXT);
    // The lower link has its own RIP switch and version. Without a version of its own it takes the
    // one of the PPP side.
    const char *base_version = config_get_value(cfg, ripd, "EthernetBaseWanSendVersion");
    put(c->v[IP_RIP], rip_rule(cfg, "EthernetBaseWan", base_version ? base_version : ppp_version));
}

static void build_voip(WanConnDevice *cd, config_object *cfg)
{
    WanIpConn *c = &cd->ip;
    cd->ip_count = 1;
    ip_common(c, config_get_value(cfg, network, "NATEnable"));
    put(c->v[IP_TYPE], "IP_Routed");
    dns_pair(c->v[IP_DNS], config_get_value(cfg, voip_network, "PrimaryDNS"),
             config_get_value(cfg, voip_network, "SecondaryDNS"));
    const char *protocol = config_get_value(cfg, voip_network, "Protocol");
    put(c->v[IP_ADDRESSING], protocol, 15);
    // As with the main access, addresses are kept only for static addressing. The protocol is
    // compared without regard to case, and a missing one leaves the address, mask and gateway
    // empty.
    if (protocol && strcasecmp(protocol, "Static") == 0) {
        put(c->v[IP_ADDRESS], config_get_value(cfg, voip_network, "IPAddress"));
        put(c->v[IP_MASK], config_get_value(cfg, voip_network, "Netmask"), 15);
        put(c->v[IP_GATEWAY], config_get_value(cfg, voip_network, "DefaultGateway"), 15);
    }
    // The names differ here: web, telnet and SSH use the VoIP suffix, while FTP follows the LAN
    // parameter.
    access_switches(c->v[IP_HTTP], c->v[IP_HTTPS], c->v[IP_TELNET], c->v[IP_FTP], c->v[IP_SSH], cfg, "VoIP", "LAN");
    put(c->v[IP_USE_PRIMARY], config_get_value(cfg, network, "UsePrimaryForVoIP"), 1);
}

// Enabled rules are packed without gaps, so a mapping number is not the rule number: with only
// Rule0 and Rule4 enabled, Rule4 becomes mapping 2. mapping_count is not reset here, so the
// function relies on a zeroed list and must run once for it.
static void build_port_mappings(WanConnDevice *cd, config_object *cfg)
{
    static const char *const params[WAN_MAPPING_COUNT] = {"Enable", "Name", "WANIPAddress", "WANPortStart",
                                                          "WANPortEnd", "LANIPAddress", "LANPortStart",
                                                          "LANPortEnd", "Protocol"};
    // One limit for each name in params, in the same order. The largest is 63, which with the
    // terminator fills the 64 bytes of a column.
    static const int cuts[WAN_MAPPING_COUNT] = {1, 15, 63, 5, 5, 63, 5, 5, 15};
    for (int i = 0; i < WAN_NAT_RULES; i++) {
        char node[48];
        snprintf(node, sizeof node, "config.Internet.NAT.Rule%d", i);
        const char *enable = config_get_value(cfg, node, "Enable");
        if (!enable || strcmp(enable, "1") != 0)
            continue;
        char (*row)[64] = cd->mapping[cd->mapping_count++];
        for (int k = 0; k < WAN_MAPPING_COUNT; k++)
            snprintf(row[k], 64, "%.*s", cuts[k], config_get_value(cfg, node, params[k]) ?: "");
    }
}

// The zeroed memory matters: WanDeviceInit writes only the slots that apply and relies on the
// others being empty text and on mapping_count starting at 0. The result is null when memory runs
// out.
WanDeviceList *WanDeviceListNew(void)
{
    return (WanDeviceList *)calloc(1, sizeof(WanDeviceList));
}

// Fills a list fresh from WanDeviceListNew and returns -1, with nothing touched, when an argument
// is null. Only the first device is built; the second is counted but keeps its zeroed state, so it
// reports no connection devices.
int WanDeviceInit(WanDeviceList *m, config_object *cfg, config_object *mon)
{
    if (!m || !cfg || !mon)
        return -1;
    m->count = WAN_DEVICES;
    WanDevice *wan = &m->dev[0];
    bridge_add_available_interface(0, 1, "InternetGatewayDevice.WANDevice.1.WANConnectionDevice.1");
    const char *use = config_get_value(cfg, "config.Internet.MAC", "UseWANMAC");
    // The configured MAC is used only when UseWANMAC is 1. Otherwise, also when the setting is
    // missing, the factory address comes from the monitoring tree and factory_mac records that.
    if (use && atoi(use) == 1) {
        snprintf(wan->mac, sizeof wan->mac, "%.31s", config_get_value(cfg, "config.Internet.MAC", "WANMAC") ?: "");
    } else {
        snprintf(wan->mac, sizeof wan->mac, "%.31s",
                 config_get_value(mon, "Monitoring.Information", "FactoryBaseMac") ?: "");
        wan->factory_mac = 1;
    }

    char mode[32];
    snprintf(mode, sizeof mode, "%.31s", config_get_value(cfg, network, "WANMode") ?: "");
    const char *bridge_text = config_get_value(cfg, network, "BridgeMode");
    bool bridged = bridge_text && atoi(bridge_text) != 0;
    WanConnDevice *main_access = &wan->conn[0];
    wan->conn_count = 1;
    // The mode is compared without regard to case. Bridge mode changes the details of a Static or
    // DHCP access and does not affect PPPoE, but it rules out PPTP and L2TP, which then fall
    // through to no main access.
    if (strcasecmp(mode, "Static") == 0 || strcasecmp(mode, "DHCP") == 0)
        build_ip_access(main_access, cfg, bridged, strcasecmp(mode, "Static") == 0);
    else if (strcasecmp(mode, "PPPOE") == 0)
        build_ppp_access(main_access, cfg, "PPPoE");
    else if (!bridged && strcasecmp(mode, "PPTP") == 0)
        build_ppp_access(main_access, cfg, "PPTP");
    else if (!bridged && strcasecmp(mode, "L2TP") == 0)
        build_ppp_access(main_access, cfg, "L2TP");
    else
        wan->conn_count = 0; /* no main access: the VoIP device takes number 1 */
    // This test has to come before the VoIP device is added. Afterwards conn_count is at least 1
    // in every case, and it would no longer tell whether a main access exists.
    if (wan->conn_count)
        build_port_mappings(main_access, cfg);
    // The old count is the index and the new count is the device number. With a main access VoIP
    // goes into conn[1] as number 2; without one it goes into conn[0] as number 1.
    build_voip(&wan->conn[wan->conn_count++], cfg);
    /* The number the VoIP device really has: 1 when there is no main access. */
    char path[80];
    snprintf(path, sizeof path, "InternetGatewayDevice.WANDevice.1.WANConnectionDevice.%d", wan->conn_count);
    bridge_add_available_interface(0, 6, path);
    return 0;
}

// The VoIP device is added last, so the count equals its number. 0 means a null list or one not
// yet built.
int wan_voip_conn_device(const WanDeviceList *m)
{
    return m ? m->dev[0].conn_count : 0;
}

void WanDeviceFinalize(WanDeviceList *m)
{
    if (!m)
        return;
    INFO("[%s] Config finalized\n", "WanConnDeviceFinalize");
    // The list holds the decrypted PPP user name, so it is wiped before the memory is given back.
    // No getter may use the list after this, and virtual_device->wan is not cleared here.
    explicit_bzero(m, sizeof *m);
    free(m);
    INFO("[%s] Config finalized\n", "WanDeviceFinalize");
}

// Takes a snapshot that the statistics getters read until the next call. ppp0 is read only while
// the first connection device has an enabled PPP connection; otherwise ppp_stats keeps what it
// held before, zeroes at first.
void WanStatsRefresh(WanDeviceList *m)
{
    if (!m)
        return;
    read_if_stats("eth1", &m->wan_stats);
    const WanDevice *wan = &m->dev[0];
    if (wan->conn_count > 0 && wan->conn[0].ppp_count >= 1 && strcmp(wan->conn[0].ppp.v[PPP_ENABLE], "1") == 0)
        read_if_stats("ppp0", &m->ppp_stats);
}

/* ---- counts ---- */

char *GetWanDeviceCnt(void)
{
    WanDeviceList *m = current();
    return vd_count_text("GetWanDeviceCnt", m ? m->count : 0);
}

char *GetWanDeviceConnCnt(int dev)
{
    WanDevice *d = device_of(dev);
    return vd_count_text("GetWanDeviceConnCnt", d ? d->conn_count : 0);
}

char *GetWanDeviceIpConnCnt(int dev, int cd)
{
    WanConnDevice *c = conn_device_of(dev, cd);
    return vd_count_text("GetWanDeviceIpConnCnt", c ? c->ip_count : 0);
}

char *GetWanDevicePppConnCnt(int dev, int cd)
{
    WanConnDevice *c = conn_device_of(dev, cd);
    return vd_count_text("GetWanDevicePppConnCnt", c ? c->ppp_count : 0);
}

char *GetWanDeviceNatRuleConnCnt(int dev, int cd)
{
    WanConnDevice *c = conn_device_of(dev, cd);
    return vd_count_text("GetWanDeviceNatRuleConnCnt", c ? c->mapping_count : 0);
}

char *GetWanMacAddress(int dev)
{
    WanDevice *d = device_of(dev);
    return text(d ? d->mac : "");
}

/* ---- values ---- */

static char *counter_text(const InterfaceStats *s, int index)
{
    uint64_t v;
    if (!s || if_stats_counter(s, index, &v) != 0)
        return text("");
    // The largest 64-bit value has 20 digits, so 24 bytes hold it with the terminator.
    char out[24];
    snprintf(out, sizeof out, "%" PRIu64, v);
    return text(out);
}

static const char *monitoring_value(const char *node, const char *param)
{
    return config_get_value(virtual_cfg_GetMonitoring(), node, param);
}

static char *cut31(const char *v)
{
    char out[32];
    snprintf(out, sizeof out, "%.31s", v ? v : "");
    return text(out);
}

char *GetWanCommonIfaceParam(int index)
{
    WanDeviceList *m = current();
    static const int counters[] = {2, 3, 5, 4}; /* bytes sent, received, packets sent, received */
    switch (index) {
    case 0:
        return text("1");
    case 1:
        return text("Ethernet");
    case 2:
    case 3:
        return text("1000");
    case 4:
        return text(monitoring_value("Monitoring.Network.Ethernet.WAN", "Link"));
    case 5:
    case 6:
    case 7:
    case 8:
        // The counters array maps the parameter order to the counter order, and the last two are
        // swapped: index 7 asks for counter 5 and index 8 for counter 4.
        return counter_text(m ? &m->wan_stats : nullptr, counters[index - 5]);
    default:
        return text("");
    }
}

/* The Monitoring node and names holding a DHCP connection's obtained values. */
static void dhcp_source(int cd, const WanConnDevice *c, const char **node, const char *const **names)
{
    // The four name tables share one order: address, mask, gateway, DNS. GetWanIpConnParam picks
    // from them by position, so a new table must keep it.
    static const char *const wan_status[] = {"WANIPAddress", "WANSubnetMask", "WANDefaultGateway", "WANDNSServers"};
    static const char *const second[] = {"WANSecondAccessIPAddress", "SubnetMask", "DefaultGateway", "DNSServers"};
    static const char *const voip[] = {"IPAddress", "SubnetMask", "DefaultGateway", "DNSServers"};
    static const char *const management[] = {"ManagementIPAddress", "SubnetMask", "DefaultGateway", "DNSServers"};
    *node = "Monitoring.Network.WANStatus";
    *names = wan_status;
    bool ip_on = strcmp(c->ip.v[IP_ENABLE], "1") == 0;
    // With PPP enabled, WANStatus describes the PPP connection, as GetWanPppConnParam reads its
    // address there. The link beneath it is therefore looked up in the second access node.
    if (cd == 1 && c->ppp_count >= 1) {
        if (strcmp(c->ppp.v[PPP_ENABLE], "1") == 0) {
            *node = "Monitoring.Network.WANSecondAccessStatus";
            *names = second;
        }
    } else if (cd == 2 && ip_on) {
        *node = "Monitoring.Network.VoipStatus";
        *names = voip;
    } else if (cd == 3 && ip_on) {
        *node = "Monitoring.Network.ManagementStatus";
        *names = management;
    }
}

char *GetWanIpConnParam(int index, int dev, int cd, int conn)
{
    WanConnDevice *c = conn_device_of(dev, cd);
    // ip_count is 0 or 1, so conn can only be 1 and a single ip member is enough. The index check
    // guards the slot access in the default branch.
    if (!c || conn < 1 || conn > c->ip_count || index < 0 || index >= WAN_IP_COUNT)
        return text("");
    const WanIpConn *ip = &c->ip;
    switch (index) {
    case IP_MODE:
        return text(dev == 1 ? "Wired" : dev == 2 ? "Wireless" : "WiFiClient");
    case IP_ADDRESS:
    case IP_MASK:
    case IP_GATEWAY:
    case IP_DNS:
        if (strcasecmp(ip->v[IP_ADDRESSING], "DHCP") == 0) {
            const char *node;
            const char *const *names;
            dhcp_source(cd, c, &node, &names);
            // Turns the slot into a position in the name table: IP_GATEWAY gives 2, so the main
            // access without PPP reads WANDefaultGateway.
            int k = index == IP_ADDRESS ? 0 : index == IP_MASK ? 1 : index == IP_GATEWAY ? 2 : 3;
            return cut31(monitoring_value(node, names[k]));
        }
        return text(ip->v[index]);
    case IP_RESET:
    case IP_RSIP:
    case IP_DNS_OVERRIDE:
        return text("0");
    case IP_STATUS:
        return text("Connected");
    case IP_POSSIBLE:
        return text("IP_Routed");
    case IP_UPTIME: {
        char out[16];
        snprintf(out, sizeof out, "%.15s", monitoring_value("Monitoring.Information", "Uptime") ?: "");
        return text(out);
    }
    case IP_LAST_ERROR:
        return text("ERROR_NONE");
    case IP_TRIGGER:
        return text("AlwaysOn");
    default:
        // Covers the slots filled during the build. Slots nothing writes, such as IP_NAME or the
        // unnamed 17, give empty text.
        return text(ip->v[index]);
    }
}

// Address, DNS and uptime are read live from monitoring, status and error are constants, and the
// rest comes from the stored slots. An IP-only device has ppp_count 0, so every query on it gives
// empty text.
char *GetWanPppConnParam(int index, int dev, int cd, int conn)
{
    WanConnDevice *c = conn_device_of(dev, cd);
    if (!c || conn < 1 || conn > c->ppp_count || index < 0 || index >= WAN_PPP_COUNT)
        return text("");
    const WanPppConn *p = &c->ppp;
    switch (index) {
    case PPP_MODE:
        return text(dev == 1 || dev == 2 ? "Wired" : "Wireless");
    case PPP_POSSIBLE:
        return text("PPPoE_Relay,PPTP_Relay,L2TP_Relay");
    case PPP_DNS:
        return cut31(monitoring_value("Monitoring.Network.WANStatus", "WANDNSServers"));
    case PPP_POSSIBLE_ACCELERATE:
        return text("PPP,IPoE");
    case PPP_RESET:
    case PPP_RSIP:
    case PPP_DNS_OVERRIDE:
        return text("0");
    case PPP_STATUS:
        return text("Connected");
    case PPP_UPTIME: {
        char out[16];
        snprintf(out, sizeof out, "%.15s", monitoring_value("Monitoring.Information", "Uptime") ?: "");
        return text(out);
    }
    case PPP_LAST_ERROR:
        return text("ERROR_NONE");
    case PPP_ADDRESS:
        return cut31(monitoring_value("Monitoring.Network.WANStatus", "WANIPAddress"));
    case PPP_PASSWORD: /* never held, never shown */
    case PPP_SESSION:
    case PPP_MAC:
    case PPP_AC_NAME:
        return text("");
    default:
        return text(p->v[index]);
    }
}

// rule counts the packed rows from build_port_mappings, starting at 1, and index is the column in
// its params order, so index 1 is the rule's name.
char *GetWanPortMappingParam(int index, int dev, int cd, int rule)
{
    WanConnDevice *c = conn_device_of(dev, cd);
    if (!c || rule < 1 || rule > c->mapping_count || index < 0 || index >= WAN_MAPPING_COUNT)
        return text("");
    return text(c->mapping[rule - 1][index]);
}

// There is no device argument: every IP connection reports the same eth1 counters. Before a
// virtual device exists the result is empty text.
char *GetWanIpConnStats(int index)
{
    WanDeviceList *m = current();
    return counter_text(m ? &m->wan_stats : nullptr, index);
}

char *GetWanPppConnStats(int index)
{
    WanDeviceList *m = current();
    return counter_text(m ? &m->ppp_stats : nullptr, index);
}
