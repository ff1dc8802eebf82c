/* Request parameters: server texts of a profile, From, To, request URI and route. */
#include "sip/stack/pbx_sip_params.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/random.h>

#include <sofia-sip/sip_header.h>
#include <sofia-sip/url.h>

#include "sip/call/pbx_isup.h"
#include "stunnerc/stunnerc.h"

// Turns a profile's settings and a dialled target into the addresses a SIP request needs. The
// server helpers pick a text from the profile's server list and split it into host and port;
// sip_params_create() combines these with the account, the Domain and the CLIR mode into the parts
// asked for in want. sip_params_create_maybe_testing() wraps it to try the main proxy while
// another is current, and self_sip_reg_params_create() uses it for a registration's From. Headers
// and URIs are allocated on the caller's home and live as long as it does.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

/* Settings with no configuration parameter: the cpc-rus and SIP-T calling-party categories. */
static const int CPC_RUS_CATEGORY = 0;
static const int SIPT_CATEGORY = 0;

// Gives the profile's own text, not a copy; an unknown type gives NULL.
static const char *server_text(const struct sip_profile *p, int type, int entry)
{
    const struct proxy_entry *e = &p->servers[entry];
    switch (type) {
    case SERVER_REGISTRAR: return e->RegistrationServer;
    case SERVER_PROXY: return e->ProxyServer;
    case SERVER_OUTBOUND: return e->dhcp_server;
    default: return NULL;
    }
}

// Splits one configured server at its first colon: "pbx:5070" gives pbx, 5070 and port_given 1,
// while "pbx" gives pbx, 5060 and 0. Outputs are emptied first, so with proxy_mode off or entry
// out of range they come back empty. host and port may each be NULL, else they need 256 bytes. A
// bad profile or type returns NULL.
char *get_server_host_port(int profile, int type, char *host, char *port, int entry, int *port_given)
{
    if (profile < 0 || profile >= SIP_ACCOUNTS)
        return NULL;
    if (host)
        host[0] = '\0';
    if (port)
        port[0] = '\0';
    if (port_given)
        *port_given = 0;
    const struct sip_profile *p = &profiles[profile];
    if (p->proxy_mode && entry >= 0 && entry < VOIP_PROXIES) {
        const char *text = server_text(p, type, entry);
        if (!text) {
            LOG_E("%s() tmp_srv NULL", "get_server_host_port");
            return NULL;
        }
        char copy[256];
        snprintf(copy, sizeof copy, "%s", text);
        char *colon = strchr(copy, ':');
        if (colon)
            *colon++ = '\0';
        if (host)
            snprintf(host, 256, "%s", copy);
        if (port)
            snprintf(port, 256, "%s", colon ? colon : "5060");
        if (port_given && colon)
            *port_given = 1;
    }
    return host ? host : port;
}

void get_cur_registrar_host(int profile, char host[256])
{
    // A profile out of range falls back to profile 0.
    int p = profile >= 0 && profile < SIP_ACCOUNTS ? profile : 0;
    get_server_host_port(p, SERVER_REGISTRAR, host, NULL, profiles[p].current_server, NULL);
}

void get_cur_proxy_host(int profile, char host[256])
{
    int p = profile >= 0 && profile < SIP_ACCOUNTS ? profile : 0;
    get_server_host_port(p, SERVER_PROXY, host, NULL, profiles[p].current_server, NULL);
}

void get_cur_registrar_port(int profile, char port[256], int *port_given)
{
    int p = profile >= 0 && profile < SIP_ACCOUNTS ? profile : 0;
    get_server_host_port(p, SERVER_REGISTRAR, NULL, port, profiles[p].current_server, port_given);
}

// Gives the whole text, port included, and "" rather than NULL when there is no proxy mode or no
// such type.
const char *get_cur_server(int profile, int type)
{
    const struct sip_profile *p = get_profile(profile);
    if (!p->proxy_mode)
        return "";
    const char *t = server_text(p, type, p->current_server);
    return t ? t : "";
}

