/* LAN device model: building, change notifications, counters and the LANDevice getters. */
#include "model/lanDevice.h"

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "model/bridge.h"
#include "cwmp/cwmp.h"
#include "phone/cloak.h"
#include "phone/run_root.h"
#include "client/trace.h"

// Holds the LAN model: two parallel views of the configuration, one filled at start and one kept
// up to date by notifications. LanDeviceListNew allocates it, LanDeviceInit fills it and registers
// the bridge interfaces, and LanDeviceUpdate later applies changed values and reports those that
// differ. Traffic counters are cached and change when LanStatsRefresh runs, whereas port status,
// hosts and Wi-Fi clients are fetched at each request. The getters find the model through
// virtual_device and return heap strings for the caller to free, empty in most cases of a bad
// index.
enum { HC_MAC = 1, HC_DHCP_ENABLE, HC_MIN, HC_MAX, HC_LEASE_TIME, HC_CONFIGURABLE, HC_RESERVED, HC_MASK, HC_DNS,
       HC_DOMAIN, HC_ROUTERS };
// Rows of the ip table of a LAN device, and also the index that GetLanIpIfaceParam takes. The
// order matters: rows up to IP_MASK are copied as texts of up to 15 characters, later ones as
// one-character flags.
enum { IP_ENABLE, IP_TYPE, IP_ADDRESS, IP_MASK, IP_HTTP, IP_HTTPS, IP_TELNET, IP_FTP, IP_SSH };

static const char dhcp_node[] = "config.Internet.DHCP";
static const char network_node[] = "config.Internet.Network";
static const char information[] = "Monitoring.Information";

/* What IPInterface.1 takes from the configuration, by index. */
static const struct {
    // The index selects the target row, node and param the source in the configuration, and name
    // the parameter under which a change is reported. LanDeviceInit and update_ip_interface both
    // walk this table.
    int index;
    const char *node, *param, *name;
} ip_sources[] = {
    {IP_ADDRESS, network_node, "LANIPAddress", "IPInterfaceIPAddress"},
    {IP_MASK, network_node, "LANNetmask", "IPInterfaceSubnetMask"},
    {IP_HTTP, "config.System.Access", "WebLAN", "X_HTTPAccessEnable"},
    {IP_HTTPS, "config.System.Access", "WebLANHTTPS", "X_HTTPSAccessEnable"},
    {IP_TELNET, "config.System.Access", "TelnetLAN", "X_TelnetAccessEnable"},
    {IP_FTP, "config.USB.FTP", "LAN", "X_FTPAccessEnable"},
    {IP_SSH, "config.System.Access", "SSHLAN", "X_SSHAccessEnable"},
};

// Null until the virtual device exists; the lookups below pass that on, so the getters can answer
// before the model is there.
static LanDeviceList *current(void)
{
    return virtual_device ? virtual_device->lan : nullptr;
}

// Device numbers count from 1: 1 gives dev[0], while 0 and count + 1 give null.
static LanDevice *device_of(int dev)
{
    LanDeviceList *m = current();
    return m && dev >= 1 && dev <= m->count ? &m->dev[dev - 1] : nullptr;
}

// Radio numbers are places in the array plus one, which works because radios are built in
// ascending order without gaps.
static WlanConfig *radio_of(int radio)
{
    LanDeviceList *m = current();
    return m && radio >= 1 && radio <= m->wlan_count ? &m->wlan[radio - 1] : nullptr;
}

// The copy belongs to the caller; null becomes an empty text.
static char *text(const char *v)
{
    return strdup(v ? v : "");
}

static char *number(uint64_t v)
{
    // The largest 64-bit value has 20 digits, so 24 characters hold it with its terminator.
    char out[24];
    snprintf(out, sizeof out, "%" PRIu64, v);
    return strdup(out);
}

/* Copies at most `cut` characters (and what fits) of v, the empty text for none. */
static void copy_cut(char *dst, size_t cap, const char *v, int cut = -1)
{
    // Without a cut the precision is cap - 1, the longest text that fits. With a cut of 1, "10" is
    // stored as "1".
    snprintf(dst, cap, "%.*s", cut < 0 ? (int)cap - 1 : cut, v ? v : "");
}

/* Stores a value and reports it under object.name when it changed. */
static void store(CwmpContext *ctx, char *dst, size_t cap, const char *v, const char *object, const char *name,
                  int cut = -1)
{
    // The new value is shortened exactly as it would be stored and then compared. Otherwise a
    // value longer than its field would differ from the stored text on each notification and be
    // reported again and again.
    char fresh[256];
    copy_cut(fresh, cap < sizeof fresh ? cap : sizeof fresh, v, cut);
    if (strcmp(dst, fresh) == 0)
        return;
    snprintf(dst, cap, "%s", fresh);
    // The value is already stored when the report goes out. Without a context the change is kept
    // but not reported.
    if (ctx && object && name) {
        char path[512];
        snprintf(path, sizeof path, "%s.%s", object, name);
        cwmp_value_changed(ctx, path);
    }
}

void lan_max_address(const char *start, const char *count, char *out, size_t cap)
{
    unsigned a, b, c, d;
    char rest;
    out[0] = 0;
    if (!start || !count || sscanf(start, "%u.%u.%u.%u%c", &a, &b, &c, &d, &rest) != 4 || a > 255 || b > 255 ||
        c > 255 || d > 255)
        return;
    char *end;
    unsigned long n = strtoul(count, &end, 10);
    // strtoul accepts a minus sign and wraps the value, so the sign is tested separately. An empty
    // text needs its own test too, because it leaves end on the terminator.
    if (!*count || *end || count[0] == '-' || n == 0)
        return;
    uint64_t last = (((uint64_t)a << 24) | (b << 16) | (c << 8) | d) + n - 1;
    if (last > 0xFFFFFFFFu)
        return;
    snprintf(out, cap, "%u.%u.%u.%u", (unsigned)(last >> 24) & 255, (unsigned)(last >> 16) & 255,
             (unsigned)(last >> 8) & 255, (unsigned)last & 255);
}

/* ---- Wi-Fi radios ---- */

static const char *radio_node(int radio)
{
    return radio == 1 ? "config.Internet.WiFi" : radio == 2 ? "config.Internet.WiFi5G" : nullptr;
}

