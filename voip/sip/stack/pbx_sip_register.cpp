/* Registration of the endpoints: REGISTER handles, their timers and the answers. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <sofia-sip/nta_tag.h>
#include <sofia-sip/sip_header.h>
#include <sofia-sip/sip_util.h>

#include "core/pbx_ports.h"
#include "database/database.h"
#include "sip/stack/pbx_sip_params.h"
#include "sip/stack/pbx_sip_register.h"

// Keeps endpoints registered with their SIP servers. start_registration() builds a record with its
// headers, handle and timer and stores it in the endpoint's slot; the REGISTER goes out later,
// when the timer fires. self_r_register() takes the answers: it records a success, answers a
// challenge, follows a redirection, moves to another server pair, or makes a fresh handle and
// rearms the timer. Tester records register with the main pair, and their answers only decide
// whether the profile returns to it. Timer callbacks take sip_mutex themselves, and both they and
// the REGISTER answer handler first check that the record still sits in a slot.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

// Compares pointers only and never reads through call, so it can be asked about a record that has
// since been destroyed. NULL gives 0.
int is_reg_actual(const struct sip_call *call)
{
    for (int i = 0; call && i < SIP_ACCOUNTS; i++)
        if (sip_stack.endpoints[i].main_reg.call == call)
            return 1;
    return 0;
}

int is_reg_tester(const struct sip_call *call)
{
    for (int i = 0; call && i < SIP_ACCOUNTS; i++)
        if (sip_stack.endpoints[i].tester_reg.call == call)
            return 1;
    return 0;
}

static void account_status(int account, const char *status)
{
    sql_update_account_registration_status(account, status);
}

// Writes the current registrar's host with no registration time and -1 in place of an expiry,
// which marks the account as not registered at the moment.
static void account_registrar_unknown(int account)
{
    char host[256];
    get_cur_registrar_host(accounts[account].profile, host);
    sql_update_account_registration_time(account, host, NULL, -1);
}

/* Request URI of a REGISTER: the domain (with the registrar's port) or the registrar. */
static char *register_uri(su_home_t *home, int profile, int entry, const char *registrar, const char *what)
{
    const struct sip_profile *p = &profiles[profile];
    if (p->Domain[0] && p->UseToReg) {
        char port[256];
        int given = 0;
        // The entry is passed in because a tester works on entry 0 while the profile may be on
        // another pair. The port text reads "5060" even when none is configured, so given decides
        // whether it is appended: domain example.org with port 5070 gives "sip:example.org:5070",
        // without a port just "sip:example.org".
        get_server_host_port(profile, SERVER_REGISTRAR, NULL, port, entry, &given);
        char *uri = su_sprintf(home, "sip:%s%s%s", p->Domain, given ? ":" : "", given ? port : "");
        LOG_I("%s: using SIP domain <%s> instead of proxy <%s> in uri ", what, p->Domain, registrar);
        return uri;
    }
    return su_strdup(home, registrar);
}

/* Keep-alive of a main registration: 1 when tags are to be given (text and interval set). */
static int keepalive_of(const struct sip_profile *p, int first, const char **outbound, unsigned *interval_ms)
{
    // The profile's interval is in seconds and the tag takes milliseconds, so 30 becomes 30000.
    // With a return of 0 the outputs are left untouched; callers preset them, since the tag
    // arguments are evaluated even when TAG_IF drops the tag.
    int interval = p->KeepAliveInterval;
    if (interval > 0 && (p->KeepAliveMode == 1 || p->KeepAliveMode == 2)) {
        // A NOTIFY keep-alive has no stock form: it runs as OPTIONS.
        if (p->KeepAliveMode == 2)
            LOG_I("keep-alive by NOTIFY is sent as OPTIONS\n");
        *outbound = "no-validate options-keepalive";
        *interval_ms = (unsigned)interval * 1000;
        return 1;
    }
    if (interval > 0 && p->KeepAliveMode == 3) {
        *outbound = "no-validate no-options-keepalive";
        *interval_ms = (unsigned)interval * 1000;
        return 1;
    }
    // Reached when the profile sets no usable keep-alive. The first main registration still gets
    // one, timed by ProxyServerControlPeriod, which is already in milliseconds and so is not
    // multiplied.
    if (first) {
        *outbound = "no-validate no-options-keepalive";
        *interval_ms = (unsigned)p->ProxyServerControlPeriod;
        return 1;
    }
    return 0;
}

