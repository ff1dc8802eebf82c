/* Network helpers: rtnetlink route list, route watch toward the SIP servers, interface
 * addresses, name lookups. */
#include "net/net.h"

#include <arpa/inet.h>
#include <errno.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "core/trace.h"
#include "core/voip_log.h"

// Dumps the kernel's IPv4 routes, tells when the gateway toward a SIP server has changed, and
// reads interface addresses. init_new_route_static receives netlink datagrams and
// route_parse_reply turns them into a linked array. That list goes to compare_routes_sip, which
// resolves both hosts, picks a route for each with route_lookup and compares its gateway with the
// remembered one. The list has to be filled first, since the comparison does not ask the kernel
// itself. The watch state lasts between calls, and net_local_ip holds the addresses last read.
#define LOG_SRC "net"

#define NL_BUF_SIZE 8192
#define LOOKUP_RETRY_S 30
#define EINTR_RETRIES 5

int voip_route_table = RT_TABLE_MAIN;

struct local_ip_slot net_local_ip[2];

/* Route watch of compare_routes_sip (network monitor thread). */
static struct route_watch_state route_watch = ROUTE_WATCH_STATE_INIT;

// Builds the mask in host order, then swaps it: 24 gives 0xFFFFFFFF << 8 = 0xFFFFFF00, stored as
// the bytes 255.255.255.0. Length 0 returns early because shifting a 32-bit value by 32 is
// undefined.
uint32_t route_prefix_mask(int prefix_len)
{
    if (prefix_len <= 0)
        return 0;
    if (prefix_len >= 32)
        return 0xFFFFFFFFu;
    return htonl(0xFFFFFFFFu << (32 - prefix_len));
}

static int mask_len(uint32_t mask)
{
    return __builtin_popcount(mask);
}

const struct route_entry *route_lookup(const struct route_entry *head, uint32_t addr)
{
    const struct route_entry *best = NULL;
    for (const struct route_entry *r = head; r; r = r->next) {
        if ((addr & r->mask) != (r->dst & r->mask))
            continue;
        /* Longest prefix wins; a default route must not hide a more specific one. */
        if (!best || mask_len(r->mask) > mask_len(best->mask))
            best = r;
    }
    return best;
}

// Called once per datagram; *count carries on from the previous one, so entries and links continue
// across calls. A return of 0 means more has to be received.
int route_parse_reply(const uint8_t *buf, size_t len, int table, struct route_entry *routes, int capacity,
                      int *count)
{
    size_t off = 0;
    while (len - off >= sizeof(struct nlmsghdr)) {
        const struct nlmsghdr *nh = (const struct nlmsghdr *)(buf + off);
        size_t msg_len = nh->nlmsg_len;
        // A length of 0 would never advance the walk, and one beyond the remaining bytes means a
        // cut message; both end this buffer.
        if (msg_len < sizeof(struct nlmsghdr) || msg_len > len - off)
            break;
        if (nh->nlmsg_type == NLMSG_DONE)
            return 1;
        if (nh->nlmsg_type == RTM_NEWROUTE && msg_len >= NLMSG_LENGTH(sizeof(struct rtmsg))) {
            const struct rtmsg *rt = (const struct rtmsg *)NLMSG_DATA(nh);
            // The dump request names no table, so the choice is made here. Once capacity is
            // reached further routes are dropped, but the walk goes on so that the end of the dump
            // is still noticed.
            if (rt->rtm_table == table && rt->rtm_family == AF_INET && *count < capacity) {
                struct route_entry *e = &routes[*count];
                // Zeroing supplies the values of absent attributes: a default route carries no
                // RTA_DST and a directly connected one no RTA_GATEWAY, so those fields stay 0.
                memset(e, 0, sizeof *e);
                e->mask = route_prefix_mask(rt->rtm_dst_len);
                int attr_len = (int)(msg_len - NLMSG_LENGTH(sizeof(struct rtmsg)));
                for (const struct rtattr *a = RTM_RTA(rt); RTA_OK(a, attr_len); a = RTA_NEXT(a, attr_len)) {
                    if (RTA_PAYLOAD(a) < 4)
                        continue;
                    if (a->rta_type == RTA_DST)
                        memcpy(&e->dst, RTA_DATA(a), 4);
                    else if (a->rta_type == RTA_GATEWAY)
                        memcpy(&e->gw, RTA_DATA(a), 4);
                }
                if (*count > 0)
                    routes[*count - 1].next = e;
                (*count)++;
            }
        }
        off += NLMSG_ALIGN(msg_len);
    }
    return 0;
}