// The numbers run crosswise: radio 1, the 2.4 GHz one, is wlan1, and radio 2 is wlan0.
static const char *radio_iface(int radio)
{
    return radio == 1 ? "wlan1" : radio == 2 ? "wlan0" : "";
}

// Must match the FrequencyBand text of the Wi-Fi clients, since wifi_clients compares the two.
static const char *radio_band(int radio)
{
    return radio == 1 ? "2.4" : radio == 2 ? "5" : "";
}

// Translates the configured security mode to the reported beacon type; an unknown or missing mode
// gives an empty text. The result "Basic" is what the getters later use to recognise WEP.
static const char *beacon_type(const char *security)
{
    static const char *const map[][2] = {
        {"Off", "None"}, {"WEP", "Basic"}, {"WPA", "WPA"}, {"WPA2", "11i"}, {"WPA/WPA2", "WPAand11i"}};
    for (const auto &row : map)
        if (security && strcmp(security, row[0]) == 0)
            return row[1];
    return "";
}

// Anything other than TKIP or AES, a missing mode included, counts as both ciphers.
static const char *wpa_modes(const char *mode)
{
    if (mode && strcmp(mode, "TKIP") == 0)
        return "TKIPEncryption";
    if (mode && strcmp(mode, "AES") == 0)
        return "AESEncryption";
    return "TKIPandAESEncryption";
}

// Whole names are compared, so the order of rows does not matter although some names begin alike.
// The mode must not be null; an unlisted one gives an empty text.
static const char *standard_of(const char *mode)
{
    static const char *const map[][2] = {{"80211b", "b"},       {"80211bg", "g"},       {"80211bgn", "n"},
                                         {"80211an", "n"},      {"80211n", "n-only"},   {"80211a", "a-only"},
                                         {"80211ac", "ac-only"}, {"80211nac", "ac"},    {"80211anac", "ac"}};
    for (const auto &row : map)
        if (strcmp(mode, row[0]) == 0)
            return row[1];
    return "";
}

/* Length of a stored (encrypted) WEP key; the clear key lives only in a scratch buffer that is
 * wiped before returning. -1 when it cannot be decrypted. */
static int wep_key_length(const char *stored)
{
    if (!stored || !*stored)
        return 0;
    // Decryption works in place, so it runs on a copy and the stored text stays encrypted.
    char scratch[256];
    copy_cut(scratch, sizeof scratch, stored);
    // The length has to be taken before the wipe. explicit_bzero is used because a compiler may
    // drop a plain memset on a buffer that is not read again.
    int len = decryptConfigurationParameter(1, scratch, sizeof scratch) == 0 ? (int)strlen(scratch) : -1;
    explicit_bzero(scratch, sizeof scratch);
    return len;
}

// Gives 0 just for "Disabled", in any letter case; a missing mode therefore counts as switched on.
static int mac_filter_on(config_object *cfg, const char *node, const char *param)
{
    const char *mode = config_get_value(cfg, node, param);
    return !(mode && strcasecmp(mode, "Disabled") == 0);
}

// Derives the flag from the channel text, so it must run while that text still holds the
// configured value.
static void auto_channel_of(WlanConfig *w)
{
    snprintf(w->auto_channel, sizeof w->auto_channel, "%s", strcasecmp(w->channel, "Auto") == 0 ? "1" : "0");
}

// Fills a radio from its configuration node, clearing it first, cached counters included. The
// radio must be 1 or 2, since radio_node has no node for other numbers.
static void wlan_init(WlanConfig *w, int radio, config_object *cfg, config_object *mon)
{
    const char *node = radio_node(radio);
    auto get = [&](const char *p) { return config_get_value(cfg, node, p); };
    memset(w, 0, sizeof *w);
    w->instance = radio;
    copy_cut(w->enable, sizeof w->enable, get("Enable"), 1);
    copy_cut(w->ssid, sizeof w->ssid, get("SSID"), 32);
    copy_cut(w->hide, sizeof w->hide, get("HideAPMode"), 1);
    copy_cut(w->channel, sizeof w->channel, get("Channel"), 5);
    auto_channel_of(w);
    // The flag was taken from "Auto" one step earlier; now the word can give way to a number. It
    // is 1 or 36 depending on the band, and GetWlanParam reports it when the driver gives no
    // current channel.
    if (strcmp(w->auto_channel, "0") != 0)
        snprintf(w->channel, sizeof w->channel, "%s", radio == 1 ? "1" : "36");
    copy_cut(w->mode, sizeof w->mode, get("WorkMode"), 31);
    snprintf(w->wpa_mode, sizeof w->wpa_mode, "%s", wpa_modes(get("WPAEncryptionMode")));
    snprintf(w->beacon, sizeof w->beacon, "%s", beacon_type(get("SecurityMode")));
    copy_cut(w->tx_power, sizeof w->tx_power, get("TxPower"), 5);
    // The configuration supplies a single WEP key. It is treated as key 1, so its length goes to
    // slot 0.
    w->wep_index = 1;
    w->wep_len[0] = wep_key_length(get("KeyWEP"));
    // A digest is kept in place of the key, so that update_radio can notice a new key without the
    // model storing the key itself.
    vd_secret_digest(get("KeyWEP"), w->wep_digest);
    copy_cut(w->wps_enable, sizeof w->wps_enable, get("WPSEnable"), 1);
    const char *configured = get("Configured");
    snprintf(w->wps_state, sizeof w->wps_state, "%s",
             configured && atoi(configured) == 1 ? "Configured" : "Not configured");
    // Each band has its own filter mode parameter within one shared node.
    snprintf(w->mac_control, sizeof w->mac_control, "%d",
             mac_filter_on(cfg, "config.Internet.WiFiMacFilter", radio == 1 ? "WiFiFilterMode" : "WiFi5GFilterMode"));
    copy_cut(w->bonding, sizeof w->bonding, get("ChannelBonding"));
    copy_cut(w->sideband, sizeof w->sideband, get("ControlSideband"));
    (void)mon; /* the WPS PIN of Monitoring.Information is a secret that always reads empty */
}

/* ---- building ---- */

