/* Full read of the SIP part of the accounts (processSip) and its shared value parsers. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "database/database.h"
#include "init_config/init_config.h"
#include "core/mapped_ports.h"

// Loads the SIP settings of the accounts from the configuration into the shared profiles and
// accounts arrays and mirrors part of them into the database. processSip walks the accounts with
// sip_mutex held and calls one reader per section in a fixed order, because later readers use what
// earlier ones stored: the proxy list fills the servers and registration_mask, which the proxy
// count, the log lines and the database rows then read. The word parsers return early when a
// parameter is missing and so keep the earlier value, while the proxy and conference fields are
// reset before they are filled.
#define LOG_SRC "init_config"
#include "core/voip_log.h"

// Accounts are numbered from 1 in the configuration and from 0 in the arrays, so callers pass n +
// 1. A section name is appended by literal concatenation: n = 0 with ".Common" gives
// "config.VoIP.Accounts.Account1.Common".
#define ACC_NODE "config.VoIP.Accounts.Account%d"

// Edits the text in place: an out-of-range port is cut off together with its colon, which leaves
// the host without a port. "host:70000" becomes "host", and so does "host:abc", since strtol
// yields 0 there; "host:5061" stays as it is. An empty string has no colon and passes through
// untouched.
void sip_server_port_check(char *text)
{
    char *colon = strrchr(text, ':');
    if (!colon)
        return;
    long port = strtol(colon + 1, NULL, 10);
    if (port < 1 || port > 65535) {
        LOG_W("Wrong sip port value %d - not in [%d:%d], setting to default [%d]\n", (int)port, 1,
              65535, 5060);
        *colon = '\0';
    }
}

// The stored value is the index of the matching word, so the order of names is part of the meaning
// and must not change: "udp" gives 2 and "tls" gives 4. The comparison covers the whole text and
// ignores case only, so "tcp, udp" with a space is not matched and falls back to 0 with a warning.
int parse_transport(const char *text, int *out)
{
    static const char *const names[] = {"udp,tcp", "tcp,udp", "udp", "tcp", "tls"};
    for (int i = 0; i < 5; i++)
        if (strcasecmp(text, names[i]) == 0) {
            *out = i;
            return 1;
        }
    LOG_W("wrong transport value: %s, must be [0-4] - using 0 (UDP,TCP)", text);
    *out = 0;
    return 0;
}

/* Enumerations: a word not listed leaves the field unchanged. */
static void read_proxy_mode(config_object *obj, const char *node, int *out)
{
    // When the parameter is present the result is 1 for "parking", 0 for "off" and 2 for every
    // other word, which is also the default that read_proxy_common sets before the call.
    const char *v = cfg_value(obj, node, "ProxyServerMode");
    if (!v)
        return;
    *out = strcasecmp(v, "parking") == 0 ? 1 : strcasecmp(v, "off") == 0 ? 0 : 2;
}

// A present word other than "options" or "register" gives 0, so an unlisted word resets the field
// here instead of keeping it.
static void read_control_method(config_object *obj, const char *node, int *out)
{
    const char *v = cfg_value(obj, node, "ProxyServerControlMethod");
    if (!v)
        return;
    *out = strcasecmp(v, "options") == 0 ? 1 : strcasecmp(v, "register") == 0 ? 2 : 0;
}

// An unlisted word matches no branch, so the previous mode stays in force.
static void read_outbound_mode(config_object *obj, const char *node, int *out)
{
    const char *v = cfg_value(obj, node, "OutboundMode");
    if (!v)
        return;
    if (strcasecmp(v, "Off") == 0)
        *out = 0;
    else if (strcasecmp(v, "Outbound") == 0)
        *out = 1;
    else if (strcasecmp(v, "OutboundWithBusy") == 0)
        *out = 2;
}

// The word for 3 is spelled "CLRF" and is matched exactly so, apart from case. Other words give 0.
static void read_keepalive_mode(config_object *obj, const char *node, int *out)
{
    const char *v = cfg_value(obj, node, "KeepAliveMode");
    if (!v)
        return;
    *out = strcasecmp(v, "Options") == 0 ? 1 : strcasecmp(v, "Notify") == 0 ? 2
         : strcasecmp(v, "CLRF") == 0 ? 3 : 0;
}