// The two callers differ only in the entry they pass. buf is emptied first and stays so when
// neither server text is set. A TLS profile with "pbx:5061" gives "sip:pbx:5061;transport=tls".
static int registrar_of(int profile, int entry, char *buf, size_t size, const char *fn)
{
    if (!buf) {
        LOG_E("%s(): invalid str pointer", fn);
        return -1;
    }
    buf[0] = '\0';
    const struct sip_profile *p = get_profile(profile);
    const struct proxy_entry *e = &p->servers[entry];
    const char *server = e->RegistrationServer[0] ? e->RegistrationServer : e->dhcp_server;
    if (!server[0])
        return -1;
    // A TLS profile has no other transport to reach its registrar with.
    snprintf(buf, size, "sip:%s%s", server, p->Transport == TRANSPORT_TLS ? ";transport=tls" : "");
    LOG_D("%s(): %s", fn, buf);
    return 0;
}

int get_cur_registrar(int profile, char *buf, size_t size)
{
    return registrar_of(profile, get_profile(profile)->current_server, buf, size, "get_cur_registrar");
}

int get_main_registrar(int profile, char *buf, size_t size)
{
    return registrar_of(profile, 0, buf, size, "get_main_registrar");
}

// Returns how many parts were found, 0 to 2. "sip:200@pbx:5070" gives pbx and 5070, "sip:pbx"
// gives pbx alone.
int parse_host_port(const char *text, char host[256], char port[256])
{
    host[0] = port[0] = '\0';
    if (!text)
        return 0;
    char copy[512];
    const char *at = strchr(text, '@');
    snprintf(copy, sizeof copy, "%s", at ? at + 1 : text);
    char *pieces[3] = {NULL, NULL, NULL};
    int n = 0;
    // strtok_r() cuts up the copy, never the caller's text; three pieces are enough for scheme,
    // host and port.
    for (char *save = NULL, *t = strtok_r(copy, ":", &save); t && n < 3; t = strtok_r(NULL, ":", &save))
        pieces[n++] = t;
    // Cutting after '@' has removed the scheme already, so it is looked for only in a text without
    // one.
    int first = !at && n > 0 && strcasecmp(pieces[0], "sip") == 0 ? 1 : 0;
    int parts = 0;
    if (first < n) {
        snprintf(host, 256, "%s", pieces[first]);
        parts++;
        if (first + 1 < n) {
            snprintf(port, 256, "%s", pieces[first + 1]);
            parts++;
        }
    }
    return parts;
}

int random_in_range(int low, int high)
{
    if (high <= low)
        return low;
    unsigned int r;
    // A failed draw gives the upper bound, still a value in range.
    if (getrandom(&r, sizeof r, 0) != (ssize_t)sizeof r)
        return high;
    // Both ends are included: for 1 to 10 the remainder runs from 0 to 9.
    return low + (int)(r % (unsigned)(high - low + 1));
}

/* Name with '#' and '@' always escaped, for a display name. */
static char *escaped_name(su_home_t *home, const char *name)
{
    char *e = escape_user(home, name, 1);
    return e && e[0] ? e : su_strdup(home, name);
}

/* A pickup in the account's FeatureCode mode of a number whose BLF line rings: the code goes
 * before the number. A number dialled with the code already (a Pickup key) is no BLF line. */
static int pickup_by_code(const struct account_config *acc, const char *user)
{
    return acc->pickup.enabled && acc->pickup.mode == 1 && user && user[0] && blf_pickup_ringing(user);
}

