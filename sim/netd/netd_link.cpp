// Following the interface through the kernel's routing netlink.
#include "netd_link.h"

#include <errno.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

// Follows an interface with a netlink socket as the alarm and the kernel's interface list as the
// source of truth. netd_link_open subscribes to link and IPv4 address changes, netd_link_drain
// empties the socket and counts the reads without parsing them, and netd_link_state then looks up
// the flags and addresses.
int netd_link_open(void)
{
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return -1;
    struct sockaddr_nl sa;
    memset(&sa, 0, sizeof sa);
    sa.nl_family = AF_NETLINK;
    sa.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int netd_link_drain(int fd)
{
    char buf[8192];
    int notices = 0;
    for (;;) {
        // Each successful read overwrites the last; once the non-blocking socket is empty, EAGAIN
        // ends the loop.
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        // ENOBUFS: notices were lost; the state read afresh covers them.
        if (n > 0 || (n < 0 && errno == ENOBUFS))
            notices++;
        else if (n >= 0 || errno != EINTR)
            return notices;
    }
}

int netd_link_state(const char *iface, int32_t *status, int32_t *link)
{
    unsigned flags = 0;
    bool address = false;
    struct ifaddrs *all = nullptr;
    if (getifaddrs(&all) != 0)
        return -1;
    for (struct ifaddrs *a = all; a; a = a->ifa_next) {
        // The list can hold several entries for one name, one per address, so flags and address
        // are gathered over all of them. Without a match flags stays 0, which gives link 1 and
        // status 0.
        if (strcmp(a->ifa_name, iface) != 0)
            continue;
        flags |= a->ifa_flags;
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET)
            address = true;
    }
    freeifaddrs(all);
    const bool up = (flags & IFF_UP) && (flags & IFF_RUNNING);
    *link = up ? 0 : 1;
    *status = up && address ? 1 : 0;
    return 0;
}