static void lan_mac_into(LanDeviceList *m, const char *mac, int factory)
{
    for (int d = 0; d < m->count; d++) {
        LanDevice *dev = &m->dev[d];
        copy_cut(dev->host.value[HC_MAC], 32, mac, 31);
        dev->host.factory_mac = factory;
        for (int p = 0; p < dev->port_count; p++)
            copy_cut(dev->port[p].mac, sizeof dev->port[p].mac, mac, 31);
    }
}

// The zeroed memory leaves the counts of radios, ports, leases and IP interfaces at 0 until
// LanDeviceInit runs. The caller owns the list and releases it with LanDeviceListFinalize.
LanDeviceList *LanDeviceListNew(void)
{
    LanDeviceList *m = (LanDeviceList *)calloc(1, sizeof *m);
    if (!m)
        return nullptr;
    m->count = LAN_DEVICES;
    for (int d = 0; d < LAN_DEVICES; d++)
        m->dev[d].instance = d + 1;
    return m;
}

/* The radios (under both LAN devices), then the switch ports, as bridge interfaces. */
static void register_interfaces(const LanDeviceList *m)
{
    char path[96];
    for (int j = 1; j <= m->wlan_count; j++)
        for (int d = 1; d <= LAN_DEVICES; d++) {
            // A radio gets one number per LAN device: radio 2 is 17 under device 1 and 23 under
            // device 2.
            snprintf(path, sizeof path, "InternetGatewayDevice.LANDevice.%d.WLANConfiguration.%d", d, j);
            bridge_add_available_interface(1, (d == 1 ? 16 : 22) + j - 1, path);
        }
    for (int d = 1; d <= LAN_DEVICES; d++)
        for (int p = 1; p <= m->dev[d - 1].port_count; p++) {
            // Ports start at 12 and 18, radios at 16 and 22. That leaves room for four ports per
            // device and, under device 1, two radios; more of either would make the numbers
            // overlap.
            snprintf(path, sizeof path, "InternetGatewayDevice.LANDevice.%d.LANEthernetInterfaceConfig.%d", d, p);
            bridge_add_available_interface(1, (d == 1 ? 12 : 18) + p - 1, path);
        }
}

// Builds the model from the configuration and the monitoring data. Device 1 is the full LAN, while
// device 2 gets just names and addresses for its ports and a DHCP server that is off. Missing
// arguments give -1 before anything is changed.
int LanDeviceInit(LanDeviceList *m, config_object *cfg, config_object *mon)
{
    if (!m || !cfg || !mon)
        return -1;
    LanDevice *lan = &m->dev[0], *stb = &m->dev[1];
    // The ports come first because lan_mac_into relies on port_count. Names count from 0, so port
    // 1 of device 1 is "inet_lan0".
    for (int d = 0; d < LAN_DEVICES; d++) {
        LanDevice *dev = &m->dev[d];
        dev->port_count = LAN_PORTS;
        for (int p = 0; p < LAN_PORTS; p++) {
            snprintf(dev->port[p].name, sizeof dev->port[p].name, d == 0 ? "inet_lan%d" : "stb_lan%d", p);
            // Just the first device has a filter state; for the second the text stays empty.
            if (d == 0)
                snprintf(dev->port[p].mac_control, sizeof dev->port[p].mac_control, "%d",
                         mac_filter_on(cfg, "config.Internet.MacFilter", "MacFilterMode"));
        }
    }

    // The configured address is used when UseLANMAC is 1; otherwise the factory address comes from
    // the monitoring data. The flag given to lan_mac_into tells update_mac later which of the two
    // is in use.
    const char *use = config_get_value(cfg, "config.Internet.MAC", "UseLANMAC");
    if (use && atoi(use) == 1)
        lan_mac_into(m, config_get_value(cfg, "config.Internet.MAC", "LANMAC"), 0);
    else
        lan_mac_into(m, config_get_value(mon, information, "FactoryLanMac"), 1);

    LanHostConfig *h = &lan->host;
    // The sizes are written out here and again in update_dhcp and update_ip_interface; a changed
    // field size must be changed in each place.
    copy_cut(h->value[HC_DHCP_ENABLE], 2, config_get_value(cfg, dhcp_node, "Enable"));
    copy_cut(h->value[HC_MIN], 16, config_get_value(cfg, dhcp_node, "StartAddress"));
    copy_cut(h->address_count, sizeof h->address_count, config_get_value(cfg, dhcp_node, "AddressCount"));
    // A missing count is passed as null, which leaves the highest address empty.
    lan_max_address(h->value[HC_MIN], config_has_value(cfg, dhcp_node, "AddressCount") ? h->address_count : nullptr,
                    h->value[HC_MAX], 16);
    copy_cut(h->value[HC_LEASE_TIME], 16, config_get_value(cfg, dhcp_node, "Expires"));
    snprintf(h->value[HC_CONFIGURABLE], 2, "1");
    const char *lan_ip = config_get_value(cfg, network_node, "LANIPAddress");
    // The device's own LAN address serves as reserved address, DNS server and router alike.
    copy_cut(h->value[HC_RESERVED], 256, lan_ip);
    copy_cut(h->value[HC_DNS], 64, lan_ip);
    copy_cut(h->value[HC_ROUTERS], 68, lan_ip);
    copy_cut(h->value[HC_MASK], 45, config_get_value(cfg, network_node, "LANNetmask"));
    snprintf(stb->host.value[HC_DHCP_ENABLE], 2, "0");

    // Device 2 keeps the count 0 from allocation, so requests for its IP interface give an empty
    // text.
    lan->ip_count = 1;
    snprintf(lan->ip[IP_ENABLE], 16, "1");
    snprintf(lan->ip[IP_TYPE], 16, "Static");
    // A capacity of 2 holds one character and the terminator, enough for a flag.
    for (const auto &s : ip_sources)
        copy_cut(lan->ip[s.index], s.index <= IP_MASK ? 16 : 2, config_get_value(cfg, s.node, s.param));

    lan->lease_count = LAN_LEASES;
    for (int n = 0; n < LAN_LEASES; n++) {
        char node[64];
        // Lease nodes count from 0 in the configuration, whereas the getters and change reports
        // count from 1.
        snprintf(node, sizeof node, "config.Internet.StaticLeases.Lease%d", n);
        copy_cut(lan->lease[n][0], 2, config_get_value(cfg, node, "Enable"));
        copy_cut(lan->lease[n][1], 32, config_get_value(cfg, node, "MAC"));
        copy_cut(lan->lease[n][2], 16, config_get_value(cfg, node, "IPAddress"));
    }

    const char *wifi = config_get_value(mon, information, "IsWiFiAvailable");
    m->wlan_count = 0;
    // Radio j lands in slot j - 1, the relation radio_of depends on. Without Wi-Fi hardware the
    // count stays 0.
    if (wifi && atoi(wifi) > 0)
        for (int j = 1; j <= vd_wifi_bands && j <= WLAN_RADIOS_MAX; j++)
            wlan_init(&m->wlan[m->wlan_count++], j, cfg, mon);
    // Must come last, because it walks the port and radio counts set above.
    register_interfaces(m);
    return 0;
}

