/* Routes of WANDevice.{i}. */
#include <stdlib.h>
#include <string.h>

#include "navigator.h"
#include "routes.h"
#include "client/trace.h"
#include "model/wanDevice.h"

// Routes read requests below WANDevice to the getters of the WAN model. ProcessWanDevice takes the
// device number, connection_device the connection device number, and connection() serves both IP
// and PPP connections. Parameter names become indexes through the tables here, and these indexes
// are what the getters receive. The position of a name is therefore a contract with the model:
// inserting, removing or reordering entries changes which value is read. Unknown names end in
// nav_incorrect, and paths that are too short in -1.
static const char *const common_names[] = {"EnabledForInternet", "WANAccessType", "Layer1UpstreamMaxBitRate",
                                           "Layer1DownstreamMaxBitRate", "PhysicalLinkStatus", "TotalBytesSent",
                                           "TotalBytesReceived", "TotalPacketsSent", "TotalPacketsReceived"};
// The position is the index given to GetWanIpConnParam. The null entry keeps slot 17 occupied, so
// that "Reset" stays at 18.
static const char *const ip_names[WAN_IP_COUNT] = {
    "X_ConnectionMode", "Enable", "X_IGMPUplinkEnable", "NATEnabled", "ConnectionType", "AddressingType",
    "ExternalIPAddress", "SubnetMask", "DefaultGateway", "DNSEnabled", "DNSServers", "X_HTTPAccessEnable",
    "X_HTTPSAccessEnable", "X_TelnetAccessEnable", "X_FTPAccessEnable", "X_SSHAccessEnable",
    "X_UsePrimaryAccessForVoIP", nullptr, "Reset", "ConnectionStatus", "PossibleConnectionTypes", "Name", "Uptime",
    "LastConnectionError", "RSIPAvailable", "DNSOverrideAllowed", "ConnectionTrigger", "RouteProtocolRx"};
// Numbered independently of the IP table: "Enable" is 1 there and 23 here, so an index must go to
// the getter of its own connection type. Slot 1 is held by a null entry.
static const char *const ppp_names[WAN_PPP_COUNT] = {
    "X_ConnectionMode", nullptr, "X_IGMPUplinkEnable", "NATEnabled", "ConnectionType", "PossibleConnectionTypes",
    "TransportType", "Username", "Password", "PPPoEServiceName", "X_MaxMTUSize", "DNSEnabled", "DNSServers",
    "X_CalledNumber", "X_AdditionalParams", "X_HTTPAccessEnable", "X_HTTPSAccessEnable", "X_TelnetAccessEnable",
    "X_FTPAccessEnable", "X_SSHAccessEnable", "X_VPNServer", "X_AccelerateTrafficType",
    "X_PossibleAccelerateTrafficTypes", "Enable", "Reset", "ConnectionStatus", "Name", "Uptime",
    "LastConnectionError", "RSIPAvailable", "DNSOverrideAllowed", "ConnectionTrigger", "RouteProtocolRx",
    "PPPoESessionID", "ExternalIPAddress", "MACAddress", "PPPoEACName", "IdleDisconnectTime", "PPPLCPEcho",
    "PPPLCPEchoRetry"};
/* Counter names of a connection's Stats after their prefix ("Ethernet"; "Gre" and "Modem" for
 * the tunnel and modem objects), in the order of the counter index. */
static const char *const stats_names[] = {
    "ErrorsReceived",        "ErrorsSent",             "BytesSent",           "BytesReceived",
    "PacketsReceived",       "PacketsSent",            "UnicastPacketsSent",  "UnicastPacketsReceived",
    "DiscardPacketsSent",    "DiscardPacketsReceived", "MulticastPacketsSent", "MulticastPacketsReceived",
    "BroadcastPacketsSent",  "BroadcastPacketsReceived", "UnknownProtoPacketsReceived"};

// Expects the name without its prefix: "BytesSent" gives 2. A negative result means that the name
// is unknown.
int nav_wan_stats_index(const char *suffix)
{
    return nav_name_index(stats_names, COUNT_OF(stats_names), suffix);
}

// The position is the index given to GetWanPortMappingParam.
static const char *const mapping_names[] = {"PortMappingEnabled",   "PortMappingDescription", "RemoteHost",
                                            "ExternalPort",         "ExternalPortEndRange",   "InternalClient",
                                            "InternalPort",         "X_InternalPortEndRange", "PortMappingProtocol"};

/* PortMapping.{m}.<name> below a connection of connection device cd. */
static int port_mapping(int count, char **seg, int dev, int cd, char **result)
{
    if (count < 2)
        return -1;
    // Mappings exist for connection device 1 alone. For another number the request still counts as
    // handled: 0 is returned and *result keeps what the caller put there.
    if (cd != 1) {
        INFO("[%s] PortMapping supported for WANConnection #1 but number is %d\n", "ProcessPortMappingRule", cd);
        return 0;
    }
    const char *name = seg[1];
    if (strcmp(name, "PortMappingLeaseDuration") == 0)
        return answer(result, strdup("0"));
    // An alias: both spellings of the external end port lead to index 4, the place of
    // "ExternalPortEndRange" in the table.
    int i = strcmp(name, "X_ExternalPortEndRange") == 0 ? 4 : nav_name_index(mapping_names, COUNT_OF(mapping_names), name);
    if (i < 0)
        return nav_incorrect("ProcessPortMappingRule", name);
    return answer(result, GetWanPortMappingParam(i, dev, cd, (int)nav_instance(seg[0])));
}

