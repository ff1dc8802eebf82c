/* Start-up registration of the data model and session handlers. The data model, its device
 * actions and the virtual device are not built yet: the engine runs without them. */
#include "session_hooks.h"

#include "config_store.h"
#include "cwmp.h"
#include "settings.h"
#include "trace.h"

void session_hooks_register(CwmpContext *ctx)
{
    (void)ctx;
}

void session_hooks_config_changed(CwmpContext *ctx)
{
    (void)ctx;
    config_object *n = cfg_notify;
    if (!config_holds(n, TR069_NODE_PERIODIC))
        return;
    const char *en = tr069_key_value(n, KEY_PERIODIC_ENABLE);
    const char *iv = tr069_key_value(n, KEY_PERIODIC_INTERVAL);
    if (en)
        INFO("New Periodic inform %s\n", acs_settings.PeriodicInformEnable ? "enabled" : "disabled");
    if (iv)
        INFO("New Periodic inform interval '%d' sec\n", acs_settings.PeriodicInformInterval);
}
