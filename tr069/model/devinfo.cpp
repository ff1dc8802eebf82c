/* DeviceSummary, DeviceInfo (with SupportedDataModel) and Time. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "client/config_store.h"
#include "client/ipc.h"
#include "client/settings.h"
#include "client/trace.h"
#include "model/virtual_cfg.h"

// Answers reads of the device description and the clock from blocks hanging off the shared
// virtual_device. devinfo_load fills the description from the monitoring configuration, and the
// getters then hand out heap copies that the caller frees. Uptime and the current time go stale,
// so each read of them asks for a fresh Monitoring.Information and stores the answer back in the
// block. If that request fails, the value stored last is used.
static const char *const devinfo_names[DEVINFO_COUNT] = {
    "Manufacturer",     "ManufacturerOUI",           "ModelName",        "Description", "ProductClass",
    "SerialNumber",     "HardwareVersion",           "SoftwareVersion",  "AdditionalHardwareVersion",
    "AdditionalSoftwareVersion", "ProvisioningCode", "UpTime",           "SpecVersion", "DeviceLog"};
// The order must match devinfo_names, since a position found by name indexes the same value array:
// "UpTime" is found at 11, which is DI_UPTIME.
enum { DI_MANUFACTURER, DI_OUI, DI_MODEL, DI_DESCRIPTION, DI_PRODUCT_CLASS, DI_SERIAL, DI_HW, DI_SW, DI_ADD_HW,
       DI_ADD_SW, DI_PROVISIONING, DI_UPTIME, DI_SPEC, DI_LOG };

static const char information[] = "Monitoring.Information";

int devinfo_param_index(const char *name)
{
    for (int i = 0; name && i < DEVINFO_COUNT; i++)
        if (strcmp(name, devinfo_names[i]) == 0)
            return i;
    // DEVINFO_COUNT, one past the last position, means "not found" and is also the answer for a
    // NULL name.
    return DEVINFO_COUNT;
}

int devinfo_load(DeviceInfoBlock *b, config_object *config, config_object *monitoring)
{
    if (!b || !config || !monitoring)
        return -1;
    // Fields with no source below, such as Description and ProvisioningCode, read as empty text
    // because of this clearing.
    memset(b->value, 0, sizeof b->value);
    auto set = [&](int i, const char *v) { snprintf(b->value[i], VD_TEXT, "%.1023s", v ? v : ""); };
    set(DI_MANUFACTURER, "Zonmar");
    const char *board = config_get_value(monitoring, information, "BoardType");
    set(DI_MODEL, board);
    set(DI_PRODUCT_CLASS, board);
    set(DI_SERIAL, config_get_value(monitoring, information, "FactorySerialNumber"));
    set(DI_HW, config_get_value(monitoring, information, "HWRevision"));
    set(DI_UPTIME, config_get_value(monitoring, information, "Uptime"));
    /* One OUI rule for the Inform and DeviceInfo: the client's model table. */
    manufacturer_oui(board, config_get_value(monitoring, information, "FactoryWanMac"),
                     config_get_value(monitoring, information, "FactoryBaseMac"), b->value[DI_OUI], VD_TEXT);
    vd_wifi_bands = 0;
    char image[128];
    snprintf(image, sizeof image, "%.127s", config_get_value(monitoring, information, "ActiveImageVersion") ?: "");
    char *save = nullptr;
    // Only the first word of the image version is kept: "1.2.3 build7" gives "1.2.3", and an empty
    // or blank text gives "Unknown". strtok_r writes into its input, so it works on the local
    // copy.
    char *word = strtok_r(image, " \t", &save);
    set(DI_SW, word ? word : "Unknown");
    set(DI_SPEC, "1.0");
    snprintf(b->datamodel_url, sizeof b->datamodel_url, "%s", "http://www.w3.org/2001/XMLSchema");
    return 0;
}

/* A fresh copy of Monitoring.Information through the broker thread; NULL on time-out. */
static config_object *fetch_information(void)
{
    return vd_fetch(information);
}

char *devinfo_get(const char *name, int *fault)
{
    int i = devinfo_param_index(name);
    // *fault is written only for an unknown name, so the caller must set it beforehand. A known
    // name without a loaded block gives "" instead.
    if (i >= DEVINFO_COUNT) {
        *fault = 9005;
        return nullptr;
    }
    DeviceInfoBlock *b = virtual_device ? virtual_device->devinfo : nullptr;
    if (!b)
        return strdup("");
    if (i == DI_UPTIME) {
        if (config_object *obj = fetch_information()) {
            if (const char *v = config_get_value(obj, information, "Uptime"))
                snprintf(b->value[DI_UPTIME], VD_TEXT, "%.1023s", v);
            free_config_object(obj);
        }
    }
    return strdup(b->value[i]);
}

char *devsummary_get(const char *name)
{
    if (!name || strcmp(name, "DeviceSummary") != 0 || !virtual_device)
        return nullptr;
    return strdup(virtual_device->DeviceSummary);
}

char *devinfo_get_datamodel_url(void)
{
    DeviceInfoBlock *b = virtual_device ? virtual_device->devinfo : nullptr;
    return strdup(b ? b->datamodel_url : "");
}

enum { TM_ENABLE, TM_STATUS, TM_NTP1, TM_CURRENT = 7, TM_ZONE = 8 };

char *time_get(int index)
{
    TimeBlock *b = virtual_device ? virtual_device->time : nullptr;
    if (!b || index < 0 || index >= TIME_COUNT)
        return strdup("");
    // Status is worked out from Enable alone: "1" gives "Synchronized", while "0" or an empty text
    // gives "Disabled".
    if (index == TM_STATUS)
        return strdup(atoi(b->value[TM_ENABLE]) ? "Synchronized" : "Disabled");
    if (index != TM_CURRENT)
        return strdup(b->value[index]);
    if (config_object *obj = fetch_information()) {
        if (const char *v = config_get_value(obj, information, "SystemTime"))
            snprintf(b->value[TM_CURRENT], sizeof b->value[TM_CURRENT], "%.255s", v);
        free_config_object(obj);
    }
    int h, m, s, d, mo, y;
    // Takes a character only when text follows the year. sscanf then returns 7 instead of 6 and
    // the value is refused.
    char rest;
    /* Six numbers in the stated form, nothing after them; anything else reads empty. */
    if (sscanf(b->value[TM_CURRENT], "%d:%d:%d %d.%d.%d%c", &h, &m, &s, &d, &mo, &y, &rest) != 6)
        return strdup("");
    char out[128];
    // Turns the order round and pads with zeros: "9:05:07 3.11.2024" with zone "+03:00" becomes
    // "2024-11-03T09:05:07+03:00". At most six characters of the zone are used.
    snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d%.6s", y, mo, d, h, m, s, b->value[TM_ZONE]);
    return strdup(out);
}
