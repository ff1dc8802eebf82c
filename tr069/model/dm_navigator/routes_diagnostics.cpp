/* Routes of IPPingDiagnostics, TraceRouteDiagnostics and WiFi.NeighboringWiFiDiagnostic. */
#include <stdlib.h>
#include <string.h>

#include "model/diagnostics.h"
#include "navigator.h"
#include "routes.h"
#include "client/trace.h"

// Answers reads of the ping, trace route and neighbouring WiFi diagnostics. Ping and trace route
// pass the parameter name itself to a model getter and treat a null answer as an unknown name. The
// WiFi route turns names into selector numbers first, so unknown names are refused before its
// getter runs. These handlers only fetch values; no diagnostic is started from here.
static int incorrect(const char *log_name, const char *segment)
{
    ERROR("[%s] Incorrect param %s\n", log_name, segment);
    return 9005;
}

/* A getter's text, or the unknown-name answer when it gives none. */
static int answer(char *v, const char *log_name, const char *segment, char **result)
{
    // *result is left untouched on this path, so the caller must look at the return code before
    // using it.
    if (!v)
        return incorrect(log_name, segment);
    *result = v;
    return 0;
}

int ProcessIPPingDiagnostics(int count, char **seg, const char *, size_t, char **result, int action)
{
    if (count < 1)
        return -1;
    if (action != NAV_GET)
        return 9008;
    return answer(ipping_get_param(seg[0]), "ProcessIPPingDiagnostics", seg[0], result);
}

int ProcessTraceRouteDiagnostics(int count, char **seg, const char *, size_t, char **result, int action)
{
    if (count < 1)
        return -1;
    if (action != NAV_GET)
        return 9008;
    // RouteHops.{i}.<param>: the hop getter takes the name first and the instance second. Any
    // other first segment is taken as a parameter of the diagnostic itself.
    if (strcmp(seg[0], "RouteHops") == 0) {
        if (count < 3)
            return -1;
        return answer(iptraceroute_get_hop_param(seg[2], (int)nav_instance(seg[1])),
                      "ProcessTraceRouteDiagnosticsHops", seg[2], result);
    }
    return answer(iptraceroute_get_param(seg[0]), "ProcessTraceRouteDiagnostics", seg[0], result);
}

// The WiFi route uses this for short paths and so returns 9005 where the other two handlers return
// -1.
static int too_short(const char *log_name)
{
    ERROR("[%s] Incorrect count of params\n", log_name);
    return 9005;
}

// Path checks come before the action check here: a write to an unknown object gets 9005, and only
// a write below NeighboringWiFiDiagnostic gets 9008.
int ProcessWifi(int count, char **seg, const char *, size_t, char **result, int action)
{
    if (count < 1)
        return too_short("ProcessWifi");
    if (strcmp(seg[0], "NeighboringWiFiDiagnostic") != 0)
        return incorrect("ProcessWifi", seg[0]);
    if (count < 2)
        return too_short("processNeighboringWifiDiagnostic");
    if (action != NAV_GET) {
        ERROR("[%s] Trying to set a readonly parameter\n", "processNeighboringWifiDiagnostic");
        return 9008;
    }
    const char *name = seg[1];
    // The first letter picks the selector: 1 for DiagnosticsState, 2 for ResultNumberOfEntries.
    // Neither belongs to a result entry, so the instance is 0.
    if (strcmp(name, "DiagnosticsState") == 0 || strcmp(name, "ResultNumberOfEntries") == 0) {
        *result = wifi_diag_get_param(name[0] == 'D' ? 1 : 2, 0);
        return 0;
    }
    if (strcmp(name, "Result") != 0)
        return incorrect("processNeighboringWifiDiagnostic", name);
    // Four segments are needed: the object, Result, the instance in seg[2] and the parameter in
    // seg[3].
    if (count < 4)
        return too_short("processNeighboringWifiDiagnosticResult");
    int selector = wifi_diag_result_selector(seg[3]);
    if (selector < 0)
        return incorrect("processNeighboringWifiDiagnosticResult", seg[3]);
    *result = wifi_diag_get_param(selector, (int)nav_instance(seg[2]));
    return 0;
}