// Wipes the model before freeing it; explicit_bzero keeps the compiler from dropping a write to
// memory that is about to be freed. Pointers to devices or radios obtained earlier are invalid
// afterwards.
void LanDeviceListFinalize(LanDeviceList *m)
{
    if (!m)
        return;
    explicit_bzero(m, sizeof *m);
    free(m);
    INFO("[%s] Config finalized\n", "LanDeviceListFinalize");
}

// Brings the cached counters up to date; GetLanPortStats, GetWlanStats and the traffic values of
// GetWlanParam show the state of the last call. A source that cannot be read leaves the previous
// numbers.
void LanStatsRefresh(LanDeviceList *m)
{
    if (!m)
        return;
    // Switch ports are read from 1 on, and port n is kept in slot n - 1.
    for (int n = 1; n <= LAN_PORTS; n++)
        read_port_stats(n, &m->port_stats[n - 1]);
    for (int j = 0; j < m->wlan_count; j++)
        read_wlan_stats(radio_iface(m->wlan[j].instance), &m->wlan[j].stats);
}

/* ---- change notifications ---- */

static void update_mac(LanDeviceList *m, CwmpContext *ctx, config_object *n, config_object *mon)
{
    const char *node = "config.Internet.MAC";
    const char *use = config_get_value(n, node, "UseLANMAC");
    const char *mac = config_get_value(n, node, "LANMAC");
    if (!use && !mac)
        return;
    const char *taken;
    int factory;
    // The factory address applies when the switch is turned off, or when the switch is not
    // mentioned and the factory address was already in use. A new LANMAC alone therefore changes
    // nothing while the factory address is active.
    if ((use && atoi(use) != 1) || (!use && m->dev[0].host.factory_mac)) {
        taken = config_get_value(mon, information, "FactoryLanMac");
        factory = 1;
    } else {
        taken = mac;
        factory = 0;
    }
    // The flag is updated even if no address follows. After a notification with just UseLANMAC set
    // to 1, the old address stays, and a later one with just LANMAC is then applied.
    for (int d = 0; d < m->count; d++)
        m->dev[d].host.factory_mac = factory;
    // An absent, empty or unchanged address ends the update without a report.
    if (!taken || !*taken || strcmp(taken, m->dev[0].host.value[HC_MAC]) == 0)
        return;
    lan_mac_into(m, taken, factory);
    for (int d = 0; d < m->count; d++) {
        char path[128];
        snprintf(path, sizeof path, "InternetGatewayDevice.LANDevice.%d.LANHostConfigManagement.MACAddress", d + 1);
        if (ctx)
            cwmp_value_changed(ctx, path);
    }
}

// A parameter absent from the notification keeps its stored value; each one present goes through
// store(), which reports it if it differs.
static void update_dhcp(LanDevice *lan, CwmpContext *ctx, config_object *n)
{
    static const char object[] = "InternetGatewayDevice.LANDevice.1.LANHostConfigManagement";
    LanHostConfig *h = &lan->host;
    if (const char *v = config_get_value(n, dhcp_node, "Enable"))
        store(ctx, h->value[HC_DHCP_ENABLE], 2, v, object, "DHCPServerEnable");
    if (const char *v = config_get_value(n, dhcp_node, "Expires"))
        store(ctx, h->value[HC_LEASE_TIME], 16, v, object, "DHCPLeaseTime");
    const char *start = config_get_value(n, dhcp_node, "StartAddress");
    const char *count = config_get_value(n, dhcp_node, "AddressCount");
    if (start)
        store(ctx, h->value[HC_MIN], 16, start, object, "MinAddress");
    // The count is not reported under a name of its own. It is kept because the highest address
    // must be recomputed when just the start changes.
    if (count)
        copy_cut(h->address_count, sizeof h->address_count, count);
    if (start || count) {
        char max[16];
        lan_max_address(h->value[HC_MIN], h->address_count[0] ? h->address_count : nullptr, max, sizeof max);
        store(ctx, h->value[HC_MAX], 16, max, object, "MaxAddress");
    }
}

static void update_ip_interface(LanDevice *lan, CwmpContext *ctx, config_object *n)
{
    static const char object[] = "InternetGatewayDevice.LANDevice.1.LANHostConfigManagement.IPInterface.1";
    static const char host_object[] = "InternetGatewayDevice.LANDevice.1.LANHostConfigManagement";
    // None of the sources in ip_sources, nor the address and mask used below, can be present
    // without one of these three nodes.
    if (!config_has_node(n, network_node) && !config_has_node(n, "config.System.Access") &&
        !config_has_node(n, "config.USB.FTP"))
        return;
    for (const auto &s : ip_sources)
        if (const char *v = config_get_value(n, s.node, s.param))
            store(ctx, lan->ip[s.index], s.index <= IP_MASK ? 16 : 2, v, object, s.name);
    LanHostConfig *h = &lan->host;
    // One LAN address feeds three further host parameters, as in LanDeviceInit, and each is
    // compared and reported separately.
    if (const char *ip = config_get_value(n, network_node, "LANIPAddress")) {
        store(ctx, h->value[HC_RESERVED], 256, ip, host_object, "ReservedAddresses");
        store(ctx, h->value[HC_DNS], 64, ip, host_object, "DNSServers");
        store(ctx, h->value[HC_ROUTERS], 68, ip, host_object, "IPRouters");
    }
    if (const char *mask = config_get_value(n, network_node, "LANNetmask"))
        store(ctx, h->value[HC_MASK], 45, mask, host_object, "SubnetMask");
}