/* WANIPConnection.{n} or WANPPPConnection.{n}: seg starts at the instance. */
static int connection(bool ppp, int count, char **seg, int dev, int cd, char **result)
{
    // The instance and one name are the minimum; Stats needs a further segment, and port_mapping
    // checks its own two.
    if (count < 2)
        return -1;
    int conn = (int)nav_instance(seg[0]);
    const char *name = seg[1];
    const char *log_name = ppp ? "ProcessWanPPPConnection" : "ProcessWanIPConnection";
    if (strcmp(name, "Stats") == 0) {
        if (count < 3)
            return -1;
        // The prefix is 8 characters long, so "EthernetBytesReceived" is looked up as
        // "BytesReceived" and gives 3. A name without the prefix is refused with no lookup.
        int i = strncmp(seg[2], "Ethernet", 8) == 0 ? nav_wan_stats_index(seg[2] + 8) : -1;
        if (i < 0)
            return nav_incorrect(ppp ? "ProcessWanPPPConnectionStats" : "ProcessWanIPConnectionStats", seg[2]);
        // Just the counter index is passed, so the answer does not depend on the device or
        // connection number in the path.
        return answer(result, ppp ? GetWanPppConnStats(i) : GetWanIpConnStats(i));
    }
    if (strcmp(name, "PortMapping") == 0)
        return port_mapping(count - 2, seg + 2, dev, cd, result);
    if (strcmp(name, "PortMappingNumberOfEntries") == 0) {
        // For PPP, mappings are counted on the first connection of the first connection device,
        // and the others report 0. For IP the count is taken per connection device, whatever the
        // connection number.
        if (ppp && !(cd == 1 && conn == 1))
            return answer(result, strdup("0"));
        return answer(result, GetWanDeviceNatRuleConnCnt(dev, cd));
    }
    if (ppp) {
        int i = nav_name_index(ppp_names, WAN_PPP_COUNT, name);
        if (i < 0)
            return nav_incorrect(log_name, name);
        return answer(result, GetWanPppConnParam(i, dev, cd, conn));
    }
    // The IP table has no entry for this name, so it must be caught before the lookup. The PPP
    // table does have one.
    if (strcmp(name, "MACAddress") == 0)
        return answer(result, GetWanMacAddress(dev));
    int i = nav_name_index(ip_names, WAN_IP_COUNT, name);
    if (i < 0)
        return nav_incorrect(log_name, name);
    return answer(result, GetWanIpConnParam(i, dev, cd, conn));
}

// Passes on seg + 2, so that connection() finds the connection's instance in its seg[0].
static int connection_device(int count, char **seg, int dev, char **result)
{
    if (count < 2)
        return -1;
    int cd = (int)nav_instance(seg[0]);
    const char *name = seg[1];
    if (strcmp(name, "WANIPConnectionNumberOfEntries") == 0)
        return answer(result, GetWanDeviceIpConnCnt(dev, cd));
    if (strcmp(name, "WANPPPConnectionNumberOfEntries") == 0)
        return answer(result, GetWanDevicePppConnCnt(dev, cd));
    if (strcmp(name, "WANIPConnection") == 0)
        return connection(false, count - 2, seg + 2, dev, cd, result);
    if (strcmp(name, "WANPPPConnection") == 0)
        return connection(true, count - 2, seg + 2, dev, cd, result);
    return nav_incorrect("ProcessWanConnectionDevice", name);
}

// seg[0] is the device number. For
// 1.WANConnectionDevice.1.WANIPConnection.1.Stats.EthernetBytesSent the count is 7;
// connection_device receives 5 segments and connection() the last 3, starting at the connection's
// number.
int ProcessWanDevice(int count, char **seg, const char *, size_t, char **result, int action)
{
    if (count < 2)
        return -1;
    GET_ONLY(action);
    int dev = (int)nav_instance(seg[0]);
    const char *name = seg[1];
    // Two names for one count.
    if (strcmp(name, "WANConnectionNumberOfEntries") == 0 || strcmp(name, "WANConnectionDeviceNumberOfEntries") == 0)
        return answer(result, GetWanDeviceConnCnt(dev));
    if (strcmp(name, "WANEthernetInterfaceConfig") == 0) {
        if (count < 3)
            return -1;
        // The MAC address is the one parameter served for this object.
        if (strcmp(seg[2], "MACAddress") != 0)
            return nav_incorrect("ProcessWanEthernetInterface", seg[2]);
        return answer(result, GetWanMacAddress(dev));
    }
    if (strcmp(name, "WANCommonInterfaceConfig") == 0) {
        if (count < 3)
            return -1;
        int i = nav_name_index(common_names, COUNT_OF(common_names), seg[2]);
        if (i < 0)
            return nav_incorrect("ProcessWanCommonInterfaceConfig", seg[2]);
        // The getter takes no device number, so each WANDevice instance gives the same values.
        return answer(result, GetWanCommonIfaceParam(i));
    }
    if (strcmp(name, "WANConnectionDevice") == 0)
        return connection_device(count - 2, seg + 2, dev, result);
    return nav_incorrect("ProcessWanDevice", name);
}
