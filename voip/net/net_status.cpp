/* Network status: start-up wait, status reports, interface set-up and DHCP options. */
#include "net/net_status.h"
#include "phone/parley.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "core/app.h"
#include "database/database.h"
#include "init_config/init_config.h"
#include "net/net.h"
#include "net/pbx_net.h"
#include "core/pbx_ports.h"
#include "links/send_message_to_modules.h"
#include "core/trace.h"

// Takes the program from no network to started protocol modules and reacts to later network and
// DHCP changes. At start waiting_network blocks until a usable interface is reported and stores it
// in voip_cfg.conn; processInternetResponse then takes the addresses from that interface, and
// check_net_inited starts the modules once net_init_state is 2. At run time a status report is
// compared with voip_cfg.conn and at most raises a flag, while DHCP option changes update servers
// or domains in profiles and end in config_reinit.
#define LOG_SRC "init_config"
#include "core/voip_log.h"

/* A status request that got no answer is sent again after this long. */
static const int NETWORK_RESEND_MS = 2000;
static const int NETWORK_POLL_MS = 20;

static int net_init_state;

int get_net_init_state(void)
{
    return __atomic_load_n(&net_init_state, __ATOMIC_SEQ_CST);
}

void set_net_init_state(int state)
{
    __atomic_store_n(&net_init_state, state, __ATOMIC_SEQ_CST);
}

static int64_t monotonic_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The cast comes before the multiplication, since a 32-bit time_t times 1000 would overflow
    // after about 24 days of uptime.
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static void log_status(const network_connection_status *st)
{
    LOG_D("eNetworkConnectionStatus { iface: %s; status: %s(%d); link: %s(%d) }", st->iface,
          st->status == 1 ? "ready" : "notReady", st->status, st->link == 0 ? "up" : "down", st->link);
}

void waiting_network(void)
{
    LOG_I("Waiting for the network: connection status asked of the network daemon");
    sendGetNetworkConnectionStatus();
    int64_t asked_at = monotonic_ms();
    for (;;) {
        if (stop_flag.load())
            voip_shutdown();
        // The daemon may start after us or lose the request: ask again at a steady pace.
        if (monotonic_ms() - asked_at >= NETWORK_RESEND_MS) {
            sendGetNetworkConnectionStatus();
            asked_at = monotonic_ms();
        }
        uint8_t *frame = GetMsgFromQueueNoWait();
        if (!frame) {
            waitTimer(0, NETWORK_POLL_MS);
            continue;
        }
        const broker_msg *hdr = (const broker_msg *)frame;
        network_connection_status st;
        int done = 0;
        if (parse_network_connection_status(frame + BROKER_HEADER_LEN, hdr->len, &st) == 0) {
            log_status(&st);
            struct connection_status *cs = &voip_cfg.conn;
            // Taken before the stored status is overwritten. The wait ends on the change to
            // usable: status 0, link 0 followed by status 1, link 0 finishes it.
            int was_ready = cs->status == 1 && cs->link == 0;
            snprintf(cs->iface, sizeof cs->iface, "%s", st.iface);
            cs->status = st.status;
            cs->link = st.link;
            if (st.status == 1 && st.link == 0 && !was_ready) {
                LOG_I("Network connection is active. Cancel network waiting");
                done = 1;
            }
        }
        free(frame);
        if (done)
            return;
    }
}

void processNetworkConnectionStatus(const uint8_t *payload, uint32_t len)
{
    network_connection_status st;
    if (parse_network_connection_status(payload, len, &st) < 0)
        return;
    log_status(&st);
    const struct connection_status *cs = &voip_cfg.conn;
    // The stored status is left as it is, so each report that differs from it raises the flag
    // again.
    if (strcmp(st.iface, cs->iface) != 0 || st.link != cs->link || st.status != cs->status) {
        LOG_I("Network connection is changed");
        set_network_changed(1);
    }
}

static const char *status_name(int v)
{
    return v == -1 ? "Init" : v == 0 ? "NotReady" : v == 1 ? "Ready" : "Unknown";
}

static const char *link_name(int v)
{
    return v == -1 ? "Init" : v == 0 ? "Up" : v == 1 ? "Down" : "Unknown";
}

void processInternetResponse(config_object *obj)
{
    if (get_trace_settings().app_mask & 16)
        obj->postLoad(obj);
    voip_route_table = 254;
    lldp_voice_policy policy;
    if (sql_get_lldp_dscp(&policy) == 0) {
        voip_cfg.lldp_dscp_defined = policy.Defined;
        voip_cfg.lldp_dscp = policy.DSCP;
    }
    const struct connection_status *cs = &voip_cfg.conn;
    LOG_I("%s(): Current connection status {iface: %s; status: %s(%d); link: %s(%d)}",
          "processInternetResponse", cs->iface, status_name(cs->status), cs->status, link_name(cs->link),
          cs->link);
    struct sockaddr_in sin;
    // Makes sure the interface has an address before init_net_config relies on it; sin serves only
    // this check and the log, as init_net_config reads the address again.
    if (get_local_ip(cs->iface, &sin) < 0) {
        LOG_W("No ip address was detected on %s interface. VoIP will be reboot!", cs->iface);
        app_request_stop();
        return;
    }
    init_net_config(cs->iface);
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &sin.sin_addr, text, sizeof text);
    LOG_I("VoIP started at %s interface (IPv4 %s)", cs->iface, text);
}

