/* Server pairs of a profile: switching between them and testing the main pair. */
#include <stdio.h>
#include <string.h>

#include <sofia-sip/nua_tag.h>
#include <sofia-sip/sip_header.h>

#include "core/pbx_ports.h"
#include "sip/stack/pbx_sip_params.h"
#include "sip/stack/pbx_sip_register.h"

// Moves the accounts of a profile between server pairs, pair 0 being the main one, and looks for
// the way back to it. switch_server registers the enabled accounts on the new pair and then calls
// re_start_main_tester. The tester is either a trial registration or a timer that sends OPTIONS to
// the main proxy. Answers to OPTIONS reach self_r_options, which re-arms the timer or returns the
// profile to pair 0. OPTIONS testers are recognised by their timer or handle pointer, so those
// fields in sip_stack.testers must stay current.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

static int valid_profile(int profile, const char *fn)
{
    if (profile >= 0 && profile < SIP_ACCOUNTS)
        return 1;
    LOG_E("%s() profile (%d) NOT existed\n", fn, profile);
    return 0;
}

void clear_reg_testers(int profile)
{
    if (!valid_profile(profile, "clear_reg_testers"))
        return;
    struct reg_tester *rt = &sip_stack.testers[profile];
    rt->wat = 0;
    if (rt->nh)
        nua_handle_destroy(rt->nh);
    rt->nh = NULL;
    su_timer_destroy(rt->timer);
    // With both pointers cleared, options_test_timer_task and self_r_options no longer find this
    // tester, and a second call here does no harm.
    rt->timer = NULL;
}

void switch_server(int profile, int pair)
{
    LOG_I("================ %s ===================\n", "switch_server");
    if (!valid_profile(profile, "switch_server"))
        return;
    struct sip_profile *p = &profiles[profile];
    if (p->current_server == pair) {
        LOG_W("already on the target pair %d\n", pair);
        return;
    }
    LOG_I("switch to servers pair %d for profile %d\n", pair, profile);
    // Set before re_start_main_tester runs at the end, because that function reads it and does
    // nothing on pair 0.
    p->current_server = pair;
    // Going back to pair 0 starts no new tester, so this call is what ends the OPTIONS test there.
    clear_reg_testers(profile);
    for (int i = 0; i < SIP_ACCOUNTS; i++) {
        if (accounts[i].profile != profile)
            continue;
        struct sip_endpoint *ep = &sip_stack.endpoints[i];
        endpoint_registration_destroy(&ep->main_reg, 1);
        endpoint_registration_destroy(&ep->tester_reg, 1);
        struct reg_status *rs = &accounts[i].reg_status;
        rs->registered_since = 0;
        rs->expires = 0;
        if (accounts[i].enabled) {
            rs->state = 2;
            LOG_W("%s: endpoint %d: registering %s on pair %d\n", sip_stack.name, i, accounts[i].AuthUsername, pair);
            // The old record, if it waits for its un-REGISTER answer, leaves the slot.
            ep->main_reg.call = NULL;
            start_registration(ep, 0);
        } else {
            rs->state = 0;
        }
    }
    re_start_main_tester(profile);
}

void switch_server_main(int profile)
{
    if (valid_profile(profile, "switch_server_main"))
        switch_server(profile, 0);
}

void switch_server_next(int profile)
{
    if (!valid_profile(profile, "switch_server_next"))
        return;
    const struct sip_profile *p = &profiles[profile];
    // The modulo keeps the index inside servers, and proxy_count is the highest pair allowed. With
    // proxy_count 1, pair 0 leads to 1 and pair 1 leads back to 0.
    int next = (p->current_server + 1) % VOIP_PROXIES;
    if (next > p->proxy_count)
        next = 0;
    // A pair without a ProxyServer is passed over for the main one, except that profile 0 may use
    // a pair that has only a dhcp_server.
    if (!p->servers[next].ProxyServer[0] && !(profile == 0 && p->servers[next].dhcp_server[0]))
        next = 0;
    switch_server(profile, next);
}

