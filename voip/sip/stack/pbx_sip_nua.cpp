/* User agents: one per distinct local SIP port, their parameters, the Supported list. */
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <sofia-sip/nta_tag.h>
#include <sofia-sip/soa_tag.h>
#include <sofia-sip/tport_tag.h>

#include "phone/run_root.h"
#include "sip/pbx_sip.h"

// Runs the life of the Sofia-SIP user agents, from bind to destruction. create_port_nuas() walks
// the profiles and creates an agent for each new port, later profiles on that port borrowing the
// pointer; init_nua_params() then sets parameters on what was created, and destroy_all_nuas()
// releases it after shutdown. The agents hang on profiles[].iport->nua and are handled here under
// config_mutex. Creation must come before init_nua_params(), which passes over ports without an
// agent.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

#define NUA_SOCKET_BUFFER 1048576

/* The bind URL's transport parameter. Both UDP and TCP are bound by leaving it out: the
 * stock stack's split of a list such as "udp,tcp" reads an array that has gone out of scope
 * (a crash seen here). */
static const char *transport_param(int transport)
{
    switch (transport) {
    case TRANSPORT_UDP_TCP:
    case TRANSPORT_TCP_UDP: return "";
    case TRANSPORT_UDP: return ";transport=udp";
    // Any other value ends up as TCP. TLS does not come here, since create_port_nuas() builds its
    // sips URL itself.
    default: return ";transport=tcp";
    }
}

/* The profile whose agent p shares (an earlier profile on the same port), or -1. */
static int sharing_profile(int p)
{
    // Looks only at lower profiles that already have an agent: with profiles 0 and 2 on port 5060,
    // p = 2 gives 0 and p = 0 gives -1.
    for (int q = 0; q < p; q++)
        if (profiles[q].iport && profiles[q].iport->nua && profiles[q].iport->port == profiles[p].iport->port)
            return q;
    return -1;
}

// One SRTP account on the profile is enough to switch SRTP on for its whole agent.
static int profile_srtp(int p)
{
    for (int a = 0; a < SIP_ACCOUNTS; a++)
        if (accounts[a].profile == p && accounts[a].srtp_enabled)
            return 1;
    return 0;
}

static nua_t *create_nua(int p, const char *url, int dscp)
{
    const struct sip_profile *prof = &profiles[p];
    int tls = prof->Transport == TRANSPORT_TLS;
    int srtp = profile_srtp(p);
    char cert_dir[PATH_MAX];
    if (run_root_path(cert_dir, sizeof cert_dir, SIP_CERTIFICATE_DIR) < 0)
        return NULL;
    // A TLS server must prove it is the host we asked for, with a chain to cafile.pem.
    return nua_create(sip_stack.root, self_callback, NULL,
                      TAG_IF(tls, NUTAG_SIPS_URL(url)),
                      TAG_IF(tls, NUTAG_CERTIFICATE_DIR(cert_dir)),
                      TAG_IF(tls, TPTAG_TLS_VERIFY_POLICY(TPTLS_VERIFY_SUBJECTS_OUT)),
                      TAG_IF(!tls, NUTAG_URL(url)),
                      TAG_IF(srtp, SOATAG_SRTP_ENABLE(1)),
                      TAG_IF(srtp, SOATAG_SRTP_CONFIDENTIALITY(1)),
                      TAG_IF(srtp, SOATAG_SRTP_INTEGRITY(1)),
                      TPTAG_TOS(dscp << 2),
                      TPTAG_UDP_RMEM(NUA_SOCKET_BUFFER),
                      TPTAG_UDP_WMEM(NUA_SOCKET_BUFFER),
                      TAG_END());
}

