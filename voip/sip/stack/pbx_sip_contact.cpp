/* The Contact this side sends on calls and subscriptions: address, port and transport as
 * the peer must reach them, made anonymous when the account hides its number there. */
#include <stdio.h>
#include <string.h>

#include "core/mapped_ports.h"
#include "stunnerc/stunnerc.h"
#include "sip/pbx_sip.h"

#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

int clir_suspend_mark;

/* The stock stack does not tell the transport of a handle, so the mixed settings use the
 * transport the profile prefers. */
static const char *transport_param(int transport)
{
    switch (transport) {
    case TRANSPORT_UDP:
    case TRANSPORT_UDP_TCP: return ";transport=udp";
    case TRANSPORT_TCP:
    case TRANSPORT_TCP_UDP: return ";transport=tcp";
    default: return ";transport=tls";
    }
}

/* The mapped-port list's entry of a local SIP port, or the port itself. */
static int mapped_entry(int port)
{
    int entry = port;
    pthread_mutex_lock(&config_mutex);
    for (const struct mapped_port *m = mapped_ports_head; m; m = m->next)
        if (m->port == port && m->mapped > 0) {
            entry = m->mapped;
            break;
        }
    pthread_mutex_unlock(&config_mutex);
    return entry;
}

sip_contact_t *build_contact(struct sip_call *call, struct sip_endpoint *ep, const char *host, int sip_t,
                             struct sip_call *transport_call)
{
    (void)sip_t;
    (void)transport_call;
    if (!call)
        return NULL;
    if (!ep)
        ep = &sip_stack.endpoints[0];
    int account = ep->index < SIP_ACCOUNTS ? ep->index : 0;
    const struct sip_profile *prof = get_profile(ep->profile);
    int local_port = accounts[account].user_agent_port;
    int mapped = -1;
    if (prof->stun_enabled) {
        char ignored[64];
        mapped = stun_get_mapped_port(mapped_entry(local_port), ignored, sizeof ignored, ep->profile);
    }
    // The address is asked for toward the host alone.
    char toward[256] = "";
    if (host)
        snprintf(toward, sizeof toward, "%.*s", (int)strcspn(host, ":"), host);
    char address[30] = "";
    int given = -1;
    stun_get_public_ip(account, toward, 0, address, sizeof address, local_port, &given);
    if (given <= 0 && mapped > 0)
        given = mapped;
    const char *addr = address[0] ? address : voip_cfg.signalling_address;
    char hostport[300];
    if (given > 0)
        snprintf(hostport, sizeof hostport, "%s:%d", addr, given);
    else if (local_port)
        snprintf(hostport, sizeof hostport, "%s:%d", addr, local_port);
    else
        snprintf(hostport, sizeof hostport, "%s", addr);
    const char *user_phone = prof->UserPhone ? ";user=phone" : "";
    const char *transport = transport_param(prof->Transport);
    const struct vas_service_cfg *clir = &accounts[account].vas[VAS_CLIR];
    int anonymous = clir->from_contact && getVASMode(account, VAS_CLIR) > VAS_DISABLED && !clir_suspend_mark;
    const char *user = anonymous ? "anonymous" : ep->aor_user ? ep->aor_user : accounts[account].Number;
    return sip_contact_format(call->home, "<sip:%s%s%s%s%s>", user, user[0] ? "@" : "", hostport, user_phone,
                              transport);
}
