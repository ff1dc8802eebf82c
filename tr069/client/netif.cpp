/* The LAN interface's IPv4 address. */
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "client/client.h"
#include "client/trace.h"

// Finds an interface's IPv4 address as dotted text, with optional retries while the interface has
// none. One attempt lists the configured interfaces, looks for an exact name match and then asks
// the kernel for that entry's address; no match or a failed call gives -1. The public function
// validates its arguments and repeats the attempt until it succeeds, the tries run out or the
// client stops.
static int lookup(const char *iface, char *buf, int size)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        ERROR("net: get local ip: error getip::socket() for %s\n", iface);
        return -1;
    }
    // With a 40-byte ifreq this holds 512 entries.
    const int room = 20480;
    char *space = (char *)calloc(1, room);
    struct ifconf ifc;
    ifc.ifc_len = room;
    ifc.ifc_buf = space;
    int result = -1;
    if (!space || ioctl(fd, SIOCGIFCONF, &ifc) < 0) {
        ERROR("net: get local ip: error getip::ioctl SIOCGIFCONF for %s\n", iface);
    } else {
        for (int off = 0; off + (int)sizeof(struct ifreq) <= ifc.ifc_len; off += sizeof(struct ifreq)) {
            struct ifreq *r = (struct ifreq *)(space + off);
            if (strncmp(r->ifr_name, iface, IFNAMSIZ) != 0)
                continue;
            struct ifreq q = {};
            snprintf(q.ifr_name, sizeof q.ifr_name, "%s", iface);
            q.ifr_addr.sa_family = AF_INET;
            if (ioctl(fd, SIOCGIFADDR, &q) < 0) {
                ERROR("net: get local ip: error getip::ioctl SIOCGIFADDR for %s\n", iface);
                break;
            }
            if (q.ifr_addr.sa_family != AF_INET)
                continue;
            // The longest dotted address needs 16 bytes with its terminator.
            inet_ntop(AF_INET, &((struct sockaddr_in *)&q.ifr_addr)->sin_addr, buf, (socklen_t)size);
            result = 0;
            break;
        }
    }
    free(space);
    close(fd);
    return result;
}

// Returns -1 only for bad arguments. When no address was found it returns 0 with buf empty, so
// callers must test buf[0] as well.
int get_ip_by_interface(const char *iface, char *buf, int size, int wait)
{
    if (!iface || !iface[0] || !buf || size <= 0) {
        ERROR("[%s]: incoming data incorrect\n", "get_ip_by_interface");
        return -1;
    }
    buf[0] = 0;
    const int tries = wait ? 100 : 1;
    for (int i = 0; i < tries && !client_stopping; i++) {
        if (lookup(iface, buf, size) == 0)
            return 0;
        if (!wait)
            break;
        DEBUG("no IP address on %s, wait IP address\n", iface);
        client_sleep(3, 0);
    }
    if (wait)
        ERROR("for '%d' trying address is not received on the '%s'\n", tries, iface);
    buf[0] = 0;
    return 0;
}
