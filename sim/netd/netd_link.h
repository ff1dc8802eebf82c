/* The interface the daemon follows, as the kernel has it: a netlink socket that wakes the daemon
 * on a change of a link or an IPv4 address, and the interface's state read afresh. */
#ifndef SIM_NETD_LINK_H
#define SIM_NETD_LINK_H

#include <stdint.h>

/* A non-blocking socket that turns readable on every link and IPv4 address change of the
 * namespace; -1 when none can be made (the daemon then follows its control lines only). */
int netd_link_open(void);

/* Reads what the socket holds: how many notices (or losses of them) it held. Read the state
 * afresh with netd_link_state after any. */
int netd_link_drain(int fd);

/* iface's state now as status 75 reports it: *link 0 "up" when the interface is up and running
 * (an Ethernet's carrier, a loopback set up), else 1 (an interface that is not there too);
 * *status 1 "ready" when the link is up and holds an IPv4 address, else 0. Returns 0, or -1
 * when the kernel could not be asked (the values are left as they were). */
int netd_link_state(const char *iface, int32_t *status, int32_t *link);

#endif
