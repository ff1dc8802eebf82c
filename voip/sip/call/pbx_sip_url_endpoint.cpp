/* The local endpoint a request URL addresses, and the URL log lines. */
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "sip/pbx_sip.h"
#include "sip/stack/pbx_sip_params.h"
#include "stunnerc/stunnerc.h"

// Finds which local account a request URL is meant for. self_url_endpoint first tries the accounts
// whose profile compares the user part alone, and only if none fits looks for one whose user and
// port match, which host_matches must then confirm. The comparisons draw on the account's
// registration record, its configuration and its STUN mapping. The logging helpers print a URL
// only when it has a user part.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

const url_t sip_no_url[1] = {};

void log_url(const char *prefix, url_t const *url)
{
    if (!url || !url->url_user || !url->url_user[0])
        return;
    const char *p = prefix ? prefix : "";
    if (url->url_host && url->url_port)
        LOG_I("%surl: %s@%s:%s\n", p, url->url_user, url->url_host, url->url_port);
    else if (url->url_host)
        LOG_I("%surl: %s@%s\n", p, url->url_user, url->url_host);
    else
        LOG_I("%surl: %s\n", p, url->url_user);
}

/* The URL of the endpoint's registration record, or NULL. */
static const url_t *registration_url(const struct sip_endpoint *ep)
{
    // The result points into the registration call's To header, so it is valid only as long as
    // that call lives.
    const struct sip_call *reg = ep->main_reg.call;
    return reg && reg->to ? reg->to->a_url : NULL;
}

void log_endpoint_contact(const struct sip_endpoint *ep)
{
    if (!ep)
        return;
    char prefix[64];
    // Accounts are numbered from 1 in the log: index 0 prints as "Account #1".
    snprintf(prefix, sizeof prefix, "Account #%d SIP contact ", ep->index + 1);
    log_url(prefix, registration_url(ep));
}

static int same(const char *a, const char *b)
{
    // A NULL matches nothing, not even another NULL, so callers can pass missing fields without
    // checking them.
    return a && b && strcmp(a, b) == 0;
}

static int same_host(const char *a, const char *b)
{
    // Host names compare without regard to case. An empty host never matches, so an address that
    // could not be found does not count as equal.
    return a && b && a[0] && strcasecmp(a, b) == 0;
}

/* The endpoint's own port as text: its STUN-mapped port, else its UserAgentPort, else 5060. */
static void endpoint_port(int account, char out[16], int *local)
{
    // out receives the port seen from outside and local the phone's own. With no UserAgentPort and
    // a STUN mapping to 40000, out is "40000" and *local is 5060.
    int port = accounts[account].user_agent_port ? accounts[account].user_agent_port : 5060;
    *local = port;
    char ip[64];
    int mapped = profiles[accounts[account].profile].stun_enabled ? stun_get_mapped_port(port, ip, sizeof ip, account)
                                                                    : -1;
    snprintf(out, 16, "%d", mapped > 0 ? mapped : port);
}

/* The host rules of the one candidate endpoint. */
static int host_matches(const struct sip_endpoint *ep, const url_t *url, const char *port, const char *user)
{
    int account = ep->index;
    const struct sip_profile *p = &profiles[accounts[account].profile];
    const url_t *reg = registration_url(ep);
    const char *host = url->url_host;
    // The port was already checked by self_url_endpoint, so a match on the registered host or the
    // domain is enough.
    if (same_host(host, reg ? reg->url_host : NULL) || same_host(host, p->Domain))
        return 1;
    char ep_port[16];
    int local = 0;
    endpoint_port(account, ep_port, &local);
    char public_ip[64] = "";
    int mapped = 0;
    stun_get_public_ip(account, host, 0, public_ip, sizeof public_ip, local, &mapped);
    char mapped_text[16];
    snprintf(mapped_text, sizeof mapped_text, "%d", mapped > 0 ? mapped : local);
    // The public address counts only together with the port mapped for it, or the local port if
    // there is no mapping.
    if (same_host(host, public_ip) && same(port, mapped_text))
        return 1;
    if (same_host(host, voip_cfg.signalling_address))
        return 1;
    if (p->proxy_mode) {
        char registrar[256];
        get_cur_registrar_host(accounts[account].profile, registrar);
        char ua_port[16];
        snprintf(ua_port, sizeof ua_port, "%d", accounts[account].user_agent_port ? accounts[account].user_agent_port : 5060);
        // In proxy mode the registrar's host is accepted too, but only with the account's own
        // unmapped port and its exact aor_user.
        if ((same_host(host, registrar) || same_host(host, p->Domain)) && same(port, ua_port) &&
            same(user, ep->aor_user))
            return 1;
    }
    return 0;
}

struct sip_endpoint *self_url_endpoint(su_home_t *home, url_t const *url, int selector)
{
    if (!url)
        return NULL;
    log_url("NOTIFY requested ", url);
    if (!url->url_user || !url->url_user[0])
        return NULL;
    // The URL's user is brought into escaped form before it is compared; the copy belongs to this
    // function and is freed at the end.
    char *user = escape_user(home, url->url_user, 1);
    if (!user)
        return NULL;
    struct sip_endpoint *found = NULL;
    for (int i = 0; i < SIP_ACCOUNTS && !found; i++) {
        struct sip_endpoint *ep = &sip_stack.endpoints[i];
        const url_t *reg = registration_url(ep);
        if (!profiles[accounts[i].profile].CheckOnlyUserInRURI || !reg || !reg->url_user)
            continue;
        // selector 0 allows every account and n only the one with index n - 1, so 3 means index 2.
        if ((selector == 0 || selector == i + 1) && same(user, reg->url_user)) {
            LOG_I("%s(): coincidence full: ep_user[%d] (%s)", "self_url_endpoint", i, reg->url_user);
            found = ep;
        }
    }
    // A URL without a port means the SIP default, and the registration URL below is treated the
    // same way.
    const char *port = url->url_port && url->url_port[0] ? url->url_port : "5060";
    for (int i = 0; i < SIP_ACCOUNTS && !found; i++) {
        struct sip_endpoint *ep = &sip_stack.endpoints[i];
        if (profiles[accounts[i].profile].CheckOnlyUserInRURI || (selector && selector != i + 1))
            continue;
        const url_t *reg = registration_url(ep);
        log_endpoint_contact(ep);
        char *number = escape_user(home, accounts[i].Number, 1);
        // The user may match the registered contact, the address of record or the configured
        // number; empty values are left out.
        int user_ok = (reg && same(user, reg->url_user)) || (ep->aor_user && ep->aor_user[0] && same(user, ep->aor_user)) ||
                      (number && number[0] && same(user, number));
        su_free(home, number);
        if (!user_ok)
            continue;
        char ep_port[16];
        int local = 0;
        endpoint_port(i, ep_port, &local);
        const char *reg_port = reg ? (reg->url_port && reg->url_port[0] ? reg->url_port : "5060") : NULL;
        // Either the registered port or the endpoint's own port will do. With no registration
        // reg_port is NULL, which same() treats as no match.
        if (!same(port, reg_port) && !same(port, ep_port))
            continue;
        // The first endpoint with the user and port is the only candidate.
        if (host_matches(ep, url, port, user))
            found = ep;
        break;
    }
    su_free(home, user);
    return found;
}