// Builds the parts named in want, To first, since the route and request URI take their user from
// it. Returns 0 or -1; on -1 the parts already made stay on home. p should start zeroed, because
// fields not asked for are read too, such as to.
int sip_params_create(struct sip_params *p)
{
    int account = p->account >= 0 && p->account < SIP_ACCOUNTS ? p->account : 0;
    const struct account_config *acc = &accounts[account];
    int profile = acc->profile >= 0 && acc->profile < SIP_ACCOUNTS ? acc->profile : 0;
    const struct sip_profile *prof = &profiles[profile];
    su_home_t *home = p->home;
    int escape = !prof->UserPhone && prof->UriEscapeHash;
    char *dest_user = p->user ? escape_user(home, p->user, escape) : NULL;
    const char *user = dest_user && dest_user[0] ? dest_user : p->user;
    const char *domain = prof->Domain[0] ? prof->Domain : NULL;
    char *from_user = escape_user(home, acc->Number, escape);
    const char *fuser = from_user && from_user[0] ? from_user : acc->Number;
    const char *display = acc->Name[0] ? escaped_name(home, acc->Name) : "";
    const char *user_phone = prof->UserPhone ? ";user=phone" : "";

    const char *proxy, *outbound;
    char proxy_host[256];
    // A test goes to entry 0, the main server, whichever server is current.
    int entry = p->testing ? 0 : prof->current_server;
    if (p->testing) {
        proxy = prof->proxy_mode ? prof->servers[0].ProxyServer : "";
        outbound = prof->servers[0].dhcp_server;
        get_server_host_port(profile, SERVER_PROXY, proxy_host, NULL, 0, NULL);
        LOG_D("%s() testing - using main proxy [%s]\n", "sip_params_create", proxy);
    } else {
        proxy = get_cur_server(profile, SERVER_PROXY);
        outbound = get_cur_server(profile, SERVER_OUTBOUND);
        get_cur_proxy_host(profile, proxy_host);
        LOG_D("%s() normal - using cur proxy [%s] if proxy call\n", "sip_params_create", proxy);
    }
    const char *target = p->proxy_on ? proxy_host : p->host;
    if (p->proxy_on && !target[0] && p->host)
        target = p->host;
    char public_ip[64] = "";
    stun_get_public_ip(account, target ? target : "", 0, public_ip, 31, acc->user_agent_port, NULL);
    const char *to_host = domain ? domain : target;
    // Without a Domain, a proxied From carries the proxy host and a direct one the public address
    // from the STUN lookup above.
    const char *from_host = domain ? domain : p->proxy_on ? proxy_host : public_ip;
    LOG_D("sip: to host is <%s> - should not have port; to user is <%s>\n", to_host ? to_host : "",
          user ? user : "");

    int clir = getVASMode(account, VAS_CLIR);
    int failed = 0;
    if (p->want & WANT_TO) {
        // A Domain always serves as host. Without one, a NULL host is refused, and an empty one
        // only when proxy_mode is 0.
        if (!domain && (!to_host || (!to_host[0] && !prof->proxy_mode))) {
            LOG_E("Can`t create sip to - have no dest host and proxy not configured\n");
            return -1;
        }
        char text[1024];
        if (p->feature_kind == 2 && p->feature_prefix && p->feature_prefix[0]) {
            LOG_I("INVITE with FeatureCode: %s%s\n", p->feature_prefix, user ? user : "");
            snprintf(text, sizeof text, "<sip:%s%s@%s%s>", p->feature_prefix, user ? user : "", to_host, user_phone);
        } else if (p->feature_kind == 1 && pickup_by_code(acc, p->user)) {
            // The closing '#' is escaped like the user: code *97, user 200 and escaping on give
            // <sip:*97200%23@host>.
            const char *hash = !acc->pickup.code_with_hash ? "" : escape ? "%23" : "#";
            LOG_I("INVITE with FeatureCode: %s%s%s\n", acc->pickup.code, user, hash);
            snprintf(text, sizeof text, "<sip:%s%s%s@%s%s>", acc->pickup.code, user, hash, to_host, user_phone);
        } else if (user && strchr(user, '@')) {
            snprintf(text, sizeof text, "<sip:%s%s>", user, user_phone);
        } else {
            snprintf(text, sizeof text, "<sip:%s%s%s%s>", user ? user : "", user && user[0] ? "@" : "", to_host,
                     user_phone);
        }
        p->to = sip_to_make(home, text);
        failed |= !p->to;
    }
    if (p->want & WANT_FROM) {
        const char *unknown = domain ? domain : "unknown.host";
        // Only VAS_LOCAL hides the caller in From; other CLIR modes leave the number in place.
        if (clir == VAS_LOCAL) {
            if (p->tel_uri)
                p->from = sip_from_format(home, "\"Anonymous\" <tel:*;cpc-rus=%d;phone-context=%s>", CPC_RUS_CATEGORY,
                                          unknown);
            else
                p->from = sip_from_format(home, "\"Anonymous\" <sip:anonymous@%s>", unknown);
        } else if (p->tel_uri) {
            p->from = sip_from_format(home, "<tel:%s%s;cpc-rus=%d>", p->kind == 1 && p->prefix ? p->prefix : "",
                                      fuser, CPC_RUS_CATEGORY);
        } else {
            // Name Desk, prefix 9 with kind 1 and number 200 give "Desk" <sip:9200@host>; an empty
            // name drops the quotes as well.
            p->from = sip_from_format(home, "%s%s%s<sip:%s%s@%s%s>", display[0] ? "\"" : "", display,
                                      display[0] ? "\" " : "", p->kind == 1 && p->prefix ? p->prefix : "", fuser,
                                      from_host, user_phone);
        }
        failed |= !p->from;
    }
    if (p->want & WANT_REFERRED_BY) {
        const char *unknown = domain ? domain : "unknown.host";
        // Any CLIR mode but VAS_DISABLED hides the number here, a wider test than for From.
        if (clir != VAS_DISABLED)
            p->referred_by = sip_referred_by_format(home, "<sip:anonymous@%s>", unknown);
        else
            p->referred_by = sip_referred_by_format(home, "<sip:%s%s@%s%s>", p->kind == 1 && p->prefix ? p->prefix : "",
                                                    fuser, from_host, user_phone);
    }
    // Read back from the parsed To, so a feature code placed there reaches the route and request
    // URI too.
    const url_t *to_url = p->to ? p->to->a_url : NULL;
    const char *to_user = to_url && to_url->url_user ? to_url->url_user : NULL;
    if (p->want & WANT_ROUTE) {
        if (!prof->proxy_mode || !prof->OutboundMode) {
            const char *host = p->host && p->host[0] ? p->host : proxy_host;
            char port[256] = "";
            int given = 0;
            if (p->port)
                snprintf(port, sizeof port, "%d", p->port);
            else
                get_server_host_port(profile, SERVER_PROXY, NULL, port, entry, &given);
            // The 5060 filled in by default is dropped: a port in the URI would stop the SRV
            // lookup that can find the real one.
            if (!p->port && !given)
                port[0] = '\0';
            p->route = su_sprintf(home, "sip:%s%s%s%s%s", to_user ? to_user : "", to_user ? "@" : "", host,
                                  port[0] ? ":" : "", port);
            LOG_D("%s() send to is <%s>, <%soutbound>", "sip_params_create", p->route, "not ");
        } else {
            const char *o = prof->dhcp_server_count && outbound[0] ? outbound : proxy;
            p->route = su_sprintf(home, "sip:%s", o);
            LOG_D("%s() send to is <%s>, <%soutbound>", "sip_params_create", p->route, "");
        }
    }
    if (p->want & WANT_REQUEST_URI) {
        // Domain is the host here unless direct_host is set, as it is for a MESSAGE; then the
        // dialled host or the proxy is named.
        const char *host = (p->direct_host || !domain) ? (p->host && p->host[0] ? p->host : proxy_host) : domain;
        p->request_uri = p->port ? su_sprintf(home, "sip:%s%s%s:%d", to_user ? to_user : "", to_user ? "@" : "", host,
                                              p->port)
                                 : su_sprintf(home, "sip:%s%s%s", to_user ? to_user : "", to_user ? "@" : "", host);
        LOG_D("%s() target,request url is <%s>", "sip_params_create", p->request_uri);
        failed |= !p->request_uri;
    }
    if ((p->want & WANT_ISUP) && p->kind == 1) {
        // account was clamped to 0 above, so the caller's own value is checked before an endpoint
        // is used.
        if (p->account < 0 || p->account >= SIP_ACCOUNTS) {
            LOG_E("can`t find endpoint for port %d", p->account);
            return -1;
        }
        const sip_contact_t *own = sip_stack.endpoints[account].contact;
        char calling[129] = "", called[129] = "";
        snprintf(calling, sizeof calling, "%s", own && own->m_url->url_user ? own->m_url->url_user : "");
        snprintf(called, sizeof called, "%s", user ? user : "");
        url_unescape(calling);
        url_unescape(called);
        struct isup_iam iam = {calling, called, p->prefix && p->prefix[0] ? 3 : 1, 2, SIPT_CATEGORY, clir > 0};
        uint8_t body[ISUP_BUFFER_SIZE];
        size_t n = Make_IAM(body, sizeof body, &iam);
        if (n) {
            p->isup = sip_payload_create(home, body, (isize_t)n);
            p->mime = sip_mime_version_make(home, "1.0");
        }
        // Make_IAM() returning 0 leaves isup NULL, which counts as a failure here.
        failed |= !p->isup || !p->mime;
    }
    if (failed) {
        LOG_E("Can`t allocat memory for sip from/to/targeturl/isup_pl/mime\n");
        return -1;
    }
    return 0;
}

