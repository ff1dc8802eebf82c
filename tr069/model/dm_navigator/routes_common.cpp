/* Routes of the common network objects: Layer3Forwarding, X_LocalDNSServer, X_IGMPConfig,
 * X_Firewall, X_DDNS, X_QOS, X_WiFiClient, UserInterface, LANConfigSecurity, GRE, Cellular. */
#include <stdlib.h>
#include <string.h>

#include "model/commonNetwork.h"
#include "navigator.h"
#include "routes.h"
#include "client/trace.h"

// Routes the smaller network objects to their model getters by path shape. Objects with a single
// table share list_route, flat ones share flat, and the IGMP, user, GRE and cellular objects have
// their own branching. The first two turn a name into an index through net_param_index, while
// others use lists kept here, so a getter and its list must agree on order. Length is tested
// before each deeper segment is read, and the getter's text or return code goes straight back to
// the navigator.
static int incorrect_path(const char *log_name)
{
    ERROR("[%s] Incorrect path\n", log_name);
    return -1;
}

/* Name.{i}.<param> of a list kind: the count name, or the element's parameter. */
static int list_route(int kind, const char *table, const char *count_name, char *(*count)(void),
                      char *(*get)(int, int), const char *log_name, const char *element_log, int unknown,
                      int n, char **seg, char **result)
{
    // Repeats the length test of the callers, so the function does not depend on them before it
    // reads seg[0].
    if (n < 1)
        return -1;
    if (strcmp(seg[0], count_name) == 0)
        return answer(result, count());
    if (strcmp(seg[0], table) != 0)
        return nav_incorrect(log_name, seg[0]);
    // Name, instance and parameter are all needed. A path that stops at the table or at the
    // instance names an object and not a value.
    if (n < 3)
        return -1;
    // The kind selects which parameters are known, so the same name may be valid in one table and
    // unknown in another.
    int i = net_param_index(kind, seg[2]);
    if (i < 0) {
        // The only value of unknown that is tested is -1: it logs here and returns -1. Any other
        // value, such as the 9005 most callers pass, leaves the return code to nav_incorrect.
        if (unknown == -1) {
            ERROR("[%s] Incorrect param %s\n", element_log, seg[2]);
            return -1;
        }
        return nav_incorrect(element_log, seg[2]);
    }
    // The getter takes the parameter index first and the instance second. The instance is not
    // range-checked here, so the getter has to cope with an entry that does not exist.
    return answer(result, get(i, (int)nav_instance(seg[1])));
}

int ProcessLayer3Forwarding(int n, char **seg, const char *, size_t, char **result, int action)
{
    if (n < 1)
        return -1;
    GET_ONLY(action);
    // Has to come before list_route, which knows only the count and the table and would refuse
    // this name.
    if (strcmp(seg[0], "DefaultConnectionService") == 0)
        return answer(result, GetDefaultConnectionService());
    return list_route(NET_ROUTE, "Forwarding", "ForwardingNumberOfEntries", GetNetworkRouteItemCnt,
                      GetForwardingParam, "ProcessLayer3Forwarding", "ProcessForwarding", 9005, n, seg, result);
}

int ProcessLocalDns(int n, char **seg, const char *, size_t, char **result, int action)
{
    if (n < 1)
        return -1;
    GET_ONLY(action);
    return list_route(NET_LOCAL_DNS, "DomainName", "DomainNameNumberOfEntries", GetLocalDnsItemCnt, GetLocalDnsParam,
                      "ProcessLocalDns", "ProcessLocalDnsLease", 9005, n, seg, result);
}

int ProcessFirewall(int n, char **seg, const char *, size_t, char **result, int action)
{
    if (n < 1)
        return -1;
    GET_ONLY(action);
    // Passes -1 for unknown, so a wrong rule parameter returns -1, although a wrong name directly
    // below the firewall object goes through nav_incorrect.
    return list_route(NET_FIREWALL, "Rule", "RuleNumberOfEntries", GetNetworkFirewalItemCnt, GetFirewallRuleParam,
                      "ProcessFirewall", "ProcessFirewallRule", -1, n, seg, result);
}

