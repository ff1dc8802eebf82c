/* Answers to digest challenges, only toward the servers the account is configured with. */
#include <string.h>
#include <strings.h>

#include <sofia-sip/msg_header.h>
#include <sofia-sip/nua_tag.h>

#include "sip/stack/pbx_sip_params.h"

// Finds a usable digest challenge in a received message and hands the account's credentials to the
// stack, which repeats the request with them. Before that, the next hop is compared with the
// servers of every pair in the account's profile. Requests that belong to a call come through
// self_authenticate, which takes the account from the endpoint and the hop from the call.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

/* The host of a server text ("host" or "host:port"), compared without case. */
static int same_host(const char *server, const char *host)
{
    // For the server "pbx:5070" n is 3, so the host "pbx2" fails on length. An empty server text
    // gives 0 and matches nothing, which keeps unset entries out.
    size_t n = strcspn(server, ":");
    return n > 0 && strlen(host) == n && strncasecmp(server, host, n) == 0;
}

int is_configured_server(int profile, const char *host)
{
    if (!host || !host[0])
        return 0;
    const struct sip_profile *p = get_profile(profile);
    for (int e = 0; e < VOIP_PROXIES; e++) {
        const struct proxy_entry *s = &p->servers[e];
        if (same_host(s->RegistrationServer, host) || same_host(s->ProxyServer, host) ||
            same_host(s->dhcp_server, host))
            return 1;
    }
    return 0;
}

int sip_answer_challenge(nua_handle_t *nh, int account, const char *next_hop, sip_t const *sip)
{
    if (!nh || !sip || account < 0 || account >= SIP_ACCOUNTS)
        return 0;
    msg_auth_t const *au = sip->sip_www_authenticate;
    const char *realm = au ? msg_params_find(au->au_params, "realm=") : NULL;
    // Proxy-Authenticate is tried only when WWW-Authenticate is absent or lacks a scheme or realm.
    if (!au || !au->au_scheme || !realm) {
        au = sip->sip_proxy_authenticate;
        realm = au ? msg_params_find(au->au_params, "realm=") : NULL;
    }
    if (!au || !au->au_scheme || !realm) {
        LOG_W("%s: endpoint %d: no usable challenge\n", sip_stack.name, account);
        return 0;
    }
    const struct account_config *acc = &accounts[account];
    // A digest is an offline guess at the password for whoever collects it.
    if (!is_configured_server(acc->profile, next_hop)) {
        LOG_W("%s: endpoint %d: challenge from %s not answered: not a server of the account\n", sip_stack.name,
              account, next_hop && next_hop[0] ? next_hop : "an unknown host");
        return 0;
    }
    char credentials[1024];
    int n = snprintf(credentials, sizeof credentials, "%s:%s:%s:%s", au->au_scheme, realm, acc->AuthUsername,
                     acc->AuthPassword);
    // snprintf returns the length it needed, so 1024 or more means a cut password; nothing is sent
    // then and the caller gets 0.
    if (n > 0 && (size_t)n < sizeof credentials) {
        LOG_I("%s: endpoint %d: answering the challenge of %s as %s\n", sip_stack.name, account, next_hop,
              acc->AuthUsername);
        nua_authenticate(nh, NUTAG_AUTH(credentials), TAG_END());
    }
    memset(credentials, 0, sizeof credentials);
    // 1 means the credentials were handed over, not that the server accepted them.
    return n > 0 && (size_t)n < sizeof credentials;
}

int self_authenticate(nua_handle_t *nh, struct sip_endpoint *ep, struct sip_call *call, sip_t const *sip)
{
    if (!ep || !call)
        return 0;
    return sip_answer_challenge(nh, ep->index, call->next_hop, sip);
}