/* Host of a URI text, for the record's next hop. */
static void set_next_hop(struct sip_call *call, const char *uri)
{
    char host[256], port[256];
    parse_host_port(uri, host, port);
    snprintf(call->next_hop, sizeof call->next_hop, "%s", host);
}

// Makes the handle from the headers already stored in the record, so To, From and Contact must be
// set before the call. The record is given as the handle's context, which is how later answers
// find their way back to it. NULL when no nua serves the account's port or the handle cannot be
// made.
static nua_handle_t *register_handle(struct sip_call *call, const char *uri, const char *proxy, int keepalive,
                                     const char *outbound, unsigned interval_ms)
{
    const struct account_config *acc = &accounts[call->endpoint->index];
    const struct sip_profile *p = &profiles[call->profile];
    nua_t *nua = (nua_t *)get_nua_by_port(acc->user_agent_port, 1);
    if (!nua)
        return NULL;
    char expires[16];
    snprintf(expires, sizeof expires, "%d", p->Interval);
    // A tag's value is worked out even when TAG_IF leaves the tag out: make the Call-ID first.
    sip_call_id_t *call_id = p->InsertIPInCallID ? sip_call_id_create(call->home, voip_cfg.signalling_address) : NULL;
    nua_handle_t *nh =
        nua_handle(nua, call, TAG_IF(keepalive, NUTAG_OUTBOUND(outbound)), TAG_IF(keepalive, NUTAG_KEEPALIVE(interval_ms)),
                   NUTAG_URL(uri), NUTAG_REGISTRAR(uri), TAG_IF(call_id, SIPTAG_CALL_ID(call_id)),
                   SIPTAG_FROM(call->from), SIPTAG_TO(call->to), SIPTAG_CONTACT(call->contact),
                   SIPTAG_EXPIRES_STR(expires), NUTAG_PROXY(proxy), TAG_END());
    // The next hop is taken from proxy, not from uri: the request may be addressed to the SIP
    // domain while it travels to another server, and credentials are given only to the account's
    // own servers.
    if (nh)
        set_next_hop(call, proxy);
    return nh;
}

// The record's single timer is created on first use and reused afterwards. Setting it again
// replaces a pending expiry, so the last caller decides when the callback runs.
static void arm_timer(struct sip_call *call, unsigned ms, su_timer_f cb)
{
    if (!call->registration_timer)
        call->registration_timer = su_timer_create(su_root_task(sip_stack.root), ms);
    su_timer_set_interval(call->registration_timer, cb, (su_timer_arg_t *)call, ms);
}