static void read_100rel(config_object *obj, const char *node, int *out)
{
    const char *v = cfg_value(obj, node, "Use100Rel");
    if (!v)
        return;
    if (strcasecmp(v, "supported") == 0)
        *out = 0;
    else if (strcasecmp(v, "required") == 0)
        *out = 1;
    else if (strcasecmp(v, "off") == 0)
        *out = 2;
}

// Just two words are known, and they map to 0 and 2; there is no word for 1, and other texts leave
// the field alone.
static void read_ringback(config_object *obj, const char *node, int *out)
{
    const char *v = cfg_value(obj, node, "SubscribersRingback");
    if (!v)
        return;
    if (strcasecmp(v, "180Ringing") == 0)
        *out = 0;
    else if (strcasecmp(v, "183ProgressWithSDP") == 0)
        *out = 2;
}

// Returns 0 and leaves *port unset when the parameter is missing, so callers must test the result
// before they use the port. A present value always yields a usable number: "5070" gives 5070,
// while "0", "70000" or "abc" give 5060.
static int read_user_agent_port(config_object *obj, const char *node, int *port)
{
    const char *v = cfg_value(obj, node, "UserAgentPort");
    if (!v)
        return 0;
    long p = strtol(v, NULL, 10);
    *port = (p < 1 || p > 65535) ? 5060 : (int)p;
    return 1;
}

/* Splits the conference Server into user, host and port. */
static void split_conference_server(struct sip_profile *p, const char *server)
{
    // All three parts are emptied before parsing, so the early returns below cannot leave a host
    // or port from a previous server.
    p->conf_user[0] = p->conf_host[0] = p->conf_port[0] = '\0';
    const char *at = strchr(server, '@');
    // Without an '@' the whole text counts as the user. With one, "room@host:5070" splits into
    // "room", "host" and "5070"; the port stays text and is not range checked here.
    if (!at) {
        snprintf(p->conf_user, sizeof p->conf_user, "%s", server);
        return;
    }
    // The precision limits the copy to the characters before the '@', and snprintf cuts a part
    // that is too long for its field and still terminates it.
    snprintf(p->conf_user, sizeof p->conf_user, "%.*s", (int)(at - server), server);
    const char *rest = at + 1;
    const char *colon = strchr(rest, ':');
    if (!colon) {
        snprintf(p->conf_host, sizeof p->conf_host, "%s", rest);
        return;
    }
    snprintf(p->conf_host, sizeof p->conf_host, "%.*s", (int)(colon - rest), rest);
    snprintf(p->conf_port, sizeof p->conf_port, "%s", colon + 1);
}

/* The SIP.Additional parameters, shared by the full read and the notices. Returns the number
 * of line-class parameters found. */
int read_sip_additional(config_object *obj, const char *node, struct sip_profile *p)
{
    // Adds up the results of the reads whose change matters to the line: InsertIPInCallID,
    // RegisterMAC, KeepAliveMode and KeepAliveInterval. A new parameter of that class has to be
    // added to the sum, or callers of this function will not learn of it.
    int line = 0;
    cfg_read_int(obj, node, "DialTimeout", &p->DialTimeout);
    line += cfg_read_bool(obj, node, "InsertIPInCallID", &p->InsertIPInCallID);
    cfg_read_int(obj, node, "RefuseReason", &p->RefuseReason);
    read_100rel(obj, node, &p->Use100Rel);
    cfg_read_bool(obj, node, "UseReplaces", &p->UseReplaces);
    cfg_read_bool(obj, node, "183Progress", &p->Progress183);
    cfg_read_int(obj, node, "ReduceInactiveMedia", &p->ReduceInactiveMedia);
    cfg_read_int(obj, node, "UserPhone", &p->UserPhone);
    cfg_read_int(obj, node, "UriEscapeHash", &p->UriEscapeHash);
    read_ringback(obj, node, &p->SubscribersRingback);
    cfg_read_bool(obj, node, "TimerEnable", &p->TimerEnable);
    cfg_read_int(obj, node, "TimerMinSE", &p->TimerMinSE);
    cfg_read_int(obj, node, "TimerSessionExpires", &p->TimerSessionExpires);
    cfg_read_bool(obj, node, "CheckOnlyUserInRURI", &p->CheckOnlyUserInRURI);
    cfg_read_bool(obj, node, "UseAlertInfoHeader", &p->UseAlertInfoHeader);
    line += cfg_read_bool(obj, node, "RegisterMAC", &p->RegisterMAC);
    // read_keepalive_mode returns nothing, so presence is tested here to count the parameter. An
    // unlisted word counts as well, because it sets the mode to 0.
    if (cfg_value(obj, node, "KeepAliveMode")) {
        read_keepalive_mode(obj, node, &p->KeepAliveMode);
        line++;
    }
    line += cfg_read_int(obj, node, "KeepAliveInterval", &p->KeepAliveInterval);
    return line;
}

