/* Change notices of one account's Common and SIP sections, classified by what they restart. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "database/database.h"
#include "init_config/init_config.h"
#include "core/mapped_ports.h"

// Applies a change notice for account n to the live profile and account records, mirrors part of
// it into the database and decides what must restart. Settings missing from a notice generally
// keep their stored values. processNotifySip walks the SIP subtree in a fixed order, hands proxy
// entries to processNotifyProxy and keeps two tallies: full for a changed transport or local port,
// line for the other settings it counts. One flag is raised from them at the end. n counts from 0,
// while the node names count from 1.
#define LOG_SRC "init_config"
#include "core/voip_log.h"

#define ACC_NODE "config.VoIP.Accounts.Account%d"

// Presence counts as a change here, not difference: a notice that repeats the current Enable still
// writes the database and flags the line.
void processNotifyAccountCommon(config_object *obj, int n)
{
    char node[128];
    snprintf(node, sizeof node, ACC_NODE ".Common", n + 1);
    struct sip_profile *p = &profiles[n];
    struct account_config *a = &accounts[n];
    int changed = 0;
    int enable;
    if (cfg_read_bool(obj, node, "Enable", &enable)) {
        p->Enable = a->enabled = enable;
        sql_update_account_status(n, enable ? "on" : "off");
        changed = 1;
    }
    const char *number = cfg_value(obj, node, "Number");
    if (number) {
        LOG_I(" %s: Set number\n", LOG_SRC);
        snprintf(a->Number, sizeof a->Number, "%s", number);
        sql_update_account_number(n, a->Number);
        LOG_I(" %s: New number: %s\n", LOG_SRC, a->Number);
        changed = 1;
    }
    const char *name = cfg_value(obj, node, "Name");
    // A number without a name also enters here. The database then gets the number in place of the
    // name, while a->Name keeps its old text.
    if (name || number) {
        LOG_I(" %s: Set name\n", LOG_SRC);
        if (name)
            snprintf(a->Name, sizeof a->Name, "%s", name);
        sql_update_account_name(n, name ? a->Name : a->Number);
        LOG_I(" %s: New name: %s\n", LOG_SRC, a->Name);
        changed = 1;
    }
    LOG_I(" %s: Process account %d status", LOG_SRC, n + 1);
    // read_public_address runs for every notice, so presence is tested apart from it; a notice
    // without the address does not flag the line on this account.
    int public_present = cfg_value(obj, node, "PublicIPAddress") != NULL;
    read_public_address(obj, n);
    if (public_present || changed)
        or_reinit_flag(REINIT_LINES, 1 << n);
}

void processNotifyProxy(config_object *obj, int n, int entry, const char *node)
{
    struct sip_profile *p = &profiles[n];
    struct proxy_entry *e = &p->servers[entry];
    const char *proxy = cfg_value(obj, node, "ProxyServer");
    if (proxy) {
        snprintf(e->ProxyServer, sizeof e->ProxyServer, "%s", proxy);
        if (entry == 0)
            sql_update_account_proxy(n, e->ProxyServer);
        sip_server_port_check(e->ProxyServer);
        // Naming a server resets the outbound mode and this entry's dhcp_server. processNotifySip
        // reads OutboundMode after the proxies, so a mode in the same notice wins over this reset.
        p->OutboundMode = 0;
        p->dhcp_server_count = 0;
        e->dhcp_server[0] = '\0';
    }
    const char *registrar = cfg_value(obj, node, "RegistrationServer");
    if (registrar) {
        snprintf(e->RegistrationServer, sizeof e->RegistrationServer, "%s", registrar);
        sql_update_account_registrar(n, e->RegistrationServer);
        sip_server_port_check(e->RegistrationServer);
        p->OutboundMode = 0;
        p->dhcp_server_count = 0;
        e->dhcp_server[0] = '\0';
    }
    // The bit follows the stored registrar, not the notice, so an entry where only the proxy
    // changed keeps its bit. Entry 2 uses 1u << 2 = 4; an empty registrar clears it.
    if (e->RegistrationServer[0])
        p->registration_mask |= 1u << entry;
    else
        p->registration_mask &= ~(1u << entry);
}

/* Counts the present parameters of a list of integer or boolean fields. */
struct notify_field {
    const char *param;
    int *field;
    // Nonzero reads through cfg_read_bool, zero through cfg_read_int.
    int is_bool;
};

// Values go straight into the fields. The result is how many parameters were present, whether or
// not they differ from before.
static int read_fields(config_object *obj, const char *node, const struct notify_field *f, size_t count)
{
    int found = 0;
    for (size_t i = 0; i < count; i++)
        found += f[i].is_bool ? cfg_read_bool(obj, node, f[i].param, f[i].field)
                              : cfg_read_int(obj, node, f[i].param, f[i].field);
    return found;
}

