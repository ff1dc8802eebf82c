/* Start-up registration of the data model, the device actions and the session handlers, and
 * the main loop's application of a configuration notice. */
#include "client/session_hooks.h"

#include <stdio.h>
#include <stdlib.h>

#include "client/config_store.h"
#include "cwmp/cwmp.h"
#include "model/datamodel.h"
#include "model/dm.h"
#include "client/settings.h"
#include "client/trace.h"
#include "model/virtual_cfg.h"

static DataModel *data_model;

static void before_get_values(CwmpContext *)
{
    virtual_cfg_UpdateLineStats();
    virtual_cfg_UpdateNetworkStats();
    virtual_cfg_ReadMonitoring();
}

static void after_get_values(CwmpContext *)
{
    virtual_cfg_FreeMonitoring();
}

/* The Inform's parameters read what a GetParameterValues reads, but for the line statistics:
 * asking the SIP program for them costs 2 s, and no parameter every Inform carries is one. */
static void before_inform_values(CwmpContext *)
{
    virtual_cfg_UpdateNetworkStats();
    virtual_cfg_ReadMonitoring();
}

void session_hooks_engine_values(void)
{
    /* The connection-request URL in use: the manual-NAT one, else the local one. */
    if (acs_settings.NATMode == 1) {
        char url[TEXT_URL + 8];
        snprintf(url, sizeof url, "http://%s", acs_settings.NATAddress);
        virtual_cfg_SetManagementServerParam("ConnectionRequestURL", url);
    } else {
        virtual_cfg_SetManagementServerParam("ConnectionRequestURL", acs_settings.ConnectionRequestURL);
    }
    if (acs_settings.NATMode != 2)
        virtual_cfg_SetManagementServerParam("NATDetected", "0");
    virtual_cfg_SetManagementServerParam("URL", acs_settings.URL);
}

void session_hooks_build_device(void)
{
    virtual_cfg_finalize();
    virtual_cfg_create();
    virtual_cfg_init(cfg_common, cfg_monitoring);
    /* What the engine derived itself is not in the configuration: a rebuild keeps it. */
    if (acs_settings.ConnectionRequestURL[0])
        session_hooks_engine_values();
}

void session_hooks_rebuild_device(CwmpContext *ctx)
{
    /* The tree's keys go through the notice road: a key is announced only when its value
     * differs from the device's, so a change is announced once, whichever comes first. */
    virtual_cfg_update(ctx, cfg_common, cfg_monitoring);
    session_hooks_build_device();
}

void session_hooks_register(CwmpContext *ctx)
{
    cwmp_set_handler(ctx, MSG_REBOOT, rebootHandler);
    cwmp_set_handler(ctx, MSG_FACTORY_RESET, factoryResetHandler);
    if (!data_model)
        data_model = datamodel_new();
    cwmp_set_data_model(ctx, data_model);
    cwmp_add_before_session_handler(ctx, before_session_handler, nullptr);
    cwmp_add_after_session_handler(ctx, after_session_handler, nullptr);
    cwmp_before_get_values = before_get_values;
    cwmp_after_get_values = after_get_values;
    cwmp_before_inform_values = before_inform_values;
    cwmp_after_inform_values = after_get_values;
}

void session_hooks_config_changed(CwmpContext *ctx)
{
    config_object *n = cfg_notify;
    virtual_cfg_update(ctx, n, cfg_monitoring);
    if (config_holds(n, TR069_NODE_COMMON) || config_holds(n, TR069_NODE_CONNREQ) || config_holds(n, TR069_NODE_PERIODIC)) {
        static const struct {
            const char *name;
            enum tr069_key key;
        } engine_values[] = {
            {"URL", KEY_URL},
            {"ConnectionRequestURL", KEY_CONNREQ_URL_COMMON},
            {"UDPConnectionRequestAddress", KEY_UDP_CONNREQ_ADDRESS},
            {"NATDetected", KEY_NAT_DETECTED},
            {"PeriodicInformEnable", KEY_PERIODIC_ENABLE},
            {"PeriodicInformInterval", KEY_PERIODIC_INTERVAL},
            {"ConnectionRequestUsername", KEY_CONNREQ_USERNAME},
            {"ConnectionRequestPassword", KEY_CONNREQ_PASSWORD},
        };
        for (const auto &v : engine_values)
            if (const char *value = tr069_key_value(n, v.key))
                virtual_cfg_SetManagementServerParam(v.name, value);
    }
    if (config_holds(n, TR069_NODE_PERIODIC)) {
        if (tr069_key_value(n, KEY_PERIODIC_ENABLE))
            INFO("New Periodic inform %s\n", acs_settings.PeriodicInformEnable ? "enabled" : "disabled");
        if (tr069_key_value(n, KEY_PERIODIC_INTERVAL))
            INFO("New Periodic inform interval '%d' sec\n", acs_settings.PeriodicInformInterval);
    }
}