static void update_leases(LanDevice *lan, CwmpContext *ctx, config_object *n)
{
    static const char *const params[3] = {"Enable", "MAC", "IPAddress"};
    // The three arrays run in parallel with the columns of a lease: column 1 is read as "MAC",
    // reported as "Chaddr" and holds 31 characters. GetLanDhcpStaticParam uses the same column
    // numbers.
    static const char *const names[3] = {"Enable", "Chaddr", "Yiaddr"};
    static const size_t caps[3] = {2, 32, 16};
    for (int i = 0; i < LAN_LEASES; i++) {
        char node[64], object[128];
        snprintf(node, sizeof node, "config.Internet.StaticLeases.Lease%d", i);
        if (!config_has_node(n, node))
            continue;
        // Lease0 of the configuration is reported as DHCPStaticAddress.1.
        snprintf(object, sizeof object, "InternetGatewayDevice.LANDevice.1.LANHostConfigManagement.DHCPStaticAddress.%d",
                 i + 1);
        for (int k = 0; k < 3; k++)
            if (const char *v = config_get_value(n, node, params[k]))
                store(ctx, lan->lease[i][k], caps[k], v, object, names[k]);
    }
}

// Applies a notification to one radio. Values that are translated for reporting are translated
// before the comparison, so two settings with the same meaning cause no report.
static void update_radio(LanDeviceList *m, int radio, CwmpContext *ctx, config_object *n)
{
    const char *node = radio_node(radio);
    if (!config_has_node(n, node))
        return;
    if (radio > m->wlan_count) {
        /* A radio not built yet is created empty, numbered by its place. */
        m->wlan_count = radio;
        m->wlan[radio - 1].instance = radio;
        m->wlan[radio - 1].wep_index = 1;
    }
    WlanConfig *w = &m->wlan[radio - 1];
    char object[128], wps[160];
    snprintf(object, sizeof object, "InternetGatewayDevice.LANDevice.1.WLANConfiguration.%d", radio);
    snprintf(wps, sizeof wps, "%s.WPS", object);
    auto get = [&](const char *p) { return config_get_value(n, node, p); };
    if (const char *v = get("Enable"))
        store(ctx, w->enable, sizeof w->enable, v, object, "Enable", 1);
    if (const char *v = get("SSID"))
        store(ctx, w->ssid, sizeof w->ssid, v, object, "SSID", 32);
    if (const char *v = get("HideAPMode")) {
        // SSIDAdvertisementEnabled is the inverse of this flag and is not stored. store() does not
        // tell whether it changed anything, so the old text is kept to compare and report the
        // second name as well.
        char before[4];
        snprintf(before, sizeof before, "%s", w->hide);
        store(ctx, w->hide, sizeof w->hide, v, object, "X_HideSSID", 1);
        if (strcmp(before, w->hide) != 0 && ctx) {
            char path[200];
            snprintf(path, sizeof path, "%s.SSIDAdvertisementEnabled", object);
            cwmp_value_changed(ctx, path);
        }
    }
    if (const char *v = get("SecurityMode"))
        store(ctx, w->beacon, sizeof w->beacon, beacon_type(v), object, "BeaconType");
    if (const char *v = get("WPAEncryptionMode"))
        store(ctx, w->wpa_mode, sizeof w->wpa_mode, wpa_modes(v), object, "IEEE11iEncryptionModes");
    if (const char *v = get("Channel")) {
        // The new channel must be stored first, since auto_channel_of reads it from the radio.
        // AutoChannelEnable is then reported separately if the switch to or from "Auto" changed
        // it.
        store(ctx, w->channel, sizeof w->channel, v, object, "Channel", 5);
        char before[4];
        snprintf(before, sizeof before, "%s", w->auto_channel);
        auto_channel_of(w);
        if (strcmp(before, w->auto_channel) != 0 && ctx) {
            char path[200];
            snprintf(path, sizeof path, "%s.AutoChannelEnable", object);
            cwmp_value_changed(ctx, path);
        }
    }
    if (const char *v = get("WorkMode"))
        store(ctx, w->mode, sizeof w->mode, v, object, "X_80211Mode", 31);
    if (const char *v = get("TxPower"))
        store(ctx, w->tx_power, sizeof w->tx_power, v, object, "TransmitPower", 5);
    if (const char *v = get("KeyWEP")) {
        // The key belongs to the selected WEP slot; an index out of range falls back to the first.
        int slot = w->wep_index >= 1 && w->wep_index <= WLAN_WEP_KEYS ? w->wep_index - 1 : 0;
        w->wep_len[slot] = wep_key_length(v);
        char digest[VD_DIGEST_TEXT];
        vd_secret_digest(v, digest);
        // Compared before the old digest is overwritten below. The report names the key's path but
        // carries no value.
        bool changed = strcmp(digest, w->wep_digest) != 0;
        snprintf(w->wep_digest, sizeof w->wep_digest, "%s", digest);
        if (ctx && changed) {
            char path[200];
            snprintf(path, sizeof path, "%s.WEPKey.%d.WEPKey", object, slot + 1);
            cwmp_value_changed(ctx, path);
        }
    }
    if (const char *v = get("WPSEnable"))
        store(ctx, w->wps_enable, sizeof w->wps_enable, v, wps, "Enable", 1);
    // Just the number 1 counts as configured; the text is compared after translation.
    if (const char *v = get("Configured"))
        store(ctx, w->wps_state, sizeof w->wps_state, atoi(v) == 1 ? "Configured" : "Not configured", wps,
              "ConfigurationState");
}