int sip_params_create_maybe_testing(struct sip_params *p, int *proxy_on)
{
    int testing = 0;
    struct sip_endpoint *ep = NULL;
    const struct sip_profile *prof = &profiles[0];
    if (p->account >= 0 && p->account < SIP_ACCOUNTS) {
        ep = &sip_stack.endpoints[p->account];
        prof = get_profile(accounts[p->account].profile);
        // A test needs all four: none pending on the endpoint, proxy_mode 2, control method 0, and
        // a current server other than the main one.
        testing = !ep->proxy_test_pending && prof->proxy_mode == 2 && prof->ProxyServerControlMethod == 0 &&
                  prof->current_server != 0;
    }
    LOG_D("%s: %d - %p, %d, %d, %d, %d\n", "sip_params_create_maybe_testing", testing, (void *)ep,
          ep ? ep->proxy_test_pending : 0, prof->proxy_mode == 2, prof->ProxyServerControlMethod == 0,
          prof->current_server != 0);
    p->proxy_on = prof->proxy_mode != 0;
    p->testing = testing;
    if (proxy_on)
        *proxy_on = p->proxy_on;
    int r = sip_params_create(p);
    // Marked only after a successful build, so a failed one leaves the next request free to test.
    // testing is set only where ep is, so ep is valid here.
    if (r == 0 && testing)
        ep->proxy_test_pending = 1;
    return r;
}

