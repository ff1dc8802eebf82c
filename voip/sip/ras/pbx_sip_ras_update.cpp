/* A server's feature-event report applied to an account: modes, forward numbers and the
 * no-reply time go to the configuration daemon (eSet, then eSave), and a service the server
 * now runs gets its code dialled. Stack thread, sip_mutex held. */
#include <stdio.h>
#include <string.h>

#include "phone/config_object.h"
#include "sip/pbx_sip.h"
#include "sip/ras/pbx_sip_ras.h"

#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

#define CONFIG_MODULE 1

static const char *const service_names[] = {"CFU", "CFB", "CFNR", "DND", "CLIR"};

static const char *mode_name(int mode)
{
    switch (mode) {
    case VAS_DISABLED: return "Disabled";
    case VAS_LOCAL: return "Local";
    case VAS_REMOTE: return "Remote";
    default: return "Unknown";
    }
}

int ras_number_is_safe(const char *number)
{
    for (const unsigned char *p = (const unsigned char *)number; *p; p++)
        if (*p <= 0x20 || *p == 0x7f || strchr("<>\";,", *p))
            return 0;
    return 1;
}

static void log_mode(int service, int mode, int server_mode)
{
    LOG_I("%s(): service: %s, user defined mode: %s, server returned mode: %s", "update_ras_parameters",
          service_names[service], mode_name(mode), mode_name(server_mode));
}

/* A forward the report has on with no usable number (number: the one accepted from it), and
 * none stored: no forward at all. */
static int forward_without_number(int a, int s, const char *number)
{
    if (s > VAS_CFNR || number[0])
        return 0;
    char stored[128];
    getVASNumber(a, s, stored, sizeof stored);
    return stored[0] == '\0';
}

/* The mode the report asks for; changed set when the report differs from the account. */
static void update_mode(int a, int s, const struct ras_notify_data *d, const char *number, config_object *req,
                        int ras_sync, int *changed)
{
    int mode = getVASMode(a, s);
    int active = (d->active & RAS_BIT(s)) != 0;
    if (active && number && forward_without_number(a, s, number)) {
        LOG_W("%s(): account %d: %s on without a number, taken as off", "update_ras_parameters", a + 1,
              service_names[s]);
        active = 0;
    }
    if (active) {
        char on[128], off[128];
        getVASRemoteOnCode(a, s, on, sizeof on);
        getVASRemoteOffCode(a, s, off, sizeof off);
        int server_mode = on[0] && off[0] ? VAS_REMOTE : VAS_LOCAL;
        if (server_mode == mode)
            return;
        log_mode(s, mode, server_mode);
        if (server_mode == VAS_LOCAL) {
            setVASModeFromServer(a, s, req, VAS_LOCAL);
        } else if (ras_sync) {
            setVASModeFromServer(a, s, req, VAS_REMOTE);
            setVASRemoteAction(a, s, 1);
        }
        *changed = 1;
    } else if (mode != VAS_DISABLED) {
        log_mode(s, mode, VAS_DISABLED);
        setVASModeFromServer(a, s, req, VAS_DISABLED);
        if (ras_sync)
            setVASRemoteAction(a, s, 2);
        *changed = 1;
    }
}

/* The reported forward number when it can be written, else "" (the stored one stays). */
static const char *accepted_number(int a, int s, const struct ras_notify_data *d)
{
    const char *number = d->number[s];
    if (number[0] && !ras_number_is_safe(number)) {
        LOG_W("%s(): account %d: %s forward number from the server refused: not a plain number",
              "update_ras_configuration_parameters_from_sip_notify_data", a, service_names[s]);
        return "";
    }
    return number;
}

static void update_cfnr_timeout(int a, const struct ras_notify_data *d, config_object *req, int *changed)
{
    if (d->cfnr_timeout == 0)
        return;
    pthread_mutex_lock(&config_mutex);
    int differs = d->cfnr_timeout != accounts[a].vas[VAS_CFNR].timeout;
    if (differs)
        accounts[a].vas[VAS_CFNR].timeout = d->cfnr_timeout;
    pthread_mutex_unlock(&config_mutex);
    if (!differs)
        return;
    char node[128], value[16];
    snprintf(node, sizeof node, "config.VoIP.Accounts.Account%d.SupplementaryServices.CFNR", a + 1);
    snprintf(value, sizeof value, "%d", (int)d->cfnr_timeout);
    req->add(req, node, "Timeout", value);
    *changed = 1;
}

void update_ras_configuration_parameters_from_sip_notify_data(const struct ras_notify_data *d)
{
    if (!d || d->account >= SIP_ACCOUNTS)
        return;
    int a = d->account;
    config_object *req = create_config_object(0);
    if (!req) {
        LOG_E("%s(): invalid incoming data pointers", "update_ras_configuration_parameters_from_sip_notify_data");
        return;
    }
    req->begin(req, CONFIG_MODULE, eSet);
    clearVASRemoteActions(a);
    int changed = 0;
    int ras_sync = accounts[a].ras_sync;
    for (int s = VAS_CFU; s <= VAS_CLIR; s++) {
        if (!(d->present & RAS_BIT(s)))
            continue;
        const char *number = s <= VAS_CFNR ? accepted_number(a, s, d) : NULL;
        update_mode(a, s, d, number, req, ras_sync, &changed);
        if (s <= VAS_CFNR) {
            updateVASNumber(a, s, number, req, &changed);
            if (s == VAS_CFNR)
                update_cfnr_timeout(a, d, req, &changed);
        } else {
            LOG_W("%s", "update_ras_additional_parameters");
        }
        // The stored number changes only when the daemon's notice comes back: dial the new one.
        if (changed)
            send_vas_remote_code_with(a, s, number);
    }
    clearVASRemoteActions(a);
    if (changed) {
        req->send(req);
        req->release(req);
        req->begin(req, CONFIG_MODULE, eSave);
        req->send(req);
        req->release(req);
    } else {
        LOG_I("%s(): configuration not updated: nothing to update",
              "update_ras_configuration_parameters_from_sip_notify_data");
    }
    free_config_object(req);
}
