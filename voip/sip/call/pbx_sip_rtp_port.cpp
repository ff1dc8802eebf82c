/* Local RTP port of a new call: the line's cursor stepped past every port in use. */
#include "core/mapped_ports.h"
#include "sip/pbx_sip.h"

#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

#define RTP_PORT_STEP 4

/* 1 when port or its RTCP neighbour is a local SIP port or a port of the mapped-port list.
 * config_mutex held. */
static int used_by_sip(int64_t port)
{
    for (int p = 0; p < SIP_ACCOUNTS; p++) {
        const struct sip_iport *ip = profiles[p].iport;
        if (ip && (ip->port == port || ip->port == port + 1))
            return 1;
    }
    for (const struct mapped_port *m = mapped_ports_head; m; m = m->next)
        if (m->port == port || m->port == port + 1)
            return 1;
    return 0;
}

static int used_by_call(int64_t port, const struct sip_call *self)
{
    for (const struct sip_call *c = sip_stack.call_list; c; c = c->next)
        if (c != self && !(c->flags & CALL_NO_MEDIA) && c->local_rtp_port == port)
            return 1;
    return 0;
}

int64_t choose_rtp_port(int profile, const struct sip_call *self)
{
    int p = profile >= 0 && profile < SIP_ACCOUNTS ? profile : 0;
    int64_t min = voip_cfg.rtp_range[p].min, max = voip_cfg.rtp_range[p].max;
    int64_t bottom = (min + 1) & ~(int64_t)1;
    int64_t cursor = sip_stack.next_rtp_port[p];
    // Every candidate of the cycle once, and the bottom once more after a wrap.
    int64_t tries = (max > min ? (max - min) / RTP_PORT_STEP : 0) + 2;
    int64_t chosen = -1;
    pthread_mutex_lock(&config_mutex);
    while (tries-- > 0) {
        int64_t candidate = cursor + 2 < max ? cursor : bottom;
        cursor = candidate + RTP_PORT_STEP;
        if (!used_by_sip(candidate) && !used_by_call(candidate, self)) {
            chosen = candidate;
            break;
        }
    }
    pthread_mutex_unlock(&config_mutex);
    sip_stack.next_rtp_port[p] = cursor;
    LOG_D("available RTP ports: %d...%d\n", (int)min, (int)max);
    if (chosen < 0)
        LOG_E("no free RTP port in %d...%d\n", (int)min, (int)max);
    else
        LOG_D("selected port for current call: %ld\n", (long)chosen);
    return chosen;
}
