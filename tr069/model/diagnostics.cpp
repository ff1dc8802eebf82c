/* The diagnostics objects and the idle Wi-Fi diagnostic worker. */
#include "model/diagnostics.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "client/trace.h"

// Holds the ping, trace-route and neighbouring Wi-Fi diagnostics as process-wide state and answers
// reads of them with new strings. The ping and trace-route tables are filled with initial texts by
// their init functions, read by name, and dropped by their free functions, all without a lock
// because one thread uses them. The Wi-Fi part has its own worker thread, so its state sits behind
// a mutex. wifi_diag_init must come before useful Wi-Fi reads, and wifi_diag_free must come after
// the last one.
#define IPPING_COUNT 12
#define TRACEROUTE_COUNT 10

// Names and initial texts are paired by position, and so are the trace-route arrays below.
// "NumberOfRepetitions" is at 3 and starts as "5". A row added to one array needs its partner at
// the same place and a new count.
static const char *const ipping_names[IPPING_COUNT] = {
    "DiagnosticsState", "Interface", "Host", "NumberOfRepetitions", "Timeout", "DataBlockSize", "DSCP",
    "SuccessCount", "FailureCount", "AverageResponseTime", "MinimumResponseTime", "MaximumResponseTime"};
static const char *const ipping_initial[IPPING_COUNT] = {"None", "", "", "5", "100", "64", "0", "", "", "", "", ""};
static const char *const traceroute_names[TRACEROUTE_COUNT] = {
    "DiagnosticsState", "Interface", "Host", "NumberOfTries", "Timeout", "DataBlockSize", "DSCP", "MaxHopCount",
    "ResponseTime", "RouteHopsNumberOfEntries"};
static const char *const traceroute_initial[TRACEROUTE_COUNT] = {"None", "", "", "3", "5000", "38", "0", "30", "0", "0"};
// Must stay the position of "Interface" in traceroute_names, because iptraceroute_get_param
// translates that row alone.
enum { TR_INTERFACE = 1 };

// A hop is found by its instance number, not by its place in the vector.
struct RouteHop {
    int instance;
    std::string host, address, error, times;
};

/* Session thread only (created and freed with the engine context). */
static char (*ipping)[128];
static char (*traceroute)[256];
static std::vector<RouteHop> *route_hops;

// The position returned is also the row in the matching value table. A NULL name skips the loop
// and gives -1.
static int index_of(const char *const *names, int count, const char *name)
{
    for (int i = 0; name && i < count; i++)
        if (strcmp(names[i], name) == 0)
            return i;
    return -1;
}

void ipping_init(CwmpContext *)
{
    // A second init keeps the table and its present contents rather than resetting them.
    if (ipping) {
        INFO("IPPING Diagnostics already Init\n");
        return;
    }
    ipping = (char(*)[128])calloc(IPPING_COUNT, sizeof *ipping);
    if (!ipping) {
        ERROR("IPPING Diagnostics Init: Error calloc\n");
        return;
    }
    for (int i = 0; i < IPPING_COUNT; i++)
        snprintf(ipping[i], sizeof ipping[i], "%s", ipping_initial[i]);
    INFO("IPPING Diagnostics Init\n");
}

void ipping_free(CwmpContext *)
{
    if (!ipping) {
        INFO("IPPing Diagnostic: ipping is already finalizing\n");
        return;
    }
    free(ipping);
    // Clearing the pointer makes later reads answer NULL instead of touching freed memory, and
    // lets ipping_init build a new table.
    ipping = nullptr;
    INFO("IPPing Diagnostic: ipping delete\n");
}

char *ipping_get_param(const char *name)
{
    if (!ipping) {
        ERROR("IPPING: ipping param was not inited\n");
        return nullptr;
    }
    int i = index_of(ipping_names, IPPING_COUNT, name);
    return i < 0 ? nullptr : strdup(ipping[i]);
}