void restart_main_register_tester(int profile)
{
    LOG_I("================ %s ===================\n", "restart_main_register_tester");
    if (!valid_profile(profile, "restart_main_register_tester"))
        return;
    if (profiles[profile].current_server == 0) {
        LOG_I("already on the home pair %d\n", 0);
        return;
    }
    int started = 0;
    for (int i = 0; i < SIP_ACCOUNTS; i++) {
        if (accounts[i].profile != profile)
            continue;
        struct sip_endpoint *ep = &sip_stack.endpoints[i];
        endpoint_registration_destroy(&ep->tester_reg, 0);
        // One enabled account is enough to probe the main registrar. The loop still goes on, so
        // that old test registrations of the other accounts are removed.
        if (!started && accounts[i].enabled) {
            LOG_I("%s: endpoint %d: testing the main registrar as %s\n", sip_stack.name, i, accounts[i].AuthUsername);
            start_registration(ep, 1);
            started = 1;
        }
    }
}

void re_start_main_tester(int profile)
{
    if (!valid_profile(profile, "re_start_main_tester"))
        return;
    struct sip_profile *p = &profiles[profile];
    if (p->current_server == 0 || p->ProxyServerControlMethod == 0 || p->proxy_mode != 2)
        return;
    if (p->ProxyServerControlMethod == 2) {
        restart_main_register_tester(profile);
        return;
    }
    if (p->ProxyServerControlMethod != 1) {
        LOG_E("%s() test %d, pair idx %d, mode %d", "re_start_main_tester", p->ProxyServerControlMethod,
              p->current_server, p->proxy_mode);
        return;
    }
    struct reg_tester *rt = &sip_stack.testers[profile];
    char proxy_host[256];
    get_server_host_port(profile, SERVER_PROXY, proxy_host, NULL, 0, NULL);
    char from[300], to[300], uri[300];
    snprintf(from, sizeof from, "sip:proxy_tester@%s", p->Domain[0] ? p->Domain : sip_stack.public_address);
    snprintf(to, sizeof to, "sip:%s", p->Domain[0] ? p->Domain : proxy_host);
    // The request goes to pair 0 whatever pair is in use, since its return is what the test waits
    // for.
    snprintf(uri, sizeof uri, "sip:%s", p->servers[0].ProxyServer);
    LOG_I("%s(): testing proxy <%s>%s", "re_start_main_tester", p->OutboundMode ? p->servers[0].dhcp_server
                                                                                 : p->servers[0].ProxyServer,
          p->OutboundMode ? ", <outbound>" : "");
    nua_t *nua = (nua_t *)get_nua_by_port(5060, 1);
    if (!nua)
        nua = (nua_t *)get_nua_by_port(accounts[profile].user_agent_port, 1);
    if (rt->nh)
        nua_handle_destroy(rt->nh);
    // The handle carries no magic, so its answer reaches the dispatcher without a call and
    // self_r_options can know it only by this pointer.
    rt->nh = nua ? nua_handle(nua, NULL, NUTAG_URL(uri), SIPTAG_FROM_STR(from), SIPTAG_TO_STR(to), TAG_END()) : NULL;
    if (!rt->nh) {
        LOG_E("%s: can't create main tester nua handle!\n", sip_stack.name);
        return;
    }
    // With an outbound proxy configured, the test is routed through the main pair's dhcp_server,
    // so its result covers that hop too.
    if (p->OutboundMode && p->proxy_mode == 2 && p->dhcp_server_count && p->servers[0].dhcp_server[0]) {
        char proxy[300];
        snprintf(proxy, sizeof proxy, "sip:%s", p->servers[0].dhcp_server);
        nua_set_hparams(rt->nh, NUTAG_PROXY(proxy), TAG_END());
    }
    su_timer_destroy(rt->timer);
    LOG_I("start main tester (homing, current is not main, options test is on)");
    // su_timer_set fires once: the first OPTIONS leaves after one ProxyServerControlPeriod, in
    // milliseconds, and self_r_options must arm the timer for any further one.
    rt->timer = su_timer_create(su_root_task(sip_stack.root), (su_duration_t)p->ProxyServerControlPeriod);
    su_timer_set(rt->timer, options_test_timer_task, NULL);
}

