/* Routes of LANDevice.{i} and LANInterfaces. */
#include <stdlib.h>
#include <string.h>

#include "model/lanDevice.h"
#include "navigator.h"
#include "routes.h"

// Resolves LAN device paths to getter calls for hosts, addressing, Ethernet ports and WLAN.
// ProcessLanDevice takes the device instance and the group name, then passes the rest to one
// helper per group, which finds the parameter in a name list and gives its position to the getter.
// Positions in these lists are therefore getter indexes, and entries must not be moved. A null
// slot marks an index that cannot be reached by name in that list, so nav_name_index has to pass
// over nulls.
static const char *const host_config_names[LAN_HOSTCFG_COUNT] = {
    nullptr,         "MACAddress", "DHCPServerEnable",  "MinAddress", "MaxAddress", "DHCPLeaseTime",
    "DHCPServerConfigurable", "ReservedAddresses", "SubnetMask", "DNSServers", "DomainName", "IPRouters"};
// IPInterfaceAddressingType keeps slot 1 so that later names line up with GetLanIpIfaceParam,
// although host_config answers it without calling the getter.
static const char *const ip_names[LAN_IPIFACE_COUNT] = {
    "Enable", "IPInterfaceAddressingType", "IPInterfaceIPAddress", "IPInterfaceSubnetMask", "X_HTTPAccessEnable",
    "X_HTTPSAccessEnable", "X_TelnetAccessEnable", "X_FTPAccessEnable", "X_SSHAccessEnable"};
static const char *const lease_names[] = {"Enable", "Chaddr", "Yiaddr"};
static const char *const port_names[] = {"Enable",     "Status",          "Name", "MACAddress",
                                         "MACAddressControlEnable", "MaxBitRate", "DuplexMode"};
// Fifteen counters, with ErrorsReceived first and ErrorsSent second. The WLAN list has these two
// the other way round and lacks the byte and packet totals, so the lists cannot stand in for each
// other.
static const char *const port_stats_names[] = {
    "ErrorsReceived",         "ErrorsSent",         "BytesSent",          "BytesReceived",
    "PacketsReceived",        "PacketsSent",        "UnicastPacketsSent", "UnicastPacketsReceived",
    "DiscardPacketsSent",     "DiscardPacketsReceived", "MulticastPacketsSent", "MulticastPacketsReceived",
    "BroadcastPacketsSent",   "BroadcastPacketsReceived", "UnknownProtoPacketsReceived"};
static const char *const host_names[] = {"IPAddress", "AddressSource", "LeaseTimeRemaining", "MACAddress",
                                         "Layer2Interface", "HostName", "InterfaceType", "Active"};
/* WLANConfiguration by getter index; the WEP key slots (13-16) and the WPS names (17-19)
 * are reached through their own objects. */
static const char *const wlan_names[WLAN_PARAM_COUNT] = {
    "Enable", "X_Band", "SSID", "X_HideSSID", "PossibleChannels", "Channel", "AutoChannelEnable", "X_80211Mode",
    "X_Possible80211Modes", "BeaconType", "AutoChannelRefreshPeriod", "KeyPassphrase", "WEPKeyIndex", nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "TransmitPowerSupported", "TransmitPower", "Status",
    "Name", "BSSID", "MaxBitRate", "MACAddressControlEnabled", "Standard", "WEPEncryptionLevel",
    "BasicEncryptionModes", "BasicAuthenticationMode", "WPAEncryptionModes", "WPAAuthenticationMode",
    "IEEE11iEncryptionModes", "IEEE11iAuthenticationMode", "BasicDataTransmitRates", "OperationalDataTransmitRates",
    "PossibleDataTransmitRates", "SSIDAdvertisementEnabled", "RadioEnabled", "AutoRateFallBackEnabled",
    "TotalBytesSent", "TotalBytesReceived", "TotalPacketsSent", "TotalPacketsReceived", "TotalAssociations",
    "RegulatoryDomain", "ChannelsInUse"};
// Positions 0 to 2 are offsets from getter index 17, which matches the null slots 17 to 19 in
// wlan_names.
static const char *const wps_names[] = {"Enable", "DevicePassword", "ConfigurationState"};
// Position for GetWlanStats. The totals of bytes and packets are not here: they are ordinary
// parameters in wlan_names.
static const char *const wlan_stats_names[WLAN_STATS_COUNT] = {
    "ErrorsSent",           "ErrorsReceived",           "UnicastPacketsSent",   "UnicastPacketsReceived",
    "DiscardPacketsSent",   "DiscardPacketsReceived",   "MulticastPacketsSent", "MulticastPacketsReceived",
    "BroadcastPacketsSent", "BroadcastPacketsReceived", "UnknownProtoPacketsReceived"};
static const char *const assoc_names[] = {"AssociatedDeviceMACAddress", "AssociatedDeviceIPAddress",
                                          "AssociatedDeviceAuthenticationState"};
static const char *const psk_names[] = {"PreSharedKey", "KeyPassphrase", "AssociatedDeviceMACAddress"};