void iptraceroute_init(CwmpContext *)
{
    if (traceroute) {
        INFO("iptraceroute Diagnostics already Init\n");
        return;
    }
    traceroute = (char(*)[256])calloc(TRACEROUTE_COUNT, sizeof *traceroute);
    route_hops = new (std::nothrow) std::vector<RouteHop>();
    // Both allocations succeed or neither is kept, so a non-NULL traceroute means route_hops
    // exists too. free and delete accept NULL, so one path covers either failure.
    if (!traceroute || !route_hops) {
        free(traceroute);
        traceroute = nullptr;
        delete route_hops;
        route_hops = nullptr;
        ERROR("iptraceroute Diagnostics Init: Error calloc\n");
        return;
    }
    for (int i = 0; i < TRACEROUTE_COUNT; i++)
        snprintf(traceroute[i], sizeof traceroute[i], "%s", traceroute_initial[i]);
    INFO("iptraceroute Diagnostics Init\n");
}

void iptraceroute_free(CwmpContext *)
{
    if (!traceroute) {
        INFO("iptraceroute Diagnostic: iptraceroute is already finalizing\n");
        return;
    }
    free(traceroute);
    traceroute = nullptr;
    delete route_hops;
    route_hops = nullptr;
    INFO("iptraceroute Diagnostic: iptraceroute delete\n");
}

/* The object path an interface name stands for; "" for any other name. */
static const char *interface_path(const char *iface)
{
    static const char *const paths[][2] = {
        {"grewan0", "InternetGatewayDevice.GRE.Tunnel.1"},
        {"grewan1", "InternetGatewayDevice.GRE.Tunnel.2"},
        {"ppp1", "InternetGatewayDevice.WANDevice.1.WANConnectionDevice.1.WANIPConnection.1"},
        {"ppp2", "InternetGatewayDevice.WANDevice.1.WANConnectionDevice.2.WANIPConnection.1"},
        {"br0", "InternetGatewayDevice.LANDevice.1"}};
    // The whole name must match: "ppp1" gives the WANConnectionDevice.1 path, while "ppp10" or the
    // initial empty Interface gives "".
    for (const auto &p : paths)
        if (strcmp(iface, p[0]) == 0)
            return p[1];
    return "";
}

char *iptraceroute_get_param(const char *name)
{
    if (!traceroute) {
        ERROR("iptraceroute: iptraceroute param was not inited\n");
        return nullptr;
    }
    int i = index_of(traceroute_names, TRACEROUTE_COUNT, name);
    if (i < 0)
        return nullptr;
    return strdup(i == TR_INTERFACE ? interface_path(traceroute[i]) : traceroute[i]);
}

char *iptraceroute_get_hop_param(const char *name, int hop)
{
    static const char *const names[] = {"HopHost", "HopHostAddress", "HopErrorCode", "HopRTTimes"};
    int f = index_of(names, 4, name);
    // The name is checked before the hop, so an unknown name gives NULL even when the hop does not
    // exist either.
    if (f < 0)
        return nullptr;
    for (size_t i = 0; route_hops && i < route_hops->size(); i++) {
        const RouteHop &h = (*route_hops)[i];
        // The choice by f follows the order of names above: 0 host, 1 address, 2 error, 3 times.
        // Change both together.
        if (h.instance == hop)
            return strdup((f == 0 ? h.host : f == 1 ? h.address : f == 2 ? h.error : h.times).c_str());
    }
    return strdup("");
}

/* The neighbouring Wi-Fi diagnostic: state, results and the worker, guarded by wifi.mutex;
 * readers only try the mutex. */
enum { WIFI_NONE, WIFI_REQUESTED, WIFI_COMPLETED, WIFI_ERROR };
// The order fixes both the index into WifiResult.field and the selector, which is that index plus
// 4: "Radio" is 4 and "DTIMPeriod" is 20.
static const char *const wifi_result_names[] = {
    "Radio", "SSID", "BSSID", "Mode", "Channel", "SignalStrength", "SecurityModeEnabled", "EncryptionMode",
    "OperatingFrequencyBand", "SupportedStandards", "OperatingStandards", "OperatingChannelBandwidth",
    "BeaconPeriod", "Noise", "BasicDataTransferRates", "SupportedDataTransferRates", "DTIMPeriod"};
#define WIFI_FIELDS 17

struct WifiResult {
    std::string field[WIFI_FIELDS];
};