// Applies a notification part by part; what it does not mention stays as it is. The context may be
// null, in which case values change without reports. The monitoring data is used just for the
// factory MAC address.
int LanDeviceUpdate(LanDeviceList *m, CwmpContext *ctx, config_object *notify, config_object *mon)
{
    if (!m || !notify)
        return -1;
    update_mac(m, ctx, notify, mon);
    update_dhcp(&m->dev[0], ctx, notify);
    update_ip_interface(&m->dev[0], ctx, notify);
    update_leases(&m->dev[0], ctx, notify);
    // Runs upwards and within both limits, so that a radio not yet built is appended in the order
    // of its number.
    for (int j = 1; j <= vd_wifi_bands && j <= WLAN_RADIOS_MAX; j++)
        update_radio(m, j, ctx, notify);
    return 0;
}

/* ---- counts ---- */

char *GetLanDeviceCnt(void)
{
    LanDeviceList *m = current();
    // Without a model the count is 0 rather than an empty text; the other counts below do the same
    // for an unknown device.
    return vd_count_text("GetLanDeviceCnt", m ? m->count : 0);
}

char *GetLanDhcpCnt(int dev)
{
    // Leases exist on device 1 alone, so device 2 reports 0.
    LanDevice *d = device_of(dev);
    return vd_count_text("GetLanDhcpCnt", d ? d->lease_count : 0);
}

char *GetLanIpIfaceCnt(int dev)
{
    LanDevice *d = device_of(dev);
    return vd_count_text("GetLanIpIfaceCnt", d ? d->ip_count : 0);
}

char *GetLanPortCnt(int dev)
{
    LanDevice *d = device_of(dev);
    return vd_count_text("GetLanPortCnt", d ? d->port_count : 0);
}

char *GetWlanDeviceCnt(void)
{
    LanDeviceList *m = current();
    return vd_count_text("GetWlanDeviceCnt", m ? m->wlan_count : 0);
}

/* ---- host configuration, IP interface, leases, ports ---- */

char *GetLanHostConfigParam(int index, int dev)
{
    LanDevice *d = device_of(dev);
    // The index is one of the HC_ numbers, which start at 1; 0 is therefore refused.
    if (!d || index < 1 || index >= LAN_HOSTCFG_COUNT)
        return text("");
    return text(d->host.value[index]);
}

// A device has at most one IP interface, so the interface number is checked against the count but
// does not select a row.
char *GetLanIpIfaceParam(int index, int dev, int iface)
{
    LanDevice *d = device_of(dev);
    if (!d || iface < 1 || iface > d->ip_count || index < 0 || index >= LAN_IPIFACE_COUNT)
        return text("");
    return text(d->ip[index]);
}

// Index 0 is the enable flag, 1 the MAC address and 2 the IP address; leases count from 1.
char *GetLanDhcpStaticParam(int index, int dev, int lease)
{
    LanDevice *d = device_of(dev);
    if (!d || lease < 1 || lease > d->lease_count || index < 0 || index > 2)
        return text("");
    return text(d->lease[lease - 1][index]);
}

/* The port's status word read now: "Down" when the file cannot be opened. */
static void port_status(int port, char *out, size_t cap)
{
    char device[64], path[512];
    snprintf(device, sizeof device, "/proc/sys/net/port-stats/p%d/status", port);
    // Written first as the answer for a file that cannot be opened. A file that opens but holds no
    // word gives an empty text instead.
    snprintf(out, cap, "Down");
    FILE *f = run_root_path(path, sizeof path, device) == 0 ? fopen(path, "r") : nullptr;
    if (!f)
        return;
    char word[16] = "";
    if (fscanf(f, "%15s", word) != 1)
        word[0] = 0;
    fclose(f);
    snprintf(out, cap, "%s", word);
}

// Status is read from the file at each request, names and addresses come from the model, and speed
// and duplex are constants. The status file depends on the port number alone, so port 1 of both
// LAN devices shows the same state.
char *GetLanPortParam(int index, int dev, int port)
{
    LanDevice *d = device_of(dev);
    if (!d || port < 1 || port > d->port_count)
        return text("");
    const LanPort *p = &d->port[port - 1];
    char status[16];
    switch (index) {
    case 0:
        port_status(port, status, sizeof status);
        // The enabled flag is derived from the link: "up" in any letter case gives 1, any other
        // word 0.
        return text(strcasecmp(status, "up") == 0 ? "1" : "0");
    case 1:
        port_status(port, status, sizeof status);
        return text(status);
    case 2:
        return text(p->name);
    case 3:
        return text(p->mac);
    case 4:
        return text(p->mac_control);
    case 5:
        return text("1000");
    case 6:
        return text("Full");
    default:
        return text("");
    }
}

char *GetLanPortStats(int index, int port)
{
    LanDeviceList *m = current();
    if (!m || port < 1 || port > LAN_PORTS)
        return text("");
    uint64_t v;
    // The index follows the order in if_stats_counter; outside 0 to 14 the answer is empty.
    if (if_stats_counter(&m->port_stats[port - 1], index, &v) != 0)
        return text("");
    return number(v);
}

/* ---- hosts ---- */

char *GetLanHostCnt(void)
{
    const char *node = "Monitoring.Network.DHCP.General";
    config_object *obj = vd_fetch(node);
    // The value is copied before the object is freed, so the answer does not depend on the
    // object's lifetime.
    char *v = text(config_get_value(obj, node, "Count"));
    free_config_object(obj);
    return v;
}

char *GetLanHostParam(int index, int host)
{
    if (host < 1 || index < 0 || index > 7)
        return text("");
    // Constant answers come first and spare the fetch below.
    switch (index) {
    case 1:
        return text("DHCP");
    case 6:
        return text("Ethernet");
    case 7:
        return text("1");
    default:
        break;
    }
    config_object *obj = vd_fetch("Monitoring.Network.DHCP");
    char node[64];
    // Hosts count from 1 and leases from 0: host 1 is Lease0.
    snprintf(node, sizeof node, "Monitoring.Network.DHCP.Lease%d", host - 1);
    char *v;
    // Gives the path of the interface the host is attached to. Anything other than "Wired", a
    // missing type included, is taken as wireless.
    if (index == 4) {
        const char *type = config_get_value(obj, node, "ConnectionType");
        v = text(type && strcasecmp(type, "Wired") == 0
                     ? "InternetGatewayDevice.LANDevice.1.LANEthernetInterfaceConfig.1."
                     : "InternetGatewayDevice.LANDevice.1.WLANConfiguration.1.");
    } else {
        // Indexed directly by the parameter number; places 1 and 4 are fillers, because both are
        // answered before this point.
        static const char *const params[] = {"IPAddress", "", "ExpiredTime", "MACAddress", "", "Hostname"};
        v = text(config_get_value(obj, node, params[index]));
    }
    free_config_object(obj);
    return v;
}