// Sends one dump request and feeds the replies to route_parse_reply until it sees the end marker.
// After a timeout, receive error or refusal the result is -1, although routes and *count may
// already hold part of the table.
int init_new_route_static(struct route_entry *routes, int capacity, int *count)
{
    if (!routes || capacity <= 0)
        return -1;
    memset(routes, 0, sizeof(*routes) * (size_t)capacity);
    int kept = 0;
    if (count)
        *count = 0;

    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        LOG_E("%s: error opening socket\n", "init_new_route_static");
        return -1;
    }
    /* Port id 0: the kernel picks a free one, so the monitor and STUN threads can dump at once. */
    struct sockaddr_nl local;
    memset(&local, 0, sizeof local);
    local.nl_family = AF_NETLINK;
    if (bind(fd, (struct sockaddr *)&local, sizeof local) < 0) {
        LOG_E("%s: cannot bind, are you root ? if yes, check netlink/rtnetlink kernel support",
              "init_new_route_static");
        close(fd);
        return -1;
    }
    // Limits each receive to 2 seconds; a reply that never comes then ends the loop with -1
    // instead of blocking the thread for good.
    struct timeval tv = {2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

    // Packed because rtgenmsg is 1 byte: 16 + 1 = 17, where normal alignment would pad the struct
    // to 20.
    struct {
        struct nlmsghdr nh;
        struct rtgenmsg g;
    } __attribute__((packed)) req;
    memset(&req, 0, sizeof req);
    req.nh.nlmsg_len = sizeof req; /* 17 bytes */
    req.nh.nlmsg_type = RTM_GETROUTE;
    req.nh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    req.nh.nlmsg_seq = 1;
    req.nh.nlmsg_pid = (uint32_t)getpid();
    req.g.rtgen_family = AF_INET;
    struct sockaddr_nl kernel;
    memset(&kernel, 0, sizeof kernel);
    kernel.nl_family = AF_NETLINK;
    if (sendto(fd, &req, sizeof req, 0, (struct sockaddr *)&kernel, sizeof kernel) < 0) {
        LOG_E("%s: send error - %s\n", "init_new_route_static", strerror(errno));
        close(fd);
        return -1;
    }

    static thread_local uint8_t buf[NL_BUF_SIZE];
    int result = -1;
    for (;;) {
        struct sockaddr_nl from;
        socklen_t from_len = sizeof from;
        ssize_t n = recvfrom(fd, buf, sizeof buf, 0, (struct sockaddr *)&from, &from_len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            LOG_E("%s: receive error - %s\n", "init_new_route_static", strerror(errno));
            break;
        }
        if (from.nl_pid != 0 || n <= 15) /* only the kernel answers a dump */
            continue;
        const struct nlmsghdr *first = (const struct nlmsghdr *)buf;
        if (first->nlmsg_type == NLMSG_ERROR) {
            LOG_E("%s: route dump refused\n", "init_new_route_static");
            break;
        }
        if (route_parse_reply(buf, (size_t)n, voip_route_table, routes, capacity, &kept)) {
            result = 0;
            break;
        }
    }
    close(fd);
    if (count)
        *count = kept;
    return result;
}

static time_t monotonic_seconds(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + 1; /* never 0, which means "no retry time" */
}

int resolve_ipv4(const char *host, struct addrinfo **res)
{
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    return getaddrinfo(host, NULL, &hints, res);
}