void options_test_timer_task(su_root_magic_t *magic, su_timer_t *t, su_timer_arg_t *arg)
{
    (void)magic;
    (void)arg;
    // The timer does not come through self_callback, which takes this lock for the event handlers,
    // so it is taken here.
    pthread_mutex_lock(&sip_mutex);
    LOG_D("======== main tester timer ==%s=============================\n", "=");
    int found = -1;
    // The timer was set with a NULL argument, so the profile is found by comparing timer pointers.
    for (int p = 0; p < SIP_ACCOUNTS && found < 0; p++)
        if (sip_stack.testers[p].timer == t)
            found = p;
    if (found < 0)
        LOG_E("(%s)%s() profile (%d) NOT find\n", sip_stack.name, "options_test_timer_task", -1);
    else if (sip_stack.testers[found].nh)
        nua_options(sip_stack.testers[found].nh, TAG_END());
    pthread_mutex_unlock(&sip_mutex);
}

int self_r_options(int status, nua_handle_t *nh)
{
    LOG_D("== main tester got answer ===%s=============================", "=");
    int found = -1;
    // Idle testers hold a NULL handle, so without the nh test in the condition a NULL nh would
    // match the first of them.
    for (int p = 0; nh && p < SIP_ACCOUNTS && found < 0; p++)
        if (sip_stack.testers[p].nh == nh)
            found = p;
    if (found < 0) {
        LOG_W("%s() profile (%d) NOT find\n", "self_r_options", -1);
        // 0 tells on_options_answer that this is not the tester's answer; it then destroys the
        // handle if no call owns it.
        return 0;
    }
    // A provisional answer decides nothing, but it is still claimed so that the handle survives
    // until the final one.
    if (status < 200)
        return 1;
    // 408 and 5xx count as unreachable, so 503 waits another period. Any other final status, even
    // 404, shows that the main proxy answers and brings the profile back to it.
    if (status == 408 || (status >= 500 && status <= 599)) {
        LOG_I("%s() status %d: main proxy unreachable - just reset timer", "self_r_options", status);
        struct reg_tester *rt = &sip_stack.testers[found];
        if (rt->timer)
            su_timer_set_interval(rt->timer, options_test_timer_task, NULL,
                                  (su_duration_t)profiles[found].ProxyServerControlPeriod);
    } else {
        // A change of pair destroys nh through clear_reg_testers, so the handle must not be used
        // after this.
        switch_server_main(found);
    }
    return 1;
}

/* A transport event of a user agent: the registrations of the profile on that agent start
 * again, on the next pair when the connection broke. */
void self_i_network_changed(nua_t *nua, const char *phrase)
{
    if (!nua)
        return;
    int profile = -1;
    // Several profiles can share one agent; the first enabled one found is taken.
    for (int p = 0; p < SIP_ACCOUNTS && profile < 0; p++)
        if (profiles[p].Enable && profiles[p].iport && profiles[p].iport->nua == (void *)nua)
            profile = p;
    if (profile < 0)
        return;
    struct sip_endpoint *ep = &sip_stack.endpoints[profile];
    // Without a live registration handle there is nothing to restart.
    if (!ep->main_reg.call || !ep->main_reg.call->nh)
        return;
    endpoint_registration_destroy(&ep->main_reg, 0);
    endpoint_registration_destroy(&ep->tester_reg, 0);
    // The match is exact: any other phrase, or none, registers again on the current pair.
    if (phrase && strcmp(phrase, "Broken pipe") == 0)
        switch_server_next(profile);
    else
        start_registration(ep, 0);
}