// With full set, a missing Mode switches remote_conference off and a missing Server empties the
// conference address. With full at 0 only the parameters that are present change anything, so a
// partial update cannot wipe the other setting. The word "remote" is compared with case. The
// result tells whether either parameter was found.
int read_sip_conference(config_object *obj, const char *node, struct sip_profile *p, int full)
{
    const char *mode = cfg_value(obj, node, "Mode");
    const char *server = cfg_value(obj, node, "Server");
    if (full || mode)
        p->remote_conference = mode && strcmp(mode, "remote") == 0;
    if (full || server)
        split_conference_server(p, server ? server : "");
    return mode || server;
}

static void read_account_common(config_object *obj, int n)
{
    char node[128];
    struct sip_profile *p = &profiles[n];
    struct account_config *a = &accounts[n];
    snprintf(node, sizeof node, ACC_NODE ".Common", n + 1);
    // The server choice, count and mask are restarted here because read_proxy_list only sets bits
    // in the mask. If it ran without this reset, bits of servers since removed would remain.
    p->current_server = 0;
    p->proxy_count = 0;
    p->registration_mask = 0;
    // a->enabled follows the profile only when Enable was read; otherwise the account's earlier
    // state is what goes to the database.
    if (cfg_read_bool(obj, node, "Enable", &p->Enable))
        a->enabled = p->Enable;
    sql_update_account_status(n, a->enabled ? "on" : "off");
    cfg_read_text(obj, node, "Number", a->Number, sizeof a->Number);
    sql_update_account_number(n, a->Number);
    LOG_I(" %s: New number: %s\n", LOG_SRC, a->Number);
    cfg_read_text(obj, node, "Name", a->Name, sizeof a->Name);
    // The database row falls back to the number when the account has no name, while a->Name itself
    // stays empty.
    sql_update_account_name(n, a->Name[0] ? a->Name : a->Number);
    LOG_I(" %s: New name: %s\n", LOG_SRC, a->Name);
}

// Fills all VOIP_PROXIES entries of the profile, the configured ones and the empty ones, and
// records in registration_mask which entries have a registration server. It must run after
// read_account_common has zeroed the mask.
static void read_proxy_list(config_object *obj, int n)
{
    char node[160];
    struct sip_profile *p = &profiles[n];
    for (int i = 0; i < VOIP_PROXIES; i++) {
        struct proxy_entry *e = &p->servers[i];
        snprintf(node, sizeof node, ACC_NODE ".SIP.Proxy.ProxyList.Proxy%d", n + 1, i + 1);
        // Emptied before the read, so a proxy that is gone from the configuration does not survive
        // from an earlier pass. count_proxies and the mask both depend on an empty text meaning
        // "no server".
        e->ProxyServer[0] = '\0';
        cfg_read_text(obj, node, "ProxyServer", e->ProxyServer, sizeof e->ProxyServer);
        sip_server_port_check(e->ProxyServer);
        e->RegistrationServer[0] = '\0';
        cfg_read_text(obj, node, "RegistrationServer", e->RegistrationServer, sizeof e->RegistrationServer);
        // Bit i stands for entry i: registration servers in Proxy1 and Proxy3 give 1 | 4 = 5.
        if (e->RegistrationServer[0])
            p->registration_mask |= 1u << i;
        sip_server_port_check(e->RegistrationServer);
    }
    if (p->registration_mask == 0)
        sql_update_account_registration_status(n, "off");
}