// Rebuilds To and From of a registration on its own home; returns 0, or 1 on failure, unlike the
// -1 of sip_params_create().
int self_sip_reg_params_create(struct sip_call *reg)
{
    int profile = reg ? reg->profile : -1;
    if (!reg || profile < 0 || profile >= SIP_ACCOUNTS) {
        LOG_E("%s() profile (%d) NOT Find\n", "self_sip_reg_params_create", profile);
        return 1;
    }
    const struct sip_profile *prof = &profiles[profile];
    su_free(reg->home, reg->to);
    su_free(reg->home, reg->from);
    // Cleared after being freed, so a failure below leaves no pointer to freed headers.
    reg->to = NULL;
    reg->from = NULL;
    char host[256];
    if (prof->Domain[0])
        snprintf(host, sizeof host, "%s", prof->Domain);
    else
        get_cur_proxy_host(profile, host);
    reg->to = sip_to_format(reg->home, "<sip:%s@%s%s>", reg->endpoint->aor_user ? reg->endpoint->aor_user : "",
                            host, prof->UserPhone ? ";user=phone" : "");
    struct sip_params p = {};
    p.proxy_on = prof->proxy_mode != 0;
    p.account = reg->endpoint->index;
    p.home = reg->home;
    p.want = WANT_FROM;
    // Calls sip_params_create() directly with testing at 0, so a registration goes by the current
    // server and never starts a proxy test.
    if (!reg->to || sip_params_create(&p) != 0)
        return 1;
    reg->from = p.from;
    return 0;
}