// Every check that can refuse comes before the record is created, so those returns have nothing to
// release. The caller must put the returned record into a slot before its timer fires, otherwise
// the callback ignores it.
struct sip_call *start_registration_of(struct sip_endpoint *ep, int tester)
{
    if (!ep) {
        LOG_W("%s() nothing to register!\n", "__start_registration");
        return NULL;
    }
    int account = ep->index;
    int profile = accounts[account].profile;
    if (profile < 0 || profile >= SIP_ACCOUNTS)
        return NULL;
    struct sip_profile *p = &profiles[profile];
    if (!p->proxy_mode)
        return NULL;
    // A main registration needs the bit of the current pair in the mask: with current_server 2
    // that is 0x4. A tester skips this test because it always addresses the main pair.
    if (!tester && !(p->registration_mask & (1u << p->current_server)))
        return NULL;
    char registrar[300];
    // Entry and registrar must name the same pair, since the port, proxy host and DHCP server
    // below are read by entry.
    int entry = tester ? 0 : p->current_server;
    if ((tester ? get_main_registrar(profile, registrar, sizeof registrar)
                : get_cur_registrar(profile, registrar, sizeof registrar)) < 0)
        return NULL;
    struct sip_call *call = sip_call_create(ep, CALL_NO_MEDIA | CALL_OUTGOING, profile);
    if (!call) {
        LOG_E("%s: endpoint %d: can't create registration call!\n", sip_stack.name, account);
        return NULL;
    }
    int first = 0;
    struct reg_tester *rt = &sip_stack.testers[profile];
    // The mark is kept per profile, not per account: of several accounts that share a profile,
    // only the one that finds it unset counts as first and can get the fallback keep-alive.
    if (!tester && !rt->wat) {
        rt->wat = 1;
        first = 1;
    }
    char proxy_host[256];
    get_server_host_port(profile, SERVER_PROXY, proxy_host, NULL, entry, NULL);
    account_status(account, "in progress");
    sql_update_account_proxy(account, proxy_host);
    // Without a configured domain the address of record falls back to the proxy host of the chosen
    // pair.
    const char *aor_host = p->Domain[0] ? p->Domain : proxy_host;
    char *uri = register_uri(call->home, profile, entry, registrar, "registration");
    const char *user_phone = p->UserPhone ? ";user=phone" : "";
    char display[300] = "";
    if (p->UseForReg) {
        char *name = escape_user(call->home, accounts[account].Name, 1);
        snprintf(display, sizeof display, "\"%s\" ", name ? name : "");
    }
    if (ep->aor_user && ep->aor_user[0]) {
        call->to = sip_to_format(call->home, "%s<sip:%s@%s%s>", display, ep->aor_user, aor_host, user_phone);
        call->from = sip_from_format(call->home, "%s<sip:%s@%s%s>", display, ep->aor_user, aor_host, user_phone);
    } else {
        call->to = sip_to_format(call->home, "%s<sip:%s%s>", display, aor_host, user_phone);
        call->from = sip_from_format(call->home, "%s<sip:%s%s>", display, aor_host, user_phone);
    }
    // The contact is duplicated into the record's own home, so it stays valid independently of the
    // endpoint's copy.
    call->contact = ep->contact ? sip_contact_dup(call->home, ep->contact) : NULL;
    // Main registrations are spread by account so that they do not all leave at once: account 0
    // waits 1000 ms, account 3 waits 2500 ms. A tester waits one control period instead.
    unsigned period = tester ? (unsigned)p->ProxyServerControlPeriod : 500u * account + 1000u;
    LOG_I("Start registration at %d expires (line == %d)\n", p->Interval, account);
    LOG_I("%s: endpoint %d: registration handle for %s (user %s, first %d, in %u ms)\n", sip_stack.name, account,
          tester ? "tester" : "main", accounts[account].AuthUsername, first, period);
    const char *outbound = NULL;
    unsigned interval_ms = 0;
    // Testers get no keep-alive tags; outbound and interval_ms then stay NULL and 0.
    int keepalive = !tester && keepalive_of(p, first, &outbound, &interval_ms);
    if (p->RegisterMAC) {
        board_info info = {};
        // The header is built only when the factory data can be read and holds a MAC; otherwise
        // the REGISTER simply goes without it. send_register() releases the text.
        if (sql_get_factory_info(&info) == 0 && info.FactoryBaseMac[0])
            call->extra_header = su_sprintf(call->home, "Mac: %s", info.FactoryBaseMac);
    }
    char proxy_uri[300];
    // A DHCP-supplied server replaces only the next hop, and only with outbound mode on and a text
    // for this entry. The request URI worked out above is unchanged.
    const char *outbound_text = p->servers[entry].dhcp_server;
    if (p->OutboundMode && p->proxy_mode && p->dhcp_server_count && outbound_text[0])
        snprintf(proxy_uri, sizeof proxy_uri, "sip:%s", outbound_text);
    else
        snprintf(proxy_uri, sizeof proxy_uri, "%s", registrar);
    call->nh = register_handle(call, uri, proxy_uri, keepalive, outbound, interval_ms);
    // The record is in no slot yet, so it is destroyed directly here.
    if (!call->nh) {
        LOG_E("%s: %s %d: error, can't create nua handle!\n", "sip", "endpoint", account);
        self_call_destroy(call);
        return NULL;
    }
    call->call_id = (uint32_t)-1;
    // Nothing has been sent so far; the callback chosen here sends the first REGISTER.
    arm_timer(call, period, tester ? reg_tester_timer_task : reg_timer_task);
    char host[256];
    get_cur_registrar_host(profile, host);
    sql_update_account_registration_time(account, host, NULL, -1);
    return call;
}

// Stores the record where is_reg_actual() and is_reg_tester() look for it; without this step the
// timer callback would refuse to send. On failure the slot keeps its old content.
int start_registration(struct sip_endpoint *ep, int tester)
{
    struct sip_call *call = start_registration_of(ep, tester);
    if (!call)
        return -1;
    if (tester)
        ep->tester_reg.call = call;
    else
        ep->main_reg.call = call;
    return 0;
}