// Parameters sit either directly below the object or inside one of two named groups. Both shapes
// end in the same lookup, with sub telling net_param_index_in which group to search, or null for
// the object itself.
int ProcessIGMPConfig(int n, char **seg, const char *, size_t, char **result, int action)
{
    if (n < 1)
        return -1;
    GET_ONLY(action);
    const char *sub = nullptr, *log_name = "ProcessIGMPConfig";
    const char *name = seg[0];
    // Inside a group the parameter is the second segment. For HTTPProxy.<param>, sub becomes
    // HTTPProxy and name becomes seg[1]; the group name alone is too short and returns -1.
    if (strcmp(seg[0], "RenewSubscription") == 0 || strcmp(seg[0], "HTTPProxy") == 0) {
        if (n < 2)
            return -1;
        sub = seg[0];
        log_name = sub[0] == 'R' ? "ProcessIGMPConfigRenew" : "ProcessIGMPConfigHttp";
        name = seg[1];
    }
    int i = net_param_index_in(NET_IGMP, sub, name);
    if (i < 0) {
        // An unknown name returns -1 here, not the nav_incorrect answer that most other objects
        // give.
        ERROR("[%s] Incorrect param %s\n", log_name, name);
        return -1;
    }
    return answer(result, GetIgmpParam(i));
}

/* A flat object of one kind. */
static int flat(int kind, char *(*get)(int), const char *log_name, int n, char **seg, char **result, int action)
{
    if (n < 1)
        return -1;
    // The macro returns from this helper, and the handlers below pass its result on, so a write
    // still ends in 9008.
    GET_ONLY(action);
    int i = net_param_index(kind, seg[0]);
    if (i < 0)
        return nav_incorrect(log_name, seg[0]);
    return answer(result, get(i));
}

int ProcessDdns(int n, char **seg, const char *, size_t, char **result, int action)
{
    return flat(NET_DDNS, GetDdnsParam, "ProcessDdns", n, seg, result, action);
}

int ProcessQos(int n, char **seg, const char *, size_t, char **result, int action)
{
    return flat(NET_QOS, GetQosParam, "ProcessQos", n, seg, result, action);
}

int ProcessWiFiClient(int n, char **seg, const char *, size_t, char **result, int action)
{
    return flat(NET_WIFI_CLIENT, GetWiFiClientParam, "ProcessWiFiClient", n, seg, result, action);
}

int ProcessUserInterface(int n, char **seg, const char *, size_t, char **result, int action)
{
    // The position selects the account for GetWebUserParam: 0 is SuperadminPasswrd, 3 is
    // ViewerPasswd. ProcessLANConfigSecurity relies on entry 0 as well, so keep it first.
    static const char *const names[] = {"SuperadminPasswrd", "AdminPasswd", "UserPasswd", "ViewerPasswd"};
    if (n < 1)
        return -1;
    GET_ONLY(action);
    if (strcmp(seg[0], "X_WebUserInfo") != 0)
        return nav_incorrect("ProcessUserInterface", seg[0]);
    if (n < 2)
        return -1;
    int i = nav_name_index(names, COUNT_OF(names), seg[1]);
    if (i < 0)
        return nav_incorrect("ProcessWebUserInfo", seg[1]);
    return answer(result, GetWebUserParam(i));
}

int ProcessLANConfigSecurity(int n, char **seg, const char *, size_t, char **result, int action)
{
    if (n < 1)
        return -1;
    GET_ONLY(action);
    if (strcmp(seg[0], "ConfigPassword") != 0)
        return nav_incorrect("ProcessLANConfigSecurity", seg[0]);
    return answer(result, GetWebUserParam(0)); /* the superadmin entry: empty like every password */
}

/* An instance segment of the GRE and cellular tables: counts from 1. */
static int instance_or_fail(int n, char **seg, const char *log_name)
{
    // The length test must stay on the left: it keeps seg[1] from being read when the path ends at
    // the table name.
    if (n < 2 || nav_instance(seg[1]) < 1)
        return incorrect_path(log_name);
    return 0;
}

// Serves the tunnel count, the settings of a tunnel and its Stats group. The last two differ only
// in how the name becomes an index; both then go through GreGetTunnelConfig.
int ProcessGreDevices(int n, char **seg, const char *, size_t, char **result, int action)
{
    static const char *const tunnel[] = {"Enable", "Status", "RemoteEndpoints", "X_LocalStartPoint",
                                         "X_KeepaliveAddress", "KeepAlivePolicy", "X_Name", "X_UseVlan",
                                         "X_VlanId", "X_ExternalIPAddress", "X_SubnetMask", "X_DefaultGateway",
                                         "X_DNSServers", "X_MaxMTUSize", "X_TTL", "X_AddressingType", "X_GREType"};
    if (n < 1)
        return -1;
    GET_ONLY(action);
    if (strcmp(seg[0], "TunnelNumberOfEntries") == 0)
        return answer(result, GetTunnelItemCnt());
    if (strcmp(seg[0], "Tunnel") != 0)
        return nav_incorrect("ProcessGreDevices", seg[0]);
    // Runs before the n < 3 test so that a missing or non-positive instance is logged as an
    // incorrect path; a missing parameter name returns -1 without a log line.
    if (instance_or_fail(n, seg, "ProcessGreDevices") != 0)
        return -1;
    if (n < 3)
        return -1;
    int i;
    if (strcmp(seg[2], "Stats") == 0) {
        if (n < 4)
            return -1;
        // Checking the prefix first guarantees at least three characters, so seg[3] + 3 stays
        // inside the string. GreErrorsReceived leaves ErrorsReceived, which is index 0; a plain
        // ErrorsReceived is refused.
        if (strncmp(seg[3], "Gre", 3) != 0 || nav_wan_stats_index(seg[3] + 3) < 0)
            return nav_incorrect("ProcessTunnelStatistics", seg[3]);
        i = nav_wan_stats_index(seg[3] + 3);
    } else if ((i = nav_name_index(tunnel, COUNT_OF(tunnel), seg[2])) < 0) {
        return nav_incorrect("ProcessTunnelConfig", seg[2]);
    }
    // This getter fills *result itself and returns its own code, so it is not wrapped in answer.
    return GreGetTunnelConfig(i, (int)nav_instance(seg[1]), result);
}

