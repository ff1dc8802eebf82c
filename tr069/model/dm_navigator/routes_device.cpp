/* Routes of DeviceInfo, DeviceConfig, ManagementServer and Time. */
#include <stdlib.h>
#include <string.h>

#include "navigator.h"
#include "routes.h"
#include "client/trace.h"
#include "model/virtual_cfg.h"

// Answers reads of the device, configuration, management server and time objects, which are flat
// apart from one data model table. DeviceInfo and ManagementServer leave name lookup to their
// model getter and take a null value as an unknown name. Time matches names against a list here
// and passes the position on, and DeviceConfig has fixed empty answers. Each checks length, then
// the action, then the name.
static int incorrect(const char *log_name, const char *segment)
{
    return nav_incorrect(log_name, segment);
}

int ProcessDeviceInfo(int count, char **seg, const char *, size_t, char **result, int action)
{
    if (count < 1)
        return -1;
    GET_ONLY(action);
    if (strcmp(seg[0], "SupportedDataModelNumberOfEntries") == 0) {
        *result = strdup("1");
        return 0;
    }
    // Must be handled before devinfo_get, since the value lies two segments further down:
    // SupportedDataModel.1.URL. The instance is tested before the name, so any name under another
    // instance reads empty and is not refused.
    if (strcmp(seg[0], "SupportedDataModel") == 0) {
        if (count < 3)
            return -1;
        /* One entry: any other instance reads empty. */
        if (nav_instance(seg[1]) != 1) {
            *result = strdup("");
            return 0;
        }
        if (strcmp(seg[2], "URL") != 0)
            return incorrect("ProcessDeviceInfo", seg[2]);
        *result = devinfo_get_datamodel_url();
        return 0;
    }
    int fault = 0;
    char *v = devinfo_get(seg[0], &fault);
    // Null alone decides that the name is unknown; the number left in fault is not consulted.
    if (!v)
        return incorrect("ProcessDeviceInfo", seg[0]);
    *result = v;
    return 0;
}

int ProcessDeviceConfig(int count, char **seg, const char *, size_t, char **result, int action)
{
    if (count < 1)
        return -1;
    GET_ONLY(action);
    // Both names are known but their content is not returned: a read succeeds with empty text.
    if (strcmp(seg[0], "PersistentData") == 0 || strcmp(seg[0], "ConfigFile") == 0) {
        *result = strdup("");
        return 0;
    }
    return incorrect("ProcessDeviceConfig", seg[0]);
}

int ProcessManagementServer(int count, char **seg, const char *, size_t, char **result, int action)
{
    if (count < 1)
        return -1;
    GET_ONLY(action);
    int fault = 0;
    char *v = mngsrv_get(seg[0], &fault);
    if (!v)
        return incorrect("ProcessManagementServer", seg[0]);
    *result = v;
    return 0;
}

int ProcessTime(int count, char **seg, const char *, size_t, char **result, int action)
{
    // The position is the index for time_get, so Enable is 0 and DaylightSavingsEnd 12. The list
    // must fill all TIME_COUNT slots, because an empty one would hand strcmp a null pointer.
    static const char *const names[TIME_COUNT] = {
        "Enable",     "Status",           "NTPServer1",    "NTPServer2",          "NTPServer3",
        "NTPServer4", "NTPServer5",       "CurrentLocalTime", "LocalTimeZone",    "LocalTimeZoneName",
        "DaylightSavingsUsed", "DaylightSavingsStart", "DaylightSavingsEnd"};
    if (count < 1)
        return -1;
    GET_ONLY(action);
    for (int i = 0; i < TIME_COUNT; i++) {
        if (strcmp(seg[0], names[i]) == 0) {
            *result = time_get(i);
            return 0;
        }
    }
    return incorrect("ProcessTime", seg[0]);
}