void processNotifySip(config_object *obj, int n)
{
    // One buffer is rebuilt for each subtree, so a read has to stay below the snprintf that sets
    // its path.
    char node[160];
    struct sip_profile *p = &profiles[n];
    struct account_config *a = &accounts[n];
    int full = 0, line = 0;

    snprintf(node, sizeof node, ACC_NODE ".SIP.Common", n + 1);
    // Notices may carry a whole node: only a value that differs restarts everything.
    const char *transport = cfg_value(obj, node, "Transport");
    if (transport) {
        int old = p->Transport;
        parse_transport(transport, &p->Transport);
        full |= p->Transport != old;
    }
    const char *uap = cfg_value(obj, node, "UserAgentPort");
    if (uap) {
        long port = strtol(uap, NULL, 10);
        // Anything outside 1 to 65535 becomes 5060: "abc" parses as 0 and "70000" is too large, so
        // both end there.
        int value = (port < 1 || port > 65535) ? 5060 : (int)port;
        if (value != a->user_agent_port) {
            a->user_agent_port = value;
            register_sip_port(n, value);
            full = 1;
        }
    }
    line += cfg_read_text(obj, node, "AuthUsername", a->AuthUsername, sizeof a->AuthUsername);
    if (cfg_read_text(obj, node, "AuthPassword", a->AuthPassword, sizeof a->AuthPassword)) {
        // Decryption overwrites the field, so it runs only right after a fresh read; a kept
        // password would otherwise be processed a second time.
        cfg_decrypt_secret(a->AuthPassword, sizeof a->AuthPassword);
        line++;
    }
    const struct notify_field timers[] = {
        {"TimerT1", &p->TimerT1, 0}, {"TimerT2", &p->TimerT2, 0}, {"TimerB", &p->TimerB, 0}};
    int timers_found = read_fields(obj, node, timers, 3);
    if (timers_found) {
        // All three timers are passed even if the notice carried one; the profile supplies the
        // others.
        sip_apply_timers(n, p->TimerT1, p->TimerT2, p->TimerB);
        line += timers_found;
    }

    for (int i = 0; i < VOIP_PROXIES; i++) {
        snprintf(node, sizeof node, ACC_NODE ".SIP.Proxy.ProxyList.Proxy%d", n + 1, i + 1);
        // Entries the notice does not name are skipped and keep their servers and mask bits.
        if (cfg_value(obj, node, "ProxyServer") || cfg_value(obj, node, "RegistrationServer")) {
            processNotifyProxy(obj, n, i, node);
            line++;
        }
    }
    // Tested after the loop, because the entries may just have changed the mask. It also runs when
    // the notice named no proxy.
    if (p->registration_mask == 0)
        sql_update_account_registration_status(n, "off");

    snprintf(node, sizeof node, ACC_NODE ".SIP.Proxy.Common", n + 1);
    const char *mode = cfg_value(obj, node, "ProxyServerMode");
    if (mode) {
        // Any text other than "parking" or "off" means mode 2. The control method falls back to 0
        // here and is read next, so a method in the same notice must be handled after the mode.
        p->ProxyServerMode = 2;
        p->ProxyServerControlMethod = 0;
        if (strcasecmp(mode, "parking") == 0)
            p->ProxyServerMode = 1;
        else if (strcasecmp(mode, "off") == 0)
            p->ProxyServerMode = 0;
        line++;
    }
    const char *method = cfg_value(obj, node, "ProxyServerControlMethod");
    if (method) {
        p->ProxyServerControlMethod = strcasecmp(method, "options") == 0    ? 1
                                      : strcasecmp(method, "register") == 0 ? 2 : 0;
        line++;
    }
    int period;
    if (cfg_read_int(obj, node, "ProxyServerControlPeriod", &period)) {
        // Stored multiplied by 1000: a period of 60 becomes 60000.
        p->ProxyServerControlPeriod = period * 1000;
        line++;
    }

    snprintf(node, sizeof node, ACC_NODE ".SIP.Proxy.Registration", n + 1);
    const struct notify_field reg[] = {
        {"Interval", &p->Interval, 0}, {"ReRegisterInterval", &p->ReRegisterInterval, 0}};
    line += read_fields(obj, node, reg, 2);

    snprintf(node, sizeof node, ACC_NODE ".SIP.Subscriptions", n + 1);
    const struct notify_field subs[] = {{"EnableMWI", &p->EnableMWI, 1},
                                        {"Interval", &p->subscription_interval, 0},
                                        {"ReSubscribeInterval", &p->ReSubscribeInterval, 0}};
    line += read_fields(obj, node, subs, 3);
    line += cfg_read_text(obj, node, "Server", p->mwi_server, sizeof p->mwi_server);

    snprintf(node, sizeof node, ACC_NODE ".SIP.DomainSettings", n + 1);
    line += cfg_read_text(obj, node, "Domain", p->Domain, sizeof p->Domain);
    const struct notify_field domain[] = {{"UseToReg", &p->UseToReg, 1}, {"UseToSubsc", &p->UseToSubsc, 1}};
    line += read_fields(obj, node, domain, 2);
    cfg_read_int(obj, node, "UseForReg", &p->UseForReg);
    const char *outbound = cfg_value(obj, node, "OutboundMode");
    // Has to follow the proxy loop, which may have zeroed the mode. Unknown text keeps the current
    // value.
    if (outbound) {
        if (strcasecmp(outbound, "Off") == 0)
            p->OutboundMode = 0;
        else if (strcasecmp(outbound, "Outbound") == 0)
            p->OutboundMode = 1;
        else if (strcasecmp(outbound, "OutboundWithBusy") == 0)
            p->OutboundMode = 2;
    }

    snprintf(node, sizeof node, ACC_NODE ".SIP.Additional", n + 1);
    line += read_sip_additional(obj, node, p);
    snprintf(node, sizeof node, ACC_NODE ".SIP.Conference", n + 1);
    read_sip_conference(obj, node, p, 0);

    // A full restart takes the place of the line flag. Otherwise only this account's bit is added,
    // so bits raised for other lines remain.
    if (full)
        set_reinit_flag(REINIT_FULL, -1);
    else if (line)
        or_reinit_flag(REINIT_LINES, 1 << n);
}