// Returns -1 at the first agent that cannot be made, leaving earlier ones in their iports, and 0
// otherwise. The mutex is held throughout, because create_nua() and its helpers read the shared
// profiles without locking.
int create_port_nuas(void)
{
    pthread_mutex_lock(&config_mutex);
    for (int p = 0; p < SIP_ACCOUNTS; p++) {
        struct sip_iport *ip = profiles[p].iport;
        if (!ip)
            continue;
        int q = sharing_profile(p);
        if (q >= 0) {
            // A second bind to the same port would clash, so the agent is shared; its transport
            // and SRTP settings stay those of the profile that created it.
            ip->nua = profiles[q].iport->nua;
            continue;
        }
        char url[1024];
        const char *addr = voip_cfg.signalling_address;
        // With A as the signalling address, port 5060 and UDP with TCP give sip:A:5060;maddr=A,
        // and TLS on 5061 gives sips:A:5061;maddr=A;transport=tls.
        if (profiles[p].Transport == TRANSPORT_TLS)
            snprintf(url, sizeof url, "sips:%s:%d;maddr=%s;transport=tls", addr, ip->port, addr);
        else
            snprintf(url, sizeof url, "sip:%s:%d;maddr=%s%s", addr, ip->port, addr,
                     transport_param(profiles[p].Transport));
        LOG_I("Bind SIP to %s\n", url);
        // A DSCP learnt by LLDP wins over the configured one. create_nua() shifts it two bits left
        // into the TOS byte, so DSCP 46 becomes 184.
        int dscp = voip_cfg.lldp_dscp_defined ? voip_cfg.lldp_dscp : voip_cfg.sip_dscp;
        LOG_I("line%d Port: %d, SIP DSCP %d\n", p, ip->port, dscp);
        ip->nua = create_nua(p, url, dscp);
        if (!ip->nua) {
            LOG_E("nua_create error [%s] error: %s", url, strerror(errno));
            // Agents made so far are shut down and destroyed by the stack thread's teardown.
            pthread_mutex_unlock(&config_mutex);
            return -1;
        }
    }
    pthread_mutex_unlock(&config_mutex);
    return 0;
}

// Lists the options this one profile supports, unlike the fixed list that init_nua_params() gives
// to each agent.
void get_support_params(int profile, char buf[256])
{
    if (profile < 0 || profile >= SIP_ACCOUNTS) {
        LOG_W("%s() profile (%d) NOT Find\n", "get_support_params", profile);
        return;
    }
    const struct sip_profile *p = &profiles[profile];
    const char *items[4];
    int n = 0;
    if (p->TimerEnable)
        items[n++] = "timer";
    if (p->Use100Rel != 2)
        items[n++] = "100rel";
    if (p->UseReplaces)
        items[n++] = "replaces";
    if (accounts[profile].intercom.enabled)
        items[n++] = "answermode";
    size_t len = 0;
    buf[0] = '\0';
    for (int i = 0; i < n; i++) {
        int w = snprintf(buf + len, 256 - len, "%s%s", i ? ", " : "", items[i]);
        // snprintf() returns the length it wanted, so a value of at least the room left means the
        // text was cut. All four items take 35 characters, well inside 256.
        if (w < 0 || (size_t)w >= 256 - len)
            break;
        len += (size_t)w;
    }
    LOG_D("%s: %s: profile %d supported: '%s'\n", sip_stack.name ? sip_stack.name : "sip", "get_support_params",
          profile, buf);
}