/* ---- Wi-Fi ---- */

/* The radio's current channel from the driver, 0 when unknown. */
static int current_channel(const char *iface)
{
    char device[64], path[512], line[256];
    snprintf(device, sizeof device, "/proc/%s/mib_rf", iface);
    FILE *f = run_root_path(path, sizeof path, device) == 0 ? fopen(path, "r") : nullptr;
    if (!f)
        return 0;
    int channel = 0;
    while (fgets(line, sizeof line, f)) {
        // Takes the first matching line: "dot11channel: 11" gives 11. A result of 0 makes
        // GetWlanParam fall back to the stored channel.
        const char *at = strstr(line, "dot11channel: ");
        if (at) {
            channel = atoi(at + strlen("dot11channel: "));
            break;
        }
    }
    fclose(f);
    return channel;
}

static void read_bssid(const char *iface, char *out, size_t cap)
{
    char device[64], path[512];
    snprintf(device, sizeof device, "/sys/class/net/%s/address", iface);
    out[0] = 0;
    FILE *f = run_root_path(path, sizeof path, device) == 0 ? fopen(path, "r") : nullptr;
    if (!f)
        return;
    // Room for the 17 characters of a colon-separated MAC address and the terminator; the line
    // break is then left unread, and the cut below handles shorter lines.
    char mac[18] = "";
    if (!fgets(mac, sizeof mac, f))
        mac[0] = 0;
    fclose(f);
    mac[strcspn(mac, "\r\n")] = 0;
    snprintf(out, cap, "%s", mac);
}