// Counts the leading filled entries and stops at the first empty one. With Proxy1 and Proxy3 set
// and Proxy2 empty the result is 1, so the third entry is not counted.
int count_proxies(const struct sip_profile *p)
{
    int n = 0;
    while (n < VOIP_PROXIES && p->servers[n].ProxyServer[0])
        n++;
    return n;
}

static void read_proxy_common(config_object *obj, int n)
{
    char node[128];
    struct sip_profile *p = &profiles[n];
    snprintf(node, sizeof node, ACC_NODE ".SIP.Proxy.Common", n + 1);
    // Depends on read_proxy_list having filled the servers for this account already.
    p->proxy_count = count_proxies(p);
    p->proxy_mode = 0;
    // ProxyServerMode keeps the configured choice, while proxy_mode is the one in effect: it stays
    // 0 unless at least one proxy was counted, whatever the configuration asks for.
    p->ProxyServerMode = 2;
    read_proxy_mode(obj, node, &p->ProxyServerMode);
    if (p->proxy_count > 0)
        p->proxy_mode = p->ProxyServerMode;
    p->ProxyServerControlMethod = 0;
    read_control_method(obj, node, &p->ProxyServerControlMethod);
    // Has no initial value and may be used only after a successful read; the period is stored
    // multiplied by 1000, so 60 becomes 60000.
    int period;
    if (cfg_read_int(obj, node, "ProxyServerControlPeriod", &period))
        p->ProxyServerControlPeriod = period * 1000;
}

static void read_domain(config_object *obj, int n)
{
    char node[128];
    struct sip_profile *p = &profiles[n];
    snprintf(node, sizeof node, ACC_NODE ".SIP.DomainSettings", n + 1);
    cfg_read_text(obj, node, "Domain", p->Domain, sizeof p->Domain);
    cfg_read_bool(obj, node, "UseToReg", &p->UseToReg);
    cfg_read_int(obj, node, "UseForReg", &p->UseForReg);
    cfg_read_bool(obj, node, "UseToSubsc", &p->UseToSubsc);
    // This loop only writes the log. It skips empty entries but goes on past them, so a proxy
    // behind a gap is still listed although count_proxies leaves it out.
    for (int i = 0; i < VOIP_PROXIES; i++) {
        const char *proxy = p->servers[i].ProxyServer;
        if (!proxy[0])
            continue;
        if (i == 0)
            LOG_I("Profile_%d default proxy - %s\n", n, proxy);
        else
            LOG_I("Profile_%d reserved proxy_%d - %s\n", n, i, proxy);
    }
    read_outbound_mode(obj, node, &p->OutboundMode);
}

// Three cases: a missing parameter changes nothing, an empty one switches the public address off
// but keeps the old text, and a filled one stores the address and switches it on. Readers must
// therefore check public_address_in_use before they use PublicIPAddress.
void read_public_address(config_object *obj, int n)
{
    char node[128];
    struct sip_profile *p = &profiles[n];
    snprintf(node, sizeof node, ACC_NODE ".Common", n + 1);
    const char *v = cfg_value(obj, node, "PublicIPAddress");
    if (!v)
        return;
    p->public_address_in_use = v[0] != '\0';
    if (v[0])
        snprintf(p->PublicIPAddress, sizeof p->PublicIPAddress, "%s", v);
}

