/* The program's own address: looked up from the interface it works on. */
#include "net/pbx_net.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/voip_log.h"

// Asks the kernel for the IPv4 address of one named interface and keeps it as text. pbx_net_getip
// empties both static buffers and then lets getip fill them, which happens after the last query
// has succeeded, so once a lookup is over net_get_ip_text gives either a complete address or an
// empty string. The returned pointer is the static buffer itself, so a later lookup changes the
// text behind it.
#define LOG_SRC "pbx_net"

/* Written at start and re-initialisation by the main thread; read without a lock. */
static char pbx_net_iface[IFNAMSIZ];
static char pbx_net_ip_text[INET_ADDRSTRLEN];

static int getip(const char *name)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        LOG_E("NET: error getip::socket() for %s\n", name);
        return -1;
    }
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    // The memset above and the limit of IFNAMSIZ - 1 keep the name terminated; a longer name is
    // cut.
    strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
    int result = -1;
    if (ioctl(fd, SIOCGIFFLAGS, &ifr) < 0) {
        LOG_E("NET: error getip::ioctl SIOCGIFFLAGS for %s\n", name);
    } else if (!(ifr.ifr_flags & IFF_UP)) {
        LOG_E("NET: error getip::interface %s is down\n", name);
    } else if (ioctl(fd, SIOCGIFADDR, &ifr) < 0) {
        LOG_E("NET: error getip::ioctl SIOCGIFADDR for %s\n", name);
    } else {
        struct sockaddr_in *sin = (struct sockaddr_in *)&ifr.ifr_addr;
        memcpy(pbx_net_iface, ifr.ifr_name, IFNAMSIZ);
        pbx_net_iface[IFNAMSIZ - 1] = '\0';
        inet_ntop(AF_INET, &sin->sin_addr, pbx_net_ip_text, sizeof pbx_net_ip_text);
        result = 0;
    }
    close(fd);
    return result;
}

int pbx_net_getip(const char *name)
{
    pbx_net_iface[0] = '\0';
    pbx_net_ip_text[0] = '\0';
    if (!name || getip(name) != 0) {
        LOG_E("NET: get IP address failed for '%s'", name ? name : "");
        return -1;
    }
    return 0;
}

const char *net_get_ip_text(void)
{
    return pbx_net_ip_text;
}