/* Resolves host, retrying on EINTR; *addr in network byte order. 0 or -1. */
static int resolve_with_retries(const char *host, uint32_t *addr)
{
    // Only a lookup interrupted by a signal gets another try; other failures leave the loop at
    // once. Of several addresses the first is used.
    for (int i = 0; i < EINTR_RETRIES; i++) {
        struct addrinfo *res = NULL;
        int rc = resolve_ipv4(host, &res);
        if (rc == 0 && res) {
            *addr = ((struct sockaddr_in *)res->ai_addr)->sin_addr.s_addr;
            freeaddrinfo(res);
            return 0;
        }
        if (res)
            freeaddrinfo(res);
        if (!(rc == EAI_SYSTEM && errno == EINTR))
            break;
    }
    return -1;
}

/* Looks a server up unless its last failure is younger than 30 s. 0 and *addr, or -1. */
static int lookup_server(const char *host, time_t *failed_at, time_t now, uint32_t *addr, int is_registrar)
{
    // With a failure stamped 100, a check at 129 returns at once and one at 130 (130 - 100 = 30)
    // asks again. This keeps a slow, failing lookup from delaying each check.
    if (*failed_at && now - *failed_at < LOOKUP_RETRY_S)
        return -1;
    *failed_at = 0;
    if (!host || !host[0]) {
        // An empty registrar gets no retry time, so a name set later is looked up at the next
        // check; an empty proxy waits out the 30 s first.
        if (!is_registrar)
            *failed_at = now;
        return -1;
    }
    if (resolve_with_retries(host, addr) == 0)
        return 0;
    *failed_at = now;
    if (is_registrar)
        app_trace_warn("%s[%d]: getaddrinfo ret < 0 five times (EINTR)", "compare_routes_sip", __LINE__);
    else
        app_trace_warn("%s[%d]: getaddrinfo ret < 0 five times", "compare_routes_sip", __LINE__);
    app_trace_err("%s[%d]: cannot get route for regrar_ip", "compare_routes_sip", __LINE__);
    return -1;
}

/* Compares one side; returns 1 when its gateway changed or its route went away. */
static int compare_side(const char *what, int found, uint32_t gw, int *was_found, uint32_t *old_gw)
{
    int changed = 0;
    // A removed route leaves 0 as the old gateway, so its return through a non-zero gateway is
    // reported as a change again.
    if (found && gw != *old_gw) {
        LOG_D("%s:%d> route to %s was changed\n", "compare_routes_sip", __LINE__, what);
        LOG_D("\tOld gw: %08X New gw: %08X\n", ntohl(*old_gw), ntohl(gw));
        *old_gw = gw;
        changed = 1;
    } else if (!found && *was_found) {
        LOG_D("%s:%d> route to %s was changed(route removed)\n", "compare_routes_sip", __LINE__, what);
        LOG_D("\tNew gw: %08X\n", 0u);
        *old_gw = 0;
        changed = 1;
    }
    *was_found = found;
    return changed;
}

int compare_routes_sip_state(struct route_watch_state *watch, const struct route_entry *head,
                             const char *registrar, const char *proxy)
{
    time_t now = monotonic_seconds();
    uint32_t reg_addr = 0, proxy_addr = 0;
    int have_reg = lookup_server(registrar, &watch->reg_failed_at, now, &reg_addr, 1) == 0;
    int have_proxy = lookup_server(proxy, &watch->proxy_failed_at, now, &proxy_addr, 0) == 0;
    // With neither address known first_run stays set, so the baseline is taken at a later check
    // that resolves at least one server.
    if (!have_reg && !have_proxy)
        return 0;

    const struct route_entry *reg_route = have_reg ? route_lookup(head, reg_addr) : NULL;
    const struct route_entry *proxy_route = have_proxy ? route_lookup(head, proxy_addr) : NULL;

    if (watch->first_run) {
        watch->reg_found = reg_route != NULL;
        watch->reg_gw = reg_route ? reg_route->gw : 0;
        watch->proxy_found = proxy_route != NULL;
        watch->proxy_gw = proxy_route ? proxy_route->gw : 0;
        watch->first_run = 0;
        return 0;
    }
    /* A server that could not be looked up this time is not compared: a failed lookup is not
     * a route change. */
    int changed = 0;
    // The |= form runs both comparisons, so the proxy's remembered gateway is updated even when
    // the registrar's has changed; with || the proxy's change would be reported again at the next
    // check.
    if (have_reg)
        changed |= compare_side("registrar", reg_route != NULL, reg_route ? reg_route->gw : 0,
                                &watch->reg_found, &watch->reg_gw);
    if (have_proxy)
        changed |= compare_side("proxy", proxy_route != NULL, proxy_route ? proxy_route->gw : 0,
                                &watch->proxy_found, &watch->proxy_gw);
    return changed;
}