static void read_sip_common(config_object *obj, int n)
{
    char node[128];
    struct sip_profile *p = &profiles[n];
    struct account_config *a = &accounts[n];
    snprintf(node, sizeof node, ACC_NODE ".SIP.Common", n + 1);
    const char *t = cfg_value(obj, node, "Transport");
    if (t)
        parse_transport(t, &p->Transport);
    cfg_read_text(obj, node, "AuthUsername", a->AuthUsername, sizeof a->AuthUsername);
    // Decryption works in place and runs only when a password was just read, since repeating it on
    // the stored text would process an already decrypted value.
    if (cfg_read_text(obj, node, "AuthPassword", a->AuthPassword, sizeof a->AuthPassword))
        cfg_decrypt_secret(a->AuthPassword, sizeof a->AuthPassword);
    int port;
    // The port is stored and registered only when it is configured, because port is unset
    // otherwise. Both places get the same number, with 5060 already put in for a bad one.
    if (read_user_agent_port(obj, node, &port)) {
        a->user_agent_port = port;
        register_sip_port(n, port);
    }
    cfg_read_int(obj, node, "TimerT1", &p->TimerT1);
    cfg_read_int(obj, node, "TimerT2", &p->TimerT2);
    cfg_read_int(obj, node, "TimerB", &p->TimerB);
    // Zero counts as "not set" for the three timers, so a configured 0 also ends up as the
    // default. Each timer is tested by itself, after all three reads.
    if (p->TimerT1 == 0)
        p->TimerT1 = 500;
    if (p->TimerT2 == 0)
        p->TimerT2 = 4000;
    if (p->TimerB == 0)
        p->TimerB = 32000;
}

// Reports the first proxy entry only. The last argument is true when the profile is enabled and at
// least one entry has a registration server, so both the common part and the proxy list must have
// been read before.
void updateAccountStatusRows(int n)
{
    const struct sip_profile *p = &profiles[n];
    sql_update_account_settings(n, p->servers[0].ProxyServer, p->servers[0].RegistrationServer,
                                p->Enable && p->registration_mask != 0);
}

void processSip(config_object *obj)
{
    char node[160];
    pthread_mutex_lock(&sip_mutex);
    for (int n = 0; n < VOIP_ACCOUNTS; n++) {
        struct sip_profile *p = &profiles[n];
        snprintf(node, sizeof node, ACC_NODE, n + 1);
        // An account without a node is skipped and keeps the values it had, and the loop goes on,
        // so the lock is still released at the end.
        if (!cfg_has_node(obj, node)) {
            LOG_I("%s(): Node(%s) was expected, but it isn't in the configuration\n", "processSip", node);
            continue;
        }
        read_account_common(obj, n);
        read_proxy_list(obj, n);
        // The node text is rebuilt before each group of reads. "Interval" exists under both
        // Registration and Subscriptions, so a read with the wrong node would silently take the
        // other section's value.
        snprintf(node, sizeof node, ACC_NODE ".SIP.Proxy.Registration", n + 1);
        cfg_read_int(obj, node, "Interval", &p->Interval);
        cfg_read_int(obj, node, "ReRegisterInterval", &p->ReRegisterInterval);
        snprintf(node, sizeof node, ACC_NODE ".SIP.Subscriptions", n + 1);
        cfg_read_bool(obj, node, "EnableMWI", &p->EnableMWI);
        cfg_read_text(obj, node, "Server", p->mwi_server, sizeof p->mwi_server);
        cfg_read_int(obj, node, "Interval", &p->subscription_interval);
        cfg_read_int(obj, node, "ReSubscribeInterval", &p->ReSubscribeInterval);
        read_proxy_common(obj, n);
        read_domain(obj, n);
        read_public_address(obj, n);
        read_sip_common(obj, n);
        snprintf(node, sizeof node, ACC_NODE ".SIP.Additional", n + 1);
        read_sip_additional(obj, node, p);
        snprintf(node, sizeof node, ACC_NODE ".SIP.Conference", n + 1);
        // The full flag makes absent conference parameters clear the old ones, as this pass
        // describes the whole account.
        read_sip_conference(obj, node, p, 1);
        snprintf(node, sizeof node, ACC_NODE ".RTP.Common", n + 1);
        cfg_read_bool(obj, node, "RTPStatistics", &p->rtp_statistics);
        LOG_I(" %s: Process account %d status\n", "processSip", n + 1);
        updateAccountStatusRows(n);
    }
    pthread_mutex_unlock(&sip_mutex);
}