struct WifiDiag {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t wake = PTHREAD_COND_INITIALIZER;
    pthread_t worker;
    int state = WIFI_NONE;
    // The worker tests these flags under the mutex before it sleeps, so a flag set before its
    // first wait is not lost.
    bool requested = false, stop = false;
    std::vector<WifiResult> results;
};

static WifiDiag *wifi; /* set at start-up, freed at the stop (main thread) */

/* Waits for a scan request; none comes in this build, so it only waits for the stop. */
static void *wifi_worker(void *arg)
{
    WifiDiag *w = (WifiDiag *)arg;
    pthread_mutex_lock(&w->mutex);
    while (!w->stop) {
        if (w->requested) {
            /* No scan program is started: a request would end in an error. */
            w->requested = false;
            w->state = WIFI_ERROR;
        }
        // The wait gives up the mutex while asleep, which is what lets readers and wifi_diag_free
        // take it. Waking without cause is harmless, as the loop tests the flags again.
        pthread_cond_wait(&w->wake, &w->mutex);
    }
    pthread_mutex_unlock(&w->mutex);
    return nullptr;
}

int wifi_diag_init(CwmpContext *)
{
    if (wifi)
        return 0;
    WifiDiag *w = new (std::nothrow) WifiDiag();
    if (!w) {
        ERROR("Couldn't allocate memory for NeighboringWifiDiagnostic!\n");
        return -1;
    }
    // The global is still unset here, so on failure nobody else holds the block and it can be
    // deleted at once.
    if (pthread_create(&w->worker, nullptr, wifi_worker, w) != 0) {
        delete w;
        ERROR("Couldn't create thread for NeighboringWifiDiagnostic!\n");
        return -1;
    }
    pthread_setname_np(w->worker, "WifiDiag");
    // Published only once the thread exists, so a non-NULL wifi has a worker that wifi_diag_free
    // can join.
    wifi = w;
    INFO("NeighboringWifiDiagnostic was inited successfuly\n");
    return 0;
}

void wifi_diag_free(void)
{
    WifiDiag *w = wifi;
    if (!w)
        return;
    pthread_mutex_lock(&w->mutex);
    w->stop = true;
    pthread_cond_signal(&w->wake);
    // Must come before the join: the worker needs the mutex to return from its wait, so joining
    // with it held would hang. The delete must follow the join, since the worker uses the block
    // until it ends.
    pthread_mutex_unlock(&w->mutex);
    pthread_join(w->worker, nullptr);
    wifi = nullptr;
    delete w;
}

int wifi_diag_result_selector(const char *name)
{
    int i = index_of(wifi_result_names, WIFI_FIELDS, name);
    return i < 0 ? -1 : i + 4;
}

char *wifi_diag_get_param(int selector, int n)
{
    static const char *const states[] = {"None", "Requested", "Completed", "Error"};
    WifiDiag *w = wifi;
    // Without a worker the state reads "Error" and the result count "0". Any other selector falls
    // through to NULL.
    if (selector == 1 && !w)
        return strdup("Error");
    if (selector == 2 && !w)
        return strdup("0");
    if (!w || selector < 1 || selector > 20 || selector == 3)
        return nullptr;
    // A held mutex is reported as a diagnostic in progress: the state reads "Requested", the count
    // "0" and result fields NULL. This keeps the session from blocking on the worker.
    if (pthread_mutex_trylock(&w->mutex) != 0)
        return selector == 1 ? strdup("Requested") : selector == 2 ? strdup("0") : nullptr;
    // Stays NULL when n lies outside 1 to the number of results.
    char *out = nullptr;
    if (selector == 1) {
        out = strdup(states[w->state]);
    } else if (selector == 2) {
        char text[16];
        snprintf(text, sizeof text, "%zu", w->results.size());
        out = strdup(text);
    } else if (n >= 1 && (size_t)n <= w->results.size()) {
        // Entries count from 1 and fields from selector 4, so selector 5 with n 1 reads field[1],
        // the SSID, of results[0].
        out = strdup(w->results[n - 1].field[selector - 4].c_str());
    }
    pthread_mutex_unlock(&w->mutex);
    return out;
}

int diagnostics_requested(void)
{
    return 0;
}
