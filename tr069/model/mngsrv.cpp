/* ManagementServer block: the 31 values, fixed ones, secrets read as empty. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "client/settings.h"
#include "client/trace.h"
#include "model/virtual_cfg.h"

// Fills a ManagementServer block from the configuration and answers reads of it by parameter name.
// The table's row order is the shared index: a row number found by mngsrv_param_index selects the
// same slot of value[], so inserting or moving a row also shifts the numeric indexes used further
// down. init_management_server copies fixed texts or looked-up configuration values into the
// block, and mngsrv_get later reads them through the global virtual_device, without going back to
// the configuration.
static const struct {
    const char *parameter;
    const char *key; /* under config.System.TR069; NULL: fixed */
    const char *fixed;
} mngsrv_table[MNGSRV_COUNT] = {
    {"EnableCWMP", "Enable", nullptr},
    {"URL", "URL", nullptr},
    {"Username", "Username", nullptr},
    {"Password", "Password", nullptr},
    {"PeriodicInformEnable", "PeriodicInformEnable", nullptr},
    {"PeriodicInformInterval", "PeriodicInformInterval", nullptr},
    {"PeriodicInformTime", "PeriodicInformTime", nullptr},
    {"ParameterKey", "ParameterKey", nullptr},
    {"ConnectionRequestURL", "ConnectionRequestURL", nullptr},
    {"ConnectionRequestUsername", "ConnectionRequestUsername", nullptr},
    {"ConnectionRequestPassword", "ConnectionRequestPassword", nullptr},
    {"UpgradesManaged", nullptr, "0"},
    {"KickURL", "KickURL", nullptr},
    {"DownloadProgressURL", "DownloadProgressURL", nullptr},
    {"UDPConnectionRequestAddress", "UDPConnectionRequestAddress", nullptr},
    {"UDPConnectionRequestAddressNotificationLimit", "UDPConnectionRequestAddressNotificationLimit", nullptr},
    {"X_NATMode", "NATMode", nullptr},
    {"X_NATAddress", "NATAddress", nullptr},
    {"STUNEnable", "STUNEnable", nullptr},
    {"STUNServerAddress", "STUNServerAddress", nullptr},
    {"STUNServerPort", "STUNServerPort", nullptr},
    {"STUNUsername", "STUNUsername", nullptr},
    {"STUNPassword", "STUNPassword", nullptr},
    {"STUNMaximumKeepAlivePeriod", "STUNMaximumKeepAlivePeriod", nullptr},
    {"STUNMinimumKeepAlivePeriod", "STUNMinimumKeepAlivePeriod", nullptr},
    {"NATDetected", "NATDetected", nullptr},
    {"X_PossibleNATModes", nullptr, "STUN,Manual,Off"},
    {"ManageableDeviceNumberOfEntries", "ManageableDeviceNumberOfEntries", nullptr},
    {"ManageableDeviceNotificationLimit", "ManageableDeviceNotificationLimit", nullptr},
    {"X_Interface", "Interface", nullptr},
    {"X_PossibleInterfaces", nullptr, "Internet,VoIP,InternetSecondAccess"},
};

// Exact, case-sensitive match. MNGSRV_COUNT, one past the last row, means not found and is also
// the answer for a NULL name, so callers must test it before indexing.
int mngsrv_param_index(const char *name)
{
    for (int i = 0; name && i < MNGSRV_COUNT; i++)
        if (strcmp(name, mngsrv_table[i].parameter) == 0)
            return i;
    return MNGSRV_COUNT;
}

// Gives the configuration key, not the parameter name: index 16 yields "NATMode", not "X_NATMode".
// Fixed rows such as 11 have no key and give NULL, as does an index out of range.
const char *mngsrv_param_name(int index)
{
    return index >= 0 && index < 30 ? mngsrv_table[index].key : nullptr;
}

int is_secret_param(const char *name)
{
    // Substring match in any letter case, so "STUNPassword" and "ConnectionRequestPassword" both
    // count as secret.
    return name && (strcasestr(name, "password") || strcasestr(name, "auth_pass"));
}

/* Where each key lives: the TR-069 nodes below config.System.TR069 share one table with the
 * rest of the client (settings.h); ManagementServer-style names map onto it. */
static const char *lookup(config_object *config, const char *key)
{
    static const struct {
        const char *key;
        enum tr069_key place;
    } aliases[] = {
        {"PeriodicInformEnable", KEY_PERIODIC_ENABLE}, {"PeriodicInformInterval", KEY_PERIODIC_INTERVAL},
        {"PeriodicInformTime", KEY_PERIODIC_TIME},     {"ParameterKey", KEY_PARAMETER_KEY},
        {"ConnectionRequestUsername", KEY_CONNREQ_USERNAME},
        {"ConnectionRequestPassword", KEY_CONNREQ_PASSWORD},
        {"ConnectionRequestURL", KEY_CONNREQ_URL_COMMON},
    };
    // Compared with the table's key column; a key without an alias, such as "URL", is read under
    // its own name from the common node.
    for (const auto &a : aliases)
        if (strcmp(key, a.key) == 0)
            return tr069_key_value(config, a.place);
    return config_get_value(config, TR069_NODE_COMMON, key);
}

int init_management_server(ManagementServerParams *b, config_object *config, config_object *monitoring)
{
    if (!b) {
        ERROR("Management Server config was error while inited\n");
        return -1;
    }
    // Checked before the loop, so a failed call leaves the block untouched.
    if (!config || !monitoring)
        return -1;
    for (int i = 0; i < MNGSRV_COUNT; i++) {
        if (mngsrv_table[i].fixed) {
            snprintf(b->value[i], VD_TEXT, "%s", mngsrv_table[i].fixed);
            continue;
        }
        const char *key = mngsrv_table[i].key;
        const char *v = lookup(config, key);
        // An absent value becomes empty text, and one longer than 1023 bytes is cut without an
        // error.
        snprintf(b->value[i], VD_TEXT, "%.1023s", v ? v : "");
        // Keeps passwords out of the log; the block itself still holds the configured text.
        if (!is_secret_param(key))
            INFO("%s: %s=[%s]\n", "init_management_server", key, b->value[i]);
    }
    return 0;
}

// Returns a new string the caller frees. An unknown name gives NULL and fault 9005; otherwise
// *fault is not written, so the caller must set it beforehand.
char *mngsrv_get(const char *name, int *fault)
{
    int i = mngsrv_param_index(name);
    if (i >= MNGSRV_COUNT) {
        *fault = 9005;
        return nullptr;
    }
    // Rows of Password, ConnectionRequestPassword and STUNPassword; these numbers must follow any
    // change in the table's order.
    if (i == 3 || i == 10 || i == 22)
        return strdup("");
    // Before the virtual device or its block exists, a known name reads as empty text rather than
    // a fault.
    ManagementServerParams *b = virtual_device ? virtual_device->mngsrv : nullptr;
    return strdup(b ? b->value[i] : "");
}