// Highest PreSharedKey instance that is accepted.
#define WLAN_PSK_MAX 10

// Takes no device instance, so the host table reads the same under every LAN device.
static int hosts(int count, char **seg, char **result)
{
    if (count < 1)
        return -1;
    if (strcmp(seg[0], "HostNumberOfEntries") == 0)
        return answer(result, GetLanHostCnt());
    if (strcmp(seg[0], "Host") != 0)
        return nav_incorrect("ProcessLanHosts", seg[0]);
    if (count < 3)
        return -1;
    int i = nav_name_index(host_names, COUNT_OF(host_names), seg[2]);
    if (i < 0)
        return nav_incorrect("ProcessLanHostsHost", seg[2]);
    return answer(result, GetLanHostParam(i, (int)nav_instance(seg[1])));
}

// Checks counts and tables first, then treats what is left as a parameter of the object. dev goes
// to each getter, because these settings are kept per LAN device.
static int host_config(int count, char **seg, int dev, char **result)
{
    if (count < 1)
        return -1;
    if (strcmp(seg[0], "IPInterfaceNumberOfEntries") == 0)
        return answer(result, GetLanIpIfaceCnt(dev));
    if (strcmp(seg[0], "DHCPStaticAddressNumberOfEntries") == 0)
        return answer(result, GetLanDhcpCnt(dev));
    if (strcmp(seg[0], "IPInterface") == 0) {
        if (count < 3)
            return -1;
        int i = nav_name_index(ip_names, COUNT_OF(ip_names), seg[2]);
        if (i < 0)
            return nav_incorrect("ProcessLanIPInterface", seg[2]);
        // Slot 1 is IPInterfaceAddressingType. The answer is fixed, so it does not depend on
        // whether the interface instance exists.
        if (i == 1)
            return answer(result, strdup("Static"));
        return answer(result, GetLanIpIfaceParam(i, dev, (int)nav_instance(seg[1])));
    }
    // DHCPStaticAddress.{i}.<param>: the getter takes the index, the device and then the lease
    // instance.
    if (strcmp(seg[0], "DHCPStaticAddress") == 0) {
        if (count < 3)
            return -1;
        int i = nav_name_index(lease_names, COUNT_OF(lease_names), seg[2]);
        if (i < 0)
            return nav_incorrect("ProcessLanDhcpStaticAddress", seg[2]);
        return answer(result, GetLanDhcpStaticParam(i, dev, (int)nav_instance(seg[1])));
    }
    // Slot 0 is null, so a match here is at least 1: MACAddress gives 1 and IPRouters 11.
    int i = nav_name_index(host_config_names, LAN_HOSTCFG_COUNT, seg[0]);
    if (i < 0)
        return nav_incorrect("ProcessLanHostConfigManagement", seg[0]);
    return answer(result, GetLanHostConfigParam(i, dev));
}

// seg[0] is the port instance, since the caller has removed the table name. A port parameter needs
// two segments, a counter three.
static int ethernet(int count, char **seg, int dev, char **result)
{
    if (count < 2)
        return -1;
    int port = (int)nav_instance(seg[0]);
    if (strcmp(seg[1], "Stats") == 0) {
        if (count < 3)
            return -1;
        int i = nav_name_index(port_stats_names, COUNT_OF(port_stats_names), seg[2]);
        if (i < 0)
            return nav_incorrect("ProcessLanEthernetInterfaceStats", seg[2]);
        /* The counters belong to the switch port: both LAN devices show the same. */
        return answer(result, GetLanPortStats(i, port));
    }
    int i = nav_name_index(port_names, COUNT_OF(port_names), seg[1]);
    if (i < 0)
        return nav_incorrect("ProcessLanEthernetInterfaceConfig", seg[1]);
    // Unlike the counters, port parameters are asked for with the device as well as the port.
    return answer(result, GetLanPortParam(i, dev, port));
}