static void send_register(struct sip_call *call)
{
    char supported[256] = "";
    get_support_params(call->profile, supported);
    nua_register(call->nh, SIPTAG_SUPPORTED_STR(supported),
                 TAG_IF(call->extra_header, SIPTAG_HEADER_STR(call->extra_header)), TAG_END());
    // The Mac header goes with the first REGISTER of the handle only.
    su_free(call->home, call->extra_header);
    call->extra_header = NULL;
}

void reg_timer_task(su_root_magic_t *magic, su_timer_t *t, su_timer_arg_t *arg)
{
    (void)magic;
    (void)t;
    pthread_mutex_lock(&sip_mutex);
    struct sip_call *call = (struct sip_call *)arg;
    // The record may have been replaced or destroyed after the timer was armed, so it is looked up
    // by address before any of its fields are read.
    if (!is_reg_actual(call)) {
        LOG_W("%s(): reg is not actual - exiting\n", "reg_timer_task");
    } else if (call->profile < 0 || call->profile >= SIP_ACCOUNTS) {
        LOG_E("(%s)%s() profile (%d) NOT find\n", sip_stack.name, "reg_timer_task", call->profile);
    } else {
        int account = call->endpoint->index;
        LOG_D("===== registration timer ====%s=============================\n", "=");
        LOG_I("%s: %s %d: REGISTER pair %d", sip_stack.name, "endpoint", account, profiles[call->profile].current_server);
        account_status(account, "in progress");
        account_registrar_unknown(account);
        // Remembers which pair this REGISTER belongs to, so that a late timeout can be told from a
        // failure of the pair now in use.
        call->reg_pair = profiles[call->profile].current_server;
        send_register(call);
    }
    pthread_mutex_unlock(&sip_mutex);
}

// Unlike the main callback, this one leaves the account's status and registrar in the database
// alone, because a tester says nothing about the account's own registration.
void reg_tester_timer_task(su_root_magic_t *magic, su_timer_t *t, su_timer_arg_t *arg)
{
    (void)magic;
    (void)t;
    pthread_mutex_lock(&sip_mutex);
    struct sip_call *call = (struct sip_call *)arg;
    if (!is_reg_tester(call))
        LOG_W("%s(): reg is not actual - exiting\n", "reg_tester_timer_task");
    else if (call->profile < 0 || call->profile >= SIP_ACCOUNTS)
        LOG_E("(%s)%s() profile (%d) NOT Find\n", sip_stack.name, "reg_tester_timer_task", call->profile);
    else
        send_register(call);
    pthread_mutex_unlock(&sip_mutex);
}

/* A new handle for the record towards uri; NULL (record destroyed) when it cannot be made. */
static struct sip_call *renew_handle(struct sip_call *call, const char *uri, const char *proxy, unsigned first_ms)
{
    const struct sip_profile *p = &profiles[call->profile];
    const char *outbound = NULL;
    unsigned interval_ms = 0;
    // A renewed handle does not count as first, so it has keep-alive only when the profile
    // configures it.
    int keepalive = keepalive_of(p, 0, &outbound, &interval_ms);
    LOG_D("nutag_url<%s>", uri);
    LOG_D("proxy    <%s>", proxy);
    call->nh = register_handle(call, uri, proxy, keepalive, outbound, interval_ms);
    // The record itself still exists at this point, without a handle. The answer handlers pass it
    // to drop_registration() when they get NULL.
    if (!call->nh) {
        LOG_E("%s: endpoint %d: can't create nua handle!\n", sip_stack.name, call->endpoint->index);
        return NULL;
    }
    call->call_id = (uint32_t)-1;
    // An existing timer is not touched, so first_ms matters only for a record that has none. A
    // caller that wants another attempt sets the time itself, as failed() does.
    if (!call->registration_timer)
        arm_timer(call, first_ms, reg_timer_task);
    return call;
}