void init_net_config(const char *iface)
{
    LOG_D("%s: load\n", "init_net_config");
    if (!iface || !iface[0])
        return;
    // Both slots take the same interface. If either fails, the addresses in voip_cfg keep their
    // previous values, since they are copied only below.
    if (net_init_local_ip(iface, 0) < 0 || net_init_local_ip(iface, 1) < 0) {
        LOG_W("Can't init signalling and RTP interfaces\n");
        return;
    }
    snprintf(voip_cfg.signalling_address, sizeof voip_cfg.signalling_address, "%s", net_local_ip[0].text);
    for (int n = 0; n < VOIP_ACCOUNTS; n++)
        if (!profiles[n].PublicIPAddress[0])
            snprintf(profiles[n].PublicIPAddress, sizeof profiles[n].PublicIPAddress, "%s",
                     voip_cfg.signalling_address);
    LOG_I("Signalling IP is %s\n", voip_cfg.signalling_address);
    snprintf(voip_cfg.rtp_address, sizeof voip_cfg.rtp_address, "%s", net_local_ip[1].text);
    LOG_I("RTP IP is %s\n", voip_cfg.rtp_address);
}

void check_net_inited(void)
{
    if (get_net_init_state() != 2)
        return;
    // On failure the state stays 2, so the next main-loop pass tries again.
    if (pbx_net_getip(voip_cfg.conn.iface) < 0)
        return;
    LOG_I("Net inited - configure protocol models\n");
    init_protocols();
    // Set last, so the network monitor does not see 1 before the modules are started; leaving
    // state 2 also prevents a second start.
    set_net_init_state(1);
}

void processDhcpOptionsChanged(const uint8_t *payload, uint32_t len)
{
    if (len < 17)
        return;
    clear_reinit_flags();
    int servers = 0;
    if (payload[16]) {
        // The SIP engine's threads read the server entries under the SIP mutex.
        pthread_mutex_lock(&sip_mutex);
        servers = dhcp_load_option_120(0);
        pthread_mutex_unlock(&sip_mutex);
    }
    if (payload[6])
        dhcp_load_option_15();
    // A change of option 15 flags the lines in any case, one of option 120 only if its server list
    // was taken over. config_reinit runs either way.
    if (payload[6] || (payload[16] && servers))
        set_reinit_flag(REINIT_LINES, 1);
    config_reinit();
}

// Puts the space-separated addresses of option 120 into the first profile's server entries.
// Returns 1 when the new list is in use, else 0. The caller holds sip_mutex, as the entries are
// rewritten in place.
int dhcp_load_option_120(int profile)
{
    (void)profile; // always the first profile
    struct sip_profile *p = &profiles[0];
    LOG_D("trying to process opt120...\n");
    char text[1024];
    if (sql_get_dhcp_option(120, text, sizeof text) < 0)
        return 0;
    if (!text[0]) {
        // An empty option matters only if servers were taken from it before; then the program is
        // asked to stop.
        if (voip_cfg.dhcp120_backup.taken)
            app_request_stop();
        return 0;
    }
    // Saved once, so that a second option change does not overwrite the configured servers with
    // ones that came from DHCP.
    if (!voip_cfg.dhcp120_backup.taken) {
        memcpy(voip_cfg.dhcp120_backup.servers, p->servers, sizeof p->servers);
        voip_cfg.dhcp120_backup.taken = 1;
    }
    p->proxy_mode = p->ProxyServerMode ? p->ProxyServerMode : 2;
    int filled = 0;
    int stopped_at_first = 0;
    char *save = NULL;
    for (char *addr = strtok_r(text, " ", &save); addr && filled < VOIP_PROXIES;
         addr = strtok_r(NULL, " ", &save)) {
        struct proxy_entry *e = &p->servers[filled];
        if (!e->ProxyServer[0] || p->OutboundMode != 0)
            snprintf(e->ProxyServer, sizeof e->ProxyServer, "%s", addr);
        // With OutboundMode 0 a configured registrar is not replaced here and ends the loop.
        // OutboundMode turns 1 after a successful load, so a later option does overwrite these
        // entries.
        if (e->RegistrationServer[0] && p->OutboundMode == 0) {
            stopped_at_first = filled == 0;
            break;
        }
        snprintf(e->RegistrationServer, sizeof e->RegistrationServer, "%s", addr);
        snprintf(e->dhcp_server, sizeof e->dhcp_server, "%s", addr);
        // One bit per entry: two servers on an empty mask give 1 | 2 = 3.
        p->registration_mask |= 1u << filled;
        filled++;
    }
    if (p->registration_mask == 0)
        sql_update_account_registration_status(0, "off");
    LOG_I("%s(): summary %d servers added\n", "dhcp_load_option_120", filled);
    if (filled == 0 || stopped_at_first)
        return 0;
    p->OutboundMode = 1;
    p->current_server = 0;
    p->proxy_count = filled;
    p->dhcp_server_count = filled;
    // Clears leftovers: with 2 new servers after 3 old ones, entry 2 loses both names, so no old
    // server remains behind the new list.
    for (int i = filled; i < VOIP_PROXIES; i++) {
        p->servers[i].RegistrationServer[0] = '\0';
        p->servers[i].ProxyServer[0] = '\0';
    }
    return 1;
}

void dhcp_load_option_15(void)
{
    char domain[256];
    if (sql_get_dhcp_option(15, domain, sizeof domain) < 0 || !domain[0])
        return;
    // A domain already set is kept, so DHCP supplies only a missing one.
    for (int n = 0; n < VOIP_ACCOUNTS; n++)
        if (!profiles[n].Domain[0])
            snprintf(profiles[n].Domain, sizeof profiles[n].Domain, "%s", domain);
}
