/* Network helpers: the IPv4 route list from rtnetlink, the route watch toward the SIP servers,
 * local interface addresses and name lookups. */
#ifndef VOIP_NET_H
#define VOIP_NET_H

#include <netdb.h>
#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>
#include <time.h>

/* One IPv4 route; addresses and mask in network byte order. */
struct route_entry {
    uint32_t dst;
    uint32_t gw;   /* 0 for a directly connected route */
    uint32_t mask; /* the prefix length as a mask */
    struct route_entry *next;
};

#define ROUTE_LIST_SIZE 100

/* Routing table whose routes are kept: 254 (main) at start; the configuration code sets 254
 * or 20. Written by the main thread only. */
extern int voip_route_table;

/* Reads the IPv4 routes of voip_route_table into routes (capacity entries, zeroed first,
 * linked in array order). *count (optional) gets the number kept. 0, or -1 when the netlink
 * socket cannot be opened or bound. */
int init_new_route_static(struct route_entry *routes, int capacity, int *count);

/* Walks one netlink reply of len bytes, appending the routes of table into routes[*count..].
 * Returns 1 when the dump's end was seen, else 0. (The parser behind init_new_route_static.) */
int route_parse_reply(const uint8_t *buf, size_t len, int table, struct route_entry *routes,
                      int capacity, int *count);

/* Prefix length to mask (network byte order); 0 for 0, all ones above 31. */
uint32_t route_prefix_mask(int prefix_len);
/* The route toward addr (network byte order): the matching entry with the longest prefix,
 * the first such in list order; NULL when none matches. */
const struct route_entry *route_lookup(const struct route_entry *head, uint32_t addr);

/* What the route watch remembers between two checks. */
struct route_watch_state {
    int first_run;
    uint32_t reg_gw, proxy_gw;
    int reg_found, proxy_found;
    time_t reg_failed_at, proxy_failed_at; /* 0: no pending retry time */
};
#define ROUTE_WATCH_STATE_INIT {1, 0, 0, 0, 0, 0, 0}

/* compare_routes_sip over a state of the caller's: one per pair of servers watched, so that
 * servers reached through different gateways do not report each other's routes as changes. */
int compare_routes_sip_state(struct route_watch_state *watch, const struct route_entry *head,
                             const char *registrar, const char *proxy);

/* 1 when the gateway toward the registrar or the proxy changed or its route disappeared since
 * the last call, else 0. The first call after start only remembers. Empty or NULL hosts are
 * absent. Network monitor thread only. */
int compare_routes_sip(const struct route_entry *head, const char *registrar, const char *proxy);
/* Forgets the remembered gateways and retry times (tests). */
void route_watch_reset(void);

/* The IPv4 address of interface name. 0, or -1 (no such IPv4 interface, or an error). */
int get_local_ip(const char *name, struct sockaddr_in *out);

/* Local address slots: 0 signalling, 1 RTP. Written at start and re-initialisation. */
struct local_ip_slot {
    char iface[16];
    struct in_addr addr;
    char text[16];
};
extern struct local_ip_slot net_local_ip[2];
/* Fills slot 0 or 1 from the interface. 0 or -1. */
int net_init_local_ip(const char *name, int slot);

/* getaddrinfo for IPv4 datagram sockets, no service; the caller frees *res. */
int resolve_ipv4(const char *host, struct addrinfo **res);

/* "start" (1), "stop" (0), "__undef_media_mode". */
const char *media_mode_name(int mode);

#endif