struct sip_call *restart_registration(struct sip_call *call)
{
    // The old handle goes first and the pointer is cleared at once, so that an early return leaves
    // no stale handle in the record. Clearing CALL_AUTH_TRIED lets the new handle answer one
    // challenge again.
    if (call->nh)
        nua_handle_destroy(call->nh);
    call->nh = NULL;
    call->flags &= ~CALL_AUTH_TRIED;
    if (call->profile < 0 || call->profile >= SIP_ACCOUNTS) {
        LOG_E(" sip: (%s)%s() profile (%d) NOT find\n", sip_stack.name, "restart_registration", call->profile);
        return NULL;
    }
    char registrar[300];
    // To and From are rebuilt as well as the registrar, because the current pair may have changed
    // since the record was made.
    if (get_cur_registrar(call->profile, registrar, sizeof registrar) < 0 || self_sip_reg_params_create(call) != 0) {
        LOG_E("%s: %s %d: can't create sip params for reregistration!\n", sip_stack.name, "endpoint",
              call->endpoint->index);
        return NULL;
    }
    LOG_I("reStart registration at %d expires\n", profiles[call->profile].Interval);
    char *uri = register_uri(call->home, call->profile, profiles[call->profile].current_server, registrar,
                             "registration restart");
    unsigned ms = 500u * call->endpoint->index + 1000u;
    LOG_I("%s() in %u seconds", "restart_registration", ms);
    return renew_handle(call, uri, registrar, ms);
}

// Replaces the registrar text of the profile's current pair. The text is emptied first, so a URL
// without a usable host leaves no registrar. "sip:reg.example.org:5080" becomes
// "reg.example.org:5080"; without a port only the host is stored.
void update_account_registrar(int profile, const char *url)
{
    if (!url) {
        LOG_E("%s(): wrong registrar pointer", "update_account_registrar");
        return;
    }
    struct sip_profile *p = get_profile(profile);
    char *server = p->servers[p->current_server].RegistrationServer;
    server[0] = '\0';
    char host[256], port[256];
    int parts = parse_host_port(url, host, port);
    if (parts == 1)
        snprintf(server, 256, "%s", host);
    else if (parts == 2 && snprintf(server, 256, "%s:%s", host, port) >= 256)
        server[0] = '\0'; // a target that does not fit is none

}

// Needs a message with a Contact, which self_r_register() checks beforehand. The Contact's URI
// serves as both request URI and next hop of the new handle, and the profile's registrar is
// changed only once that handle exists. On NULL the record remains for the caller to drop.
struct sip_call *process_302(struct sip_call *call, sip_t const *sip)
{
    if (call->nh)
        nua_handle_destroy(call->nh);
    call->nh = NULL;
    call->flags &= ~CALL_AUTH_TRIED;
    if (call->profile < 0 || call->profile >= SIP_ACCOUNTS) {
        LOG_E("%s: %s() profile (%d) NOT find", sip_stack.name, "process_302", call->profile);
        return NULL;
    }
    char *target = url_as_string(call->home, sip->sip_contact->m_url);
    if (!target || self_sip_reg_params_create(call) != 0)
        return NULL;
    unsigned ms = 500u * call->endpoint->index + 500u;
    LOG_I("%s() in %u seconds", "process_302", ms);
    if (!renew_handle(call, target, target, ms))
        return NULL;
    update_account_registrar(call->endpoint->index, target);
    return call;
}

/* The endpoint slot that holds call, or NULL. */
static struct endpoint_registration *slot_of(struct sip_call *call)
{
    for (int i = 0; i < SIP_ACCOUNTS; i++) {
        struct sip_endpoint *ep = &sip_stack.endpoints[i];
        if (ep->main_reg.call == call)
            return &ep->main_reg;
        if (ep->tester_reg.call == call)
            return &ep->tester_reg;
    }
    return NULL;
}

/* A record that could not be renewed leaves its slot. */
static void drop_registration(struct sip_call *call)
{
    struct endpoint_registration *slot = slot_of(call);
    if (slot) {
        endpoint_registration_destroy(slot, 0);
        return;
    }
    // For a record outside any slot the timer goes before the record, since its callback argument
    // points to it.
    su_timer_destroy(call->registration_timer);
    call->registration_timer = NULL;
    self_call_destroy(call);
}

