/* Object handlers of the navigator (one per object below the root). */
#ifndef TR069_DM_ROUTES_H
#define TR069_DM_ROUTES_H

#include <stddef.h>

/* Reads only: every other action is refused as not writable. */
#define GET_ONLY(action)         \
    do {                         \
        if ((action) != NAV_GET) \
            return 9008;         \
    } while (0)

int ProcessDeviceInfo(int count, char **segments, const char *value, size_t len, char **result, int action);
int ProcessDeviceConfig(int count, char **segments, const char *value, size_t len, char **result, int action);
int ProcessManagementServer(int count, char **segments, const char *value, size_t len, char **result, int action);
int ProcessTime(int count, char **segments, const char *value, size_t len, char **result, int action);
int ProcessLanDevice(int count, char **segments, const char *value, size_t len, char **result, int action);
int ProcessWanDevice(int count, char **segments, const char *value, size_t len, char **result, int action);
int ProcessLANInterfaces(int count, char **segments, const char *value, size_t len, char **result, int action);

#endif