int compare_routes_sip(const struct route_entry *head, const char *registrar, const char *proxy)
{
    return compare_routes_sip_state(&route_watch, head, registrar, proxy);
}

void route_watch_reset(void)
{
    memset(&route_watch, 0, sizeof route_watch);
    // The memset clears first_run too, so it is set again afterwards; otherwise the next check
    // would compare against gateways of 0.
    route_watch.first_run = 1;
}

// Finds the interface in the SIOCGIFCONF list, then asks for its address by name with SIOCGIFADDR.
// out is written only on success.
int get_local_ip(const char *name, struct sockaddr_in *out)
{
    if (!name || !out)
        return -1;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        LOG_E("net: get local ip: error getip::socket() for %s", name);
        return -1;
    }
    static thread_local char buf[20480];
    struct ifconf ifc;
    memset(&ifc, 0, sizeof ifc);
    ifc.ifc_len = sizeof buf;
    ifc.ifc_buf = buf;
    if (ioctl(fd, SIOCGIFCONF, &ifc) < 0) {
        LOG_E("net: get local ip: error getip::ioctl SIOCGIFCONF for %s", name);
        close(fd);
        return -1;
    }
    int result = -1;
    int n = ifc.ifc_len / (int)sizeof(struct ifreq);
    for (int i = 0; i < n; i++) {
        struct ifreq *ifr = &ifc.ifc_req[i];
        // IFNAMSIZ covers the whole name, so eth0 does not match eth0:1 or eth01.
        if (ifr->ifr_addr.sa_family != AF_INET || strncmp(ifr->ifr_name, name, IFNAMSIZ) != 0)
            continue;
        struct ifreq q;
        memset(&q, 0, sizeof q);
        memcpy(q.ifr_name, ifr->ifr_name, IFNAMSIZ);
        if (ioctl(fd, SIOCGIFADDR, &q) < 0) {
            LOG_E("net: get local ip: error getip::ioctl SIOCGIFADDR for %s", name);
            break;
        }
        memcpy(out, &q.ifr_addr, sizeof *out);
        result = 0;
        break;
    }
    close(fd);
    return result;
}

int net_init_local_ip(const char *name, int slot)
{
    if (slot < 0 || slot > 1 || !name)
        return -1;
    struct local_ip_slot *s = &net_local_ip[slot];
    // Cleared before the lookup, so after a failure the slot keeps the interface name but has
    // address 0 and empty text, not the previous address.
    memset(s, 0, sizeof *s);
    snprintf(s->iface, sizeof s->iface, "%s", name);
    struct sockaddr_in sin;
    if (get_local_ip(s->iface, &sin) != 0) {
        LOG_E("net: init: get IP address failed for '%s'", name);
        return -1;
    }
    s->addr = sin.sin_addr;
    inet_ntop(AF_INET, &s->addr, s->text, sizeof s->text);
    LOG_D("net: init: local IP: %s", s->text);
    return 0;
}

const char *media_mode_name(int mode)
{
    if (mode == 1)
        return "start";
    if (mode == 0)
        return "stop";
    return "__undef_media_mode";
}