// Expects expiry as an uptime value, or 0 when the answer carried none. Clearing the status first
// removes the traces of an earlier failure.
static void registered(struct sip_call *call, int account, time_t expiry)
{
    struct reg_status *rs = &accounts[account].reg_status;
    memset(rs, 0, sizeof *rs);
    rs->registered_since = sip_uptime();
    rs->expires = expiry;
    rs->state = 1;
    rs->last_status = 200;
    get_cur_registrar_host(call->profile, rs->registrar);
    call->flags |= CALL_REGISTERED;
    LOG_I("%s: endpoint %d: successfully registered\n", sip_stack.name, account);
    char now[32];
    time_t wall = time(NULL);
    struct tm tm;
    localtime_r(&wall, &tm);
    strftime(now, sizeof now, "%Y-%m-%d %H:%M:%S", &tm);
    // The column holds the moment of expiry in uptime seconds, not the seconds left.
    sql_update_account_registration_time(account, rs->registrar, now, (int)expiry);
    account_status(account, "done");
    // CALL_WAS_REGISTERED is set when an already registered record gets an answer, so a plain
    // refresh does not subscribe again.
    if (!(call->flags & CALL_WAS_REGISTERED))
        subscribe_register(account);
    call->flags &= ~CALL_WAS_REGISTERED;
    int vas = get_reinit_flag(REINIT_VAS);
    if (vas) {
        LOG_I("%s(): reinit remote VAS settings, lineFlags = 0x%x", "self_r_register", vas);
        initVASRemoteForLines((uint8_t)vas);
    }
    update_mwi_subscriptions();
}

static void failed(struct sip_call *call, int account)
{
    // The profile pointer and the account number are obtained before the restart, because the
    // record may be gone by the time they are used below.
    const struct sip_profile *p = &profiles[call->profile];
    LOG_I("retry register after %d seconds\n", p->ReRegisterInterval);
    struct sip_call *renewed = restart_registration(call);
    if (!renewed) {
        drop_registration(call);
    } else {
        // Overrides any shorter delay set by the restart: a ReRegisterInterval of 30 gives 30000
        // ms.
        arm_timer(renewed, 1000u * (unsigned)p->ReRegisterInterval, reg_timer_task);
    }
    account_status(account, "failed");
    account_registrar_unknown(account);
}

void self_r_register(int status, char const *phrase, nua_handle_t *nh, struct sip_call *call, sip_t const *sip)
{
    (void)nh;
    if (!is_reg_actual(call) && !is_reg_tester(call)) {
        LOG_W("%s(): reg is not actual - exiting\n", "self_r_register");
        return;
    }
    int tester = is_reg_tester(call);
    int account = call->endpoint->index;
    time_t expiry = 0;
    // The lifetime in the answer is turned into a moment on the uptime clock: 3600 seconds at
    // uptime 100 gives 3700. The Expires header is used when present, otherwise the expires value
    // of the endpoint's own Contact.
    if (sip && sip->sip_expires)
        expiry = sip_uptime() + (time_t)sip->sip_expires->ex_delta;
    else if (sip_contact_t *own = find_own_contact(call, sip))
        expiry = own->m_expires ? sip_uptime() + atol(own->m_expires) : 0;
    LOG_I("%s: endpoint %d: REGISTER%s: %03d %s", sip_stack.name, account, tester ? "(tester)" : "", status,
          phrase ? phrase : "");
    // Moves the registered state into CALL_WAS_REGISTERED before clearing it. If a refresh is
    // challenged, the 401 sets the mark and the following 200 still finds it, so the account is
    // not subscribed a second time.
    if (call->flags & CALL_REGISTERED)
        call->flags |= CALL_WAS_REGISTERED;
    call->flags &= ~CALL_REGISTERED;
    if (call->profile < 0 || call->profile >= SIP_ACCOUNTS) {
        LOG_E("(%s)%s() profile (%d) NOT find\n", sip_stack.name, "self_r_register", call->profile);
        return;
    }
    int profile = call->profile;
    if (tester) {
        // 408 and 503 mean the main pair is still out of reach, so testing continues. Any other
        // final answer, even 401 or 403, proves that it responds, and the profile goes back to it.
        // Provisional answers change nothing.
        if (status == 503 || status == 408)
            restart_main_register_tester(profile);
        else if (status >= 200)
            switch_server_main(profile);
        return;
    }
    if (status == 200) {
        registered(call, account, expiry);
        return;
    }
    if (status < 200)
        return;
    // Also written for a challenge that is about to be answered; a 200 to the retry overwrites it
    // in registered().
    struct reg_status *rs = &accounts[account].reg_status;
    rs->registered_since = 0;
    rs->expires = 0;
    rs->state = 2;
    rs->last_status = status;
    const struct sip_profile *p = &profiles[profile];
    // One attempt per handle: if the retry is challenged again, the flag is already set and the
    // answer is treated as a failure.
    if ((status == 401 || status == 407) && !(call->flags & CALL_AUTH_TRIED)) {
        LOG_I("%s: %s %d: trying to authenticate REGISTER", sip_stack.name, "endpoint", account);
        if (self_authenticate(call->nh, call->endpoint, call, sip)) {
            call->flags |= CALL_AUTH_TRIED;
            return;
        }
    }
    call->flags &= ~CALL_AUTH_TRIED;
    // A redirection without a usable Contact is a failure like any other.
    if (status == 302 && sip && sip->sip_contact && sip->sip_contact->m_url->url_host) {
        const url_t *u = sip->sip_contact->m_url;
        LOG_I("New address: %s%s%s%s%s", u->url_user ? u->url_user : "", u->url_user ? "@" : "", u->url_host,
              u->url_port ? ":" : "", u->url_port ? u->url_port : "");
        struct sip_call *renewed = process_302(call, sip);
        if (!renewed)
            drop_registration(call);
        else
            arm_timer(renewed, 500u * (unsigned)p->ReRegisterInterval, reg_timer_task);
        return;
    }
    if ((status == 408 || status == 503) && p->proxy_count > 1) {
        // Switches only if the REGISTER went to the pair still in use. If another account's
        // failure has already moved the profile from pair 0 to 1, a late 408 from pair 0 must not
        // push it on again. With a single proxy these statuses go to failed() instead.
        if (call->reg_pair == p->current_server)
            switch_server_next(profile);
        return;
    }
    if (status >= 300)
        failed(call, account);
}