// Sets each agent's parameters from its profile. An agent shared by several profiles is set once
// for each, so the values of the highest-numbered one remain.
void init_nua_params(void)
{
    static const char supported[] = "timer, 100rel, replaces, answermode";
    pthread_mutex_lock(&config_mutex);
    LOG_I("Media IP is %s\n", voip_cfg.rtp_address);
    LOG_I("Supported: '%s'\n", supported);
    for (int p = 0; p < SIP_ACCOUNTS; p++) {
        struct sip_iport *ip = profiles[p].iport;
        if (!ip)
            continue;
        LOG_I("init nua for %d\n", ip->port);
        if (!ip->nua)
            continue;
        const struct sip_profile *prof = &profiles[p];
        // The zero AUTO tags leave answering, ACKs and redirects to the application. TimerB is
        // passed as 64 times T1, its standard length: a T1 of 500 ms goes with 32000 ms. A zero
        // udp_mtu leaves the stack's own limit.
        nua_set_params((nua_t *)ip->nua,
                       NUTAG_USER_AGENT(sip_stack.user_agent),
                       NUTAG_SESSION_REFRESHER(nua_no_refresher),
                       SOATAG_CAPS_SDP_STR(sip_stack.caps_sdp[0]),
                       SOATAG_ADDRESS(voip_cfg.rtp_address),
                       NUTAG_SOA_NAME("default"),
                       NUTAG_SESSION_TIMER(1800),
                       NUTAG_MIN_SE(120),
                       NUTAG_ENABLEMESSAGE(1),
                       NUTAG_ENABLEINVITE(1),
                       NTATAG_MAX_PROCEEDING(1000),
                       NUTAG_AUTOANSWER(0),
                       NUTAG_AUTOACK(0),
                       NUTAG_AUTO302(0),
                       NUTAG_ALLOW_EVENTS(SIP_ALLOW_EVENTS),
                       NUTAG_OUTBOUND("no-validate no-options-keepalive"),
                       NTATAG_PASS_100(1),
                       NTATAG_USE_SRV(prof->srv_off ? 0 : 1),
                       NTATAG_USE_NAPTR(prof->naptr_off ? 0 : 1),
                       NTATAG_SIP_T1(prof->TimerT1),
                       NTATAG_SIP_T1X64(prof->TimerB),
                       NTATAG_SIP_T2(prof->TimerT2),
                       SIPTAG_SUPPORTED_STR(supported),
                       TAG_IF(prof->udp_mtu, NTATAG_UDP_MTU(prof->udp_mtu)),
                       TAG_IF(prof->sip_flags_switch, NTATAG_SIPFLAGS(1)),
                       NUTAG_APPL_METHOD("OPTIONS"),
                       NUTAG_KEEPALIVE(0),
                       NUTAG_ALLOW("INFO"),
                       NUTAG_APPL_METHOD("NOTIFY"),
                       NUTAG_APPL_METHOD("INFO"),
                       NUTAG_APPL_METHOD("UPDATE"),
                       // A REFER is checked before it is accepted.
                       NUTAG_APPL_METHOD("REFER"),
                       // The 200 to a BYE may carry RTP statistics and a release body.
                       NUTAG_APPL_METHOD("BYE"),
                       NUTAG_UPDATE_REFRESH(1),
                       // SIP-T INVITEs carry their ISUP part beside the SDP in a multipart body.
                       NUTAG_ACCEPT_MULTIPART(1),
                       NTATAG_MERGE_482(0),
                       TAG_END());
    }
    pthread_mutex_unlock(&config_mutex);
}

int destroy_all_nuas(void)
{
    nua_t *destroyed[SIP_ACCOUNTS];
    int count = 0;
    pthread_mutex_lock(&config_mutex);
    for (int p = 0; p < SIP_ACCOUNTS; p++) {
        struct sip_iport *ip = profiles[p].iport;
        if (!ip)
            continue;
        LOG_D("pbx_sip[%d] iport %d nua == %p", p, ip->port, ip->nua);
        if (!ip->nua)
            continue;
        LOG_I("Destroying all nuas. Freeing port %d", ip->port);
        nua_t *nua = (nua_t *)ip->nua;
        int seen = 0;
        for (int i = 0; i < count; i++)
            seen |= destroyed[i] == nua;
        // Profiles on one port hold the same pointer, and destroying it twice would touch freed
        // memory; the array remembers what was handled.
        if (!seen) {
            destroyed[count++] = nua;
            // The stack refuses to destroy an agent whose shutdown did not complete.
            if (ip->shutdown_done)
                nua_destroy(nua);
            else
                LOG_E("%s(): agent of port %d did not shut down; left behind\n", "destroy_all_nuas", ip->port);
        }
        // Cleared in every iport, sharers included, so none keeps a pointer to a destroyed agent
        // and a second call finds nothing to do.
        ip->nua = NULL;
    }
    pthread_mutex_unlock(&config_mutex);
    return 0;
}

/* Applies changed SIP timers of a running profile to its agent. */
void sip_apply_timers(int profile, int t1, int t2, int tb)
{
    if (profile < 0 || profile >= SIP_ACCOUNTS) {
        LOG_W("%s(): sip_config is null", "sip_apply_timers");
        return;
    }
    pthread_mutex_lock(&config_mutex);
    struct sip_iport *ip = profiles[profile].iport;
    // tb is passed as given and not worked out from t1, so a caller changing t1 must supply a
    // matching tb.
    if (ip && ip->nua)
        nua_set_params((nua_t *)ip->nua, NTATAG_SIP_T1(t1), NTATAG_SIP_T2(t2), NTATAG_SIP_T1X64(tb), TAG_END());
    pthread_mutex_unlock(&config_mutex);
}
