/* Object handlers of the navigator (one per object below the root). */
#ifndef TR069_DM_ROUTES_H
#define TR069_DM_ROUTES_H

#include <stddef.h>

/* Gives the navigator's object handlers one common signature, and gives their sources the small
   helpers they share. A handler gets the path segments below its own object, compares them by
   exact name, and ends in a model getter whose text it stores in *result. It returns 0 for
   success, -1 mostly for a path that stops too early, 9005 (the CWMP code for an invalid parameter
   name) or 9008 (not writable). COUNT_OF needs a real array: on a pointer parameter it would
   compile and give a wrong count. */
#define COUNT_OF(a) ((int)(sizeof(a) / sizeof((a)[0])))

/* A GET answer: the new text v into *result, success. */
static inline int answer(char **result, char *v)
{
    *result = v;
    /* v is stored unchecked, so a caller whose getter signals an unknown name with null must test
       for that first. Constant answers are passed through strdup, so *result gets heap text and
       not a literal. */
    return 0;
}

/* Reads only: every other action is refused as not writable. */
#define GET_ONLY(action)         \
    do {                         \
        if ((action) != NAV_GET) \
            return 9008;         \
    } while (0)

/* The handlers read count before they touch segments, since segments[count] and beyond are not
   theirs to read. They leave value and len unused because they only serve reads. GET_ONLY hides a
   return statement, so it fits only in functions that return int. */
int ProcessDeviceInfo(int count, char **segments, const char *value, size_t len, char **result, int action);
int ProcessDeviceConfig(int count, char **segments, const char *value, size_t len, char **result, int action);
int ProcessManagementServer(int count, char **segments, const char *value, size_t len, char **result, int action);
int ProcessTime(int count, char **segments, const char *value, size_t len, char **result, int action);
int ProcessLanDevice(int count, char **segments, const char *value, size_t len, char **result, int action);
int ProcessWanDevice(int count, char **segments, const char *value, size_t len, char **result, int action);
int ProcessLANInterfaces(int count, char **segments, const char *value, size_t len, char **result, int action);
int ProcessLayer3Forwarding(int count, char **segments, const char *value, size_t len, char **result, int action);
int ProcessLocalDns(int count, char **segments, const char *value, size_t len, char **result, int action);
int ProcessIGMPConfig(int count, char **segments, const char *value, size_t len, char **result, int action);
int ProcessFirewall(int count, char **segments, const char *value, size_t len, char **result, int action);
int ProcessDdns(int count, char **segments, const char *value, size_t len, char **result, int action);
int ProcessQos(int count, char **segments, const char *value, size_t len, char **result, int action);
int ProcessWiFiClient(int count, char **segments, const char *value, size_t len, char **result, int action);
int ProcessUserInterface(int count, char **segments, const char *value, size_t len, char **result, int action);
int ProcessLANConfigSecurity(int count, char **segments, const char *value, size_t len, char **result, int action);
int ProcessGreDevices(int count, char **segments, const char *value, size_t len, char **result, int action);
int ProcessCellularDevices(int count, char **segments, const char *value, size_t len, char **result, int action);

/* Index of a Stats counter name after its prefix (ErrorsReceived 0 .. UnknownProtoPacketsReceived
 * 14), or -1. */
int nav_wan_stats_index(const char *suffix);
int ProcessServices(int count, char **segments, const char *value, size_t len, char **result, int action);
int ProcessLayer2Bridging(int count, char **segments, const char *value, size_t len, char **result, int action);
int ProcessQueueManagement(int count, char **segments, const char *value, size_t len, char **result, int action);
int ProcessIPPingDiagnostics(int count, char **segments, const char *value, size_t len, char **result, int action);
int ProcessTraceRouteDiagnostics(int count, char **segments, const char *value, size_t len, char **result, int action);
int ProcessWifi(int count, char **segments, const char *value, size_t len, char **result, int action);

#endif