// channels_in_use takes neighbouring entries as channel pairs, so the order counts. The channel
// lists in GetWlanParam repeat both tables as text and have to be changed along with them.
static const int band24[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
static const int band5[] = {36, 40, 44, 48, 52, 56, 60, 64, 100, 104, 108, 112, 116, 136, 140, 149, 153, 157, 161};

// Lists the channels a radio occupies, from the monitored channel and the configured width.
// Channel 44 gives "44" at 20 MHz, "40,44" at 40 MHz with the upper sideband or "44,48" with
// another, and "36,40,44,48" at other widths.
static char *channels_in_use(const WlanConfig *w)
{
    config_object *obj = vd_fetch("Monitoring.Network.WiFi");
    const char *v = config_get_value(obj, w->instance == 1 ? "Monitoring.Network.WiFi.AccessPoint"
                                                           : "Monitoring.Network.WiFi.AccessPoint5G",
                                     "Channel");
    int channel = v ? atoi(v) : 0;
    free_config_object(obj);
    int width = atoi(w->bonding);
    char out[32] = "";
    if (width == 20) {
        snprintf(out, sizeof out, "%d", channel);
    } else if (width == 40) {
        const int *list = w->instance == 1 ? band24 : band5;
        int n = w->instance == 1 ? (int)(sizeof band24 / sizeof *band24) : (int)(sizeof band5 / sizeof *band5);
        bool upper = strcasecmp(w->sideband, "Upper") == 0;
        // Formats and arguments are chosen together: at an edge the format has a single number,
        // and printf ignores the surplus argument. A channel missing from the table leaves the
        // text empty.
        for (int i = 0; i < n; i++) {
            if (list[i] != channel)
                continue;
            /* The band's edge has no neighbour on that side: the channel alone. */
            if (upper)
                snprintf(out, sizeof out, i > 0 ? "%d,%d" : "%d", i > 0 ? list[i - 1] : channel, channel);
            else
                snprintf(out, sizeof out, i + 1 < n ? "%d,%d" : "%d", channel, i + 1 < n ? list[i + 1] : 0);
            break;
        }
    } else {
        // Reached for each width other than 20 and 40, a missing one included. The ranges begin at
        // 36, so 2.4 GHz channels give an empty text here.
        static const struct {
            int low, high;
            const char *text;
        } ranges[] = {{36, 48, "36,40,44,48"},
                      {52, 64, "52,56,60,64"},
                      {100, 112, "100,104,108,112"},
                      {116, 149, "116,136,140,149"},
                      {153, 161, "153,157,161"}};
        for (const auto &r : ranges)
            if (channel >= r.low && channel <= r.high)
                snprintf(out, sizeof out, "%s", r.text);
    }
    return text(out);
}

static char *wep_level(const WlanConfig *w)
{
    if (strcmp(w->beacon, "Basic") != 0)
        return text("Disabled");
    int len = w->wep_index >= 1 && w->wep_index <= WLAN_WEP_KEYS ? w->wep_len[w->wep_index - 1] : 0;
    // A WEP key is entered as characters or as hexadecimal digits: 5 characters or 10 digits make
    // 40 bits, 13 or 26 make 104. Other lengths, and the -1 of an undecryptable key, give an empty
    // text.
    if (len == 5 || len == 10)
        return text("40-bit");
    if (len == 13 || len == 26)
        return text("104-bit");
    return text("");
}

/* Wi-Fi clients of the radio's band (and SSID when match_ssid); calls each for the d-th
 * match when want > 0. Returns the number of matches. */
static int wifi_clients(const WlanConfig *w, bool match_ssid, int want, char *mac, char *ip, size_t cap)
{
    const char *clients = "Monitoring.Network.WiFi.Clients";
    config_object *obj = vd_fetch(clients);
    const char *count = config_get_value(obj, "Monitoring.Network.WiFi.Clients.General", "Count");
    int total = count ? atoi(count) : 0, found = 0;
    for (int c = 0; c < total; c++) {
        char node[64];
        snprintf(node, sizeof node, "Monitoring.Network.WiFi.Clients.Client%d", c);
        const char *band = config_get_value(obj, node, "FrequencyBand");
        const char *ssid = config_get_value(obj, node, "SSID");
        if (!band || strcmp(band, radio_band(w->instance)) != 0)
            continue;
        if (match_ssid && (!ssid || strcmp(ssid, w->ssid) != 0))
            continue;
        // Counts matches, so want is a rank among the matching clients and not a client number.
        // With want 0 this is never true, which lets callers that just count pass null buffers.
        if (++found == want) {
            // At most 19 characters are taken, which fits the 20-byte buffers of
            // GetWlanAssocDeviceParam; cap applies to both buffers.
            snprintf(mac, cap, "%.19s", config_get_value(obj, node, "MACAddress") ?: "");
            snprintf(ip, cap, "%.19s", config_get_value(obj, node, "IPAddress") ?: "");
        }
    }
    free_config_object(obj);
    return found;
}

// Answers one numbered Wi-Fi parameter. Most come from the model, while the channel, the BSSID,
// the client count and the channels in use are read at the time of the request. Some numbers share
// a branch because they report the same value.
char *GetWlanParam(int index, int radio)
{
    WlanConfig *w = radio_of(radio);
    if (!w)
        return text("");
    static const char rates[] = "1,2,5.5,11,6,9,12,18,24,36,48,54";
    char out[64];
    switch (index) {
    case 0:
    case 39:
        return text(w->enable);
    case 1:
        return text(radio_band(radio));
    case 2:
        return text(w->ssid);
    case 3:
        return text(w->hide);
    case 4:
        return text(radio == 1 ? "1,2,3,4,5,6,7,8,9,10,11,12,13"
                               : "36,40,44,48,52,56,60,64,100,104,108,112,116,136,140,149,153,157,161");
    case 5: {
        // The channel the driver reports takes precedence; the stored one is used when none is
        // known.
        int now = current_channel(radio_iface(radio));
        if (now == 0)
            return text(w->channel);
        snprintf(out, sizeof out, "%d", now);
        return text(out);
    }
    case 6:
        return text(w->auto_channel);
    case 7:
        return text(w->mode);
    case 8:
        return text(radio == 1 ? "80211b,80211bg,80211bgn,80211n" : "80211a,80211n");
    case 9:
        return text(w->beacon);
    case 10:
    case 40:
        return text("0");
    case 12:
        snprintf(out, sizeof out, "%d", w->wep_index);
        return text(out);
    case 17:
        return text(w->wps_enable);
    case 19:
        return text(w->wps_state);
    case 20:
        return text("20,40,60,80,100");
    case 21:
        return text(w->tx_power);
    case 22:
        // Follows the configured switch, not the state of the interface.
        return text(atoi(w->enable) ? "Up" : "Disabled");
    case 23:
        return text(radio_iface(radio));
    case 24:
        read_bssid(radio_iface(radio), out, sizeof out);
        return text(out);
    case 25:
        return text("Auto");
    case 26:
        return text(w->mac_control);
    case 27:
        return text(standard_of(w->mode));
    case 28:
        return wep_level(w);
    case 29:
        // "Basic" is the beacon type for WEP, so the encryption and the authentication below are
        // named just in that mode.
        return text(strcmp(w->beacon, "Basic") == 0 ? "WEPEncryption" : "None");
    case 30:
        return text(strcmp(w->beacon, "Basic") == 0 ? "SharedAuthentication" : "None");
    case 31:
    case 33:
        return text(w->wpa_mode);
    case 32:
    case 34:
        return text("PSKAuthentication");
    case 35:
    case 36:
    case 37:
        return text(rates);
    case 38:
        // The inverse of the hide flag; update_radio reports both when one changes.
        return text(atoi(w->hide) == 0 ? "1" : "0");
    case 41:
        return number(w->stats.tx_bytes);
    case 42:
        return number(w->stats.rx_bytes);
    case 43:
        return number(w->stats.tx_packets);
    case 44:
        return number(w->stats.rx_packets);
    case 45:
        // Counts the clients of the whole band, whereas GetWlanAssocDeviceCnt counts those that
        // use this radio's SSID.
        snprintf(out, sizeof out, "%d", wifi_clients(w, false, 0, nullptr, nullptr, 0));
        return text(out);
    case 46:
        return text("RU");
    case 47:
        return channels_in_use(w);
    default: /* 11 KeyPassphrase, 13-16 the WEP keys, 18 the WPS PIN: secrets read empty */
        return text("");
    }
}

char *GetWlanStats(int index, int radio)
{
    WlanConfig *w = radio_of(radio);
    if (!w || index < 0 || index >= WLAN_STATS_COUNT)
        return text("");
    const InterfaceStats &s = w->stats;
    // Positions 2 to 9 carry the same counters as in if_stats_counter, while 0, 1 and the last
    // have no source and read 0. The sizes must agree, as the index is checked against
    // WLAN_STATS_COUNT.
    const uint64_t counters[WLAN_STATS_COUNT] = {0,          0,          s.tx_unicast,   s.rx_unicast,
                                                 s.tx_discard, s.rx_discard, s.tx_multicast, s.rx_multicast,
                                                 s.tx_broadcast, s.rx_broadcast, 0};
    return number(counters[index]);
}

char *GetWlanAssocDeviceCnt(int radio)
{
    WlanConfig *w = radio_of(radio);
    // An unknown radio has no clients, so the count is "0" and not empty.
    if (!w)
        return text("0");
    char out[16];
    snprintf(out, sizeof out, "%d", wifi_clients(w, true, 0, nullptr, nullptr, 0));
    return text(out);
}

// The device number is the client's rank among those on this radio's band and SSID. The list is
// fetched anew at each call, so a rank may mean another client once the list has changed.
char *GetWlanAssocDeviceParam(int index, int radio, int device)
{
    WlanConfig *w = radio_of(radio);
    if (!w || device < 1 || index < 0 || index > 2)
        return text("");
    char mac[20] = "", ip[20] = "";
    // Fewer matches than the wanted rank means the buffers were not filled.
    if (wifi_clients(w, true, device, mac, ip, sizeof mac) < device)
        return text("");
    // Index 2 is a constant "1" for a client that was found.
    return text(index == 0 ? mac : index == 1 ? ip : "1");
}

// The arguments are ignored: a pre-shared key reads empty, like the other Wi-Fi secrets.
char *GetWlanPreSharedKeyParam(int, int, int)
{
    return text("");
}