// A return of 1 means an answer is to come, and the record must live until self_r_unregister() has
// handled it. With 0 nothing was sent and there is nothing to wait for.
int self_unregister(struct sip_call *call)
{
    if (!call || !call->nh || !(call->flags & CALL_REGISTERED))
        return 0;
    nua_unregister(call->nh, TAG_END());
    account_status(call->endpoint->index, "off");
    return 1;
}

/* Answer to an un-REGISTER (the dispatcher's row for nua_r_unregister with a record). */
void self_r_unregister(int status, nua_handle_t *nh, struct sip_call *call, sip_t const *sip)
{
    int account = call->endpoint ? call->endpoint->index : 0;
    int replacement_registered = 0;
    // An unreachable old server can answer after a newer record has taken the main slot. If that
    // one is already registered, the account's status belongs to it and must not be wiped below.
    if (status == 408 || status == 503) {
        struct sip_call *current = call->endpoint ? call->endpoint->main_reg.call : NULL;
        if (current && current != call)
            replacement_registered = (current->flags & CALL_REGISTERED) != 0;
    }
    if (status == 100 || status < 200)
        return;
    // A challenged un-REGISTER gets one authenticated retry, like a REGISTER.
    if ((status == 401 || status == 407) && !(call->flags & CALL_AUTH_TRIED)) {
        if (self_authenticate(nh, call->endpoint, call, sip)) {
            call->flags |= CALL_AUTH_TRIED;
            return;
        }
    }
    LOG_I("%s: endpoint %d: un-REGISTER answered %d\n", sip_stack.name, account, status);
    // Counts the registered records of all slots, main and tester, apart from this one. It is done
    // before the cleanup, while call can still be compared and read.
    int others = 0;
    for (int i = 0; i < SIP_ACCOUNTS; i++) {
        struct sip_endpoint *ep = &sip_stack.endpoints[i];
        struct sip_call *m = ep->main_reg.call, *t = ep->tester_reg.call;
        others += m && m != call && (m->flags & CALL_REGISTERED);
        others += t && t != call && (t->flags & CALL_REGISTERED);
    }
    call->flags &= ~(CALL_REGISTERED | CALL_AUTH_TRIED);
    // A pending timer would still carry the record's address, so it is removed before the record
    // may be destroyed.
    if (call->registration_timer) {
        su_timer_destroy(call->registration_timer);
        call->registration_timer = NULL;
    }
    if (!replacement_registered)
        memset(&accounts[account].reg_status, 0, sizeof accounts[account].reg_status);
    nua_handle_destroy(nh);
    call->nh = NULL;
    // A record that left its slot while waiting for this answer ends here.
    if (!slot_of(call))
        self_call_destroy(call);
    // Set only when this was the last registered record, so the flag tells that no registration is
    // left to withdraw.
    if (!others)
        sip_stack.registrations_done = 1;
}