// Splits into Common, AccessPoint and Interface, the last with USIM and Stats groups. The name
// lists are used only to accept or refuse a parameter; their positions are not passed to
// CellularGetParam.
int ProcessCellularDevices(int n, char **seg, const char *, size_t, char **result, int action)
{
    static const char *const iface[] = {
        "Enable", "Status", "Name", "LastChange", "Upstream", "IMEI", "SupportedAccessTechnologies",
        "PreferredAccessTechnology", "NetworkRequested", "NetworkInUse", "RSSI", "X_Protocol", "X_PPPoEConnectType",
        "X_PPPoEIdle", "X_PhoneNumber", "X_AdditionalParams", "X_MTU", "X_MRU", "X_MobileProvider", "X_USBPort",
        "X_PrimaryDNS", "X_SecondaryDNS"};
    static const char *const usim[] = {"IMSI", "PINCheck"};
    static const char *const apn[] = {"APN", "Username", "Password"};
    if (n < 1)
        return -1;
    GET_ONLY(action);
    const char *name = seg[0];
    if (strcmp(name, "InterfaceNumberOfEntries") == 0)
        return answer(result, GetCellularItemCnt());
    if (strcmp(name, "Common") == 0) {
        if (n < 2)
            return -1;
        if (strcmp(seg[1], "Mode") != 0)
            return nav_incorrect("ProcessCellularDevicesCommonSection", seg[1]);
        // Common has no instance in its path, so 0 is passed, a value the two tables refuse
        // because their instances start at 1.
        return CellularGetParam(0, 0, result);
    }
    if (strcmp(name, "AccessPoint") == 0) {
        // instance_or_fail must run first: it proves that seg[1] exists and is at least 1, and n <
        // 3 then covers seg[2].
        if (instance_or_fail(n, seg, "ProcessCellularDevicesAccessPointSection") != 0 || n < 3)
            return -1;
        if (nav_name_index(apn, COUNT_OF(apn), seg[2]) < 0)
            return nav_incorrect("ProcessCellularDevicesAccessPointSection", seg[2]);
        return CellularGetParam(0, (int)nav_instance(seg[1]), result);
    }
    if (strcmp(name, "Interface") != 0)
        return nav_incorrect("ProcessCellularDevices", name);
    if (instance_or_fail(n, seg, "ProcessCellularDevicesInterfaceSection") != 0 || n < 3)
        return -1;
    const char *sub = seg[2];
    // These two groups sit one level deeper, so their parameter is seg[3]; for a plain interface
    // parameter it is sub itself.
    if (strcmp(sub, "USIM") == 0 || strcmp(sub, "Stats") == 0) {
        if (n < 4)
            return -1;
        // Only USIM and Stats get here, so the first letter decides. A counter needs the Modem
        // prefix, tested first so that skipping five characters stays inside the string:
        // ModemErrorsReceived is looked up as ErrorsReceived.
        bool known = sub[0] == 'U' ? nav_name_index(usim, COUNT_OF(usim), seg[3]) >= 0
                                   : strncmp(seg[3], "Modem", 5) == 0 && nav_wan_stats_index(seg[3] + 5) >= 0;
        if (!known)
            return nav_incorrect(sub[0] == 'U' ? "ProcessCellularDevicesUsimSection" : "ProcessCellularDevicesStatsSection",
                                 seg[3]);
    } else if (nav_name_index(iface, COUNT_OF(iface), sub) < 0) {
        return nav_incorrect("ProcessCellularDevicesInterfaceSection", sub);
    }
    return CellularGetParam(0, (int)nav_instance(seg[1]), result);
}