// seg[0] is the radio instance. Fixed answers and sub-objects are tested first, and only then is
// the name looked up among the plain parameters. No LAN device is passed in, so the WLAN values do
// not depend on it.
static int wlan(int count, char **seg, char **result)
{
    if (count < 2)
        return -1;
    int radio = (int)nav_instance(seg[0]);
    const char *name = seg[1];
    if (strcmp(name, "BeaconAdvertisementEnabled") == 0)
        return answer(result, strdup("1"));
    // Fixed at four, the same number of key slots that wlan_names leaves out (13 to 16).
    if (strcmp(name, "WEPKeyNumberOfEntries") == 0)
        return answer(result, strdup("4"));
    if (strcmp(name, "AssociatedDeviceNumberOfEntries") == 0)
        return answer(result, GetWlanAssocDeviceCnt(radio));
    if (strcmp(name, "WEPKey") == 0) {
        if (count < 4)
            return -1;
        // The parameter has the same name as its table: WEPKey.{i}.WEPKey. Key text is not
        // returned; the read succeeds with empty text, whatever the instance.
        if (strcmp(seg[3], "WEPKey") != 0)
            return nav_incorrect("ProcessLanWlanWEPKey", seg[3]);
        return answer(result, strdup(""));
    }
    if (strcmp(name, "PreSharedKey") == 0) {
        if (count < 4)
            return -1;
        // Kept as long until it has been compared with the limit, so a large number is not
        // narrowed to int before the test.
        long key = nav_instance(seg[2]);
        int i = nav_name_index(psk_names, COUNT_OF(psk_names), seg[3]);
        // An instance above the limit is treated like an unknown name: 10 reaches the getter, 11
        // is refused, and the log then names the parameter and not the instance.
        if (i < 0 || key > WLAN_PSK_MAX)
            return nav_incorrect("ProcessLanWlanPreSharedKey", seg[3]);
        return answer(result, GetWlanPreSharedKeyParam(i, radio, (int)key));
    }
    if (strcmp(name, "AssociatedDevice") == 0) {
        if (count < 4)
            return -1;
        int i = nav_name_index(assoc_names, COUNT_OF(assoc_names), seg[3]);
        if (i < 0)
            return nav_incorrect("ProcessLanWlanAssociatedDevice", seg[3]);
        // The getter takes the index, the radio and then the associated device, in the same order
        // as the key getter above.
        return answer(result, GetWlanAssocDeviceParam(i, radio, (int)nav_instance(seg[2])));
    }
    if (strcmp(name, "Stats") == 0) {
        if (count < 3)
            return -1;
        int i = nav_name_index(wlan_stats_names, WLAN_STATS_COUNT, seg[2]);
        if (i < 0)
            return nav_incorrect("ProcessLanWlanStats", seg[2]);
        return answer(result, GetWlanStats(i, radio));
    }
    if (strcmp(name, "WPS") == 0) {
        if (count < 3)
            return -1;
        int i = nav_name_index(wps_names, COUNT_OF(wps_names), seg[2]);
        if (i < 0)
            return nav_incorrect("ProcessLanWlanWPS", seg[2]);
        // Moves the WPS position into the getter's range: Enable becomes 17, DevicePassword 18 and
        // ConfigurationState 19.
        return answer(result, GetWlanParam(17 + i, radio));
    }
    // The plain names skip 13 to 19: WEPKeyIndex is 12 and the next one, TransmitPowerSupported,
    // is 20. WPS and key names in their place would move every later index.
    int i = nav_name_index(wlan_names, WLAN_PARAM_COUNT, name);
    if (i < 0)
        return nav_incorrect("ProcessWlanConfiguration", name);
    return answer(result, GetWlanParam(i, radio));
}

// Needs the device instance and one name at least. For 1.WLANConfiguration.2.Stats.ErrorsSent,
// wlan gets {2, Stats, ErrorsSent} with count 3 and calls GetWlanStats(0, 2).
int ProcessLanDevice(int count, char **seg, const char *, size_t, char **result, int action)
{
    if (count < 2)
        return -1;
    GET_ONLY(action);
    int dev = (int)nav_instance(seg[0]);
    const char *name = seg[1];
    // Two spellings of the same count are accepted, here and for the WLAN count below.
    if (strcmp(name, "LANEthernetInterfaceNumberOfEntries") == 0 ||
        strcmp(name, "LANEthernetInterfaceConfigNumberOfEntries") == 0)
        return answer(result, GetLanPortCnt(dev));
    if (strcmp(name, "LANWLANConfigurationNumberOfEntries") == 0 || strcmp(name, "WLANConfigurationNumberOfEntries") == 0)
        return answer(result, GetWlanDeviceCnt());
    // Both the count and the pointer move by two, so a helper can get a count of 0 and must test
    // it before reading its seg[0].
    if (strcmp(name, "Hosts") == 0)
        return hosts(count - 2, seg + 2, result);
    if (strcmp(name, "LANHostConfigManagement") == 0)
        return host_config(count - 2, seg + 2, dev, result);
    if (strcmp(name, "LANEthernetInterfaceConfig") == 0)
        return ethernet(count - 2, seg + 2, dev, result);
    if (strcmp(name, "WLANConfiguration") == 0)
        return wlan(count - 2, seg + 2, result);
    return nav_incorrect("ProcessLanDevice", name);
}

// Offers the counts only; the interfaces themselves are read through ProcessLanDevice.
int ProcessLANInterfaces(int count, char **seg, const char *, size_t, char **result, int action)
{
    if (count < 1)
        return -1;
    GET_ONLY(action);
    // The path has no device instance here, so the port count is that of LAN device 1.
    if (strcmp(seg[0], "LANEthernetInterfaceNumberOfEntries") == 0)
        return answer(result, GetLanPortCnt(1));
    if (strcmp(seg[0], "LANWLANConfigurationNumberOfEntries") == 0)
        return answer(result, GetWlanDeviceCnt());
    return nav_incorrect("ProcessLANInterfaces", seg[0]);
}
