/* Path cutting and the root handler. */
#include "navigator.h"

#include <stdlib.h>
#include <string.h>

#include "routes.h"
#include "model/lanDevice.h"
#include "model/pattern.h"
#include "model/wanDevice.h"
#include "client/trace.h"
#include "model/virtual_cfg.h"

// Turns a dotted parameter path into a call of the handler for the object it names. The path is
// cut in place, so the segments are pointers into the caller's buffer and live as long as it does.
// ProcessIGD takes the segments after the root, picks a handler by the first and passes on the
// rest, or answers a few root parameters itself. The small helpers read instance numbers, find
// names and report unknown ones. Result codes and new texts go back to the caller unchanged.
int split_path(char *path, char *segments[NAV_SEGMENTS_MAX])
{
    int n = 0;
    if (!path || !*path)
        return 0;
    segments[n++] = path;
    for (char *p = path; *p && n <= NAV_SEGMENTS_MAX; p++) {
        if (*p != '.')
            continue;
        *p = 0;
        if (n == NAV_SEGMENTS_MAX)
            break;
        // A dot at the very end opens no segment, so "A.B." gives two. "A..B" gives "A", "" and
        // "B", because the second dot ends a segment that has just begun.
        if (p[1])
            segments[n++] = p + 1;
    }
    return n;
}

int nav_instance(const char *segment)
{
    int n;
    // n is read only after a successful parse, as it has no value otherwise.
    return segment && pattern_instance_number(segment, strlen(segment), &n) ? n : 0;
}

int nav_incorrect(const char *log_name, const char *segment)
{
    ERROR("[%s] Incorrect param %s\n", log_name, segment ? segment : "");
    return 9005;
}

int nav_name_index(const char *const *names, int n, const char *name)
{
    // Empty rows are skipped but still counted, so a table can hold unnamed positions without
    // shifting the indexes of the others.
    for (int i = 0; name && i < n; i++)
        if (names[i] && names[i][0] && strcmp(names[i], name) == 0)
            return i;
    return -1;
}

/* Objects whose models are not built yet answer as unknown names. */
static int not_built(int, char **, const char *, size_t, char **, int)
{
    return 9005;
}

// Names are compared whole, so the order of rows does not matter and "LANDevice" does not catch
// "LANDeviceNumberOfEntries", which is handled after the loop.
static const struct {
    const char *name;
    const char *log_name;
    nav_handler handler;
} root_table[] = {
    {"DeviceInfo", "ProcessDeviceInfo", ProcessDeviceInfo},
    {"DeviceConfig", "ProcessDeviceConfig", ProcessDeviceConfig},
    {"ManagementServer", "ProcessManagementServer", ProcessManagementServer},
    {"Time", "ProcessTime", ProcessTime},
    {"Services", "ProcessServices", ProcessServices},
    {"LANDevice", "ProcessLanDevice", ProcessLanDevice},
    {"LANInterfaces", "ProcessLANInterfaces", ProcessLANInterfaces},
    {"LANConfigSecurity", "ProcessLANConfigSecurity", ProcessLANConfigSecurity},
    {"WANDevice", "ProcessWanDevice", ProcessWanDevice},
    {"Layer2Bridging", "ProcessLayer2Bridging", ProcessLayer2Bridging},
    {"Layer3Forwarding", "ProcessLayer3Forwarding", ProcessLayer3Forwarding},
    {"QueueManagement", "ProcessQueueManagement", ProcessQueueManagement},
    {"X_LocalDNSServer", "ProcessLocalDns", ProcessLocalDns},
    {"X_IGMPConfig", "ProcessIGMPConfig", ProcessIGMPConfig},
    {"X_Firewall", "ProcessFirewall", ProcessFirewall},
    {"X_DDNS", "ProcessDdns", ProcessDdns},
    {"X_QOS", "ProcessQos", ProcessQos},
    {"X_WiFiClient", "ProcessWiFiClient", ProcessWiFiClient},
    {"UserInterface", "ProcessUserInterface", ProcessUserInterface},
    {"GRE", "ProcessGreDevices", ProcessGreDevices},
    {"Cellular", "ProcessCellularDevices", ProcessCellularDevices},
    {"IPPingDiagnostics", "ProcessIPPingDiagnostics", ProcessIPPingDiagnostics},
    {"TraceRouteDiagnostics", "ProcessTraceRouteDiagnostics", ProcessTraceRouteDiagnostics},
    {"WiFi", "ProcessWifi", ProcessWifi},
};

int ProcessIGD(int count, char **segments, const char *value, size_t len, char **result, int action)
{
    // No segment is left when the path was the root alone, which is an object and not a parameter.
    if (count < 1)
        return -1;
    const char *name = segments[0];
    for (const auto &row : root_table) {
        if (strcmp(name, row.name) != 0)
            continue;
        // The handler sees only what follows its own name: for LANDevice.1.X it gets a count of 2
        // with "1" and "X". The count is 0 when the path stops at the object, so a handler must
        // test it before reading segments[0].
        int r = row.handler(count - 1, segments + 1, value, len, result, action);
        if (r == 9005 && row.handler == not_built)
            ERROR("[%s] Incorrect param %s\n", row.log_name, count > 1 ? segments[1] : "");
        return r;
    }
    // The parameters directly under the root can only be read, so any other action gets 9008.
    // devsummary_get may give NULL while the result is still 0, and get_value in dm.cpp turns that
    // into an empty text.
    if (strcmp(name, "DeviceSummary") == 0) {
        if (action != NAV_GET)
            return 9008;
        *result = devsummary_get(name);
        return 0;
    }
    // This and the WAN count below are also where ask_count in dm.cpp arrives when it sizes the
    // two device tables.
    if (strcmp(name, "LANDeviceNumberOfEntries") == 0) {
        if (action != NAV_GET)
            return 9008;
        *result = GetLanDeviceCnt();
        return 0;
    }
    if (strcmp(name, "WANDeviceNumberOfEntries") == 0) {
        if (action != NAV_GET)
            return 9008;
        *result = GetWanDeviceCnt();
        return 0;
    }
    ERROR("[%s] Incorrect param %s\n", "ProcessIGD", name);
    return 9005;
}
