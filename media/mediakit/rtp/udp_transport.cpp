// UDP socket pair of a stream.
#include "udp_transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace mediakit {
namespace {

// Opens two neighbouring UDP ports for one remote host and moves datagrams through them without
// blocking. open() checks the configuration, resolves both addresses, then binds the sockets
// through openSocket(); the object takes the descriptors only once both are bound, and its
// destructor closes them. The sends use the remote addresses stored by open(), and receiveBatch()
// compares senders with the same stored address through fromRemote(). The constant bounds how
// often open() asks the kernel for another pair when no local port is given.
constexpr int kPairTries = 64;

bool parseAddress(const std::string &host, int port, sockaddr_storage *out, socklen_t *len)
{
    addrinfo hints{};
    // Numeric only: a host name fails here at once instead of waiting on a DNS lookup.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_family = AF_UNSPEC;
    addrinfo *res = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res) != 0 || !res)
        return false;
    // The copy also sets ss_family, which the port helpers and open() branch on.
    std::memcpy(out, res->ai_addr, res->ai_addrlen);
    *len = res->ai_addrlen;
    freeaddrinfo(res);
    return true;
}

void setPort(sockaddr_storage *addr, int port)
{
    if (addr->ss_family == AF_INET)
        reinterpret_cast<sockaddr_in *>(addr)->sin_port = htons(static_cast<uint16_t>(port));
    else
        reinterpret_cast<sockaddr_in6 *>(addr)->sin6_port = htons(static_cast<uint16_t>(port));
}

int portOf(const sockaddr_storage &addr)
{
    // The port is stored in network byte order, so it is swapped before anyone adds 1 to it.
    if (addr.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in &>(addr).sin_port);
    return ntohs(reinterpret_cast<const sockaddr_in6 &>(addr).sin6_port);
}

// A bound non-blocking socket with DSCP set, or -1 with errno kept.
int openSocket(sockaddr_storage local, socklen_t len, int port, int dscp, sockaddr_storage *bound)
{
    int fd = socket(local.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    setPort(&local, port);
    // Arrival times come with each datagram; without them a reader's own time stands in.
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on));
    // DSCP is the upper six bits of the TOS or traffic class byte, above the two ECN bits: 46
    // becomes 184.
    int tos = dscp << 2;
    int rc = local.ss_family == AF_INET ? setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof(tos))
                                        : setsockopt(fd, IPPROTO_IPV6, IPV6_TCLASS, &tos, sizeof(tos));
    if (rc != 0 || bind(fd, reinterpret_cast<sockaddr *>(&local), len) != 0) {
        // close() may overwrite errno, and open() builds its error text from it.
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    socklen_t blen = sizeof(*bound);
    // With port 0 the kernel picks the port during bind, so the real number has to be read back.
    getsockname(fd, reinterpret_cast<sockaddr *>(bound), &blen);
    return fd;
}

}  // namespace

std::unique_ptr<UdpTransport> UdpTransport::open(const Config &cfg, std::string *error)
{
    auto fail = [error](const std::string &text) {
        if (error)
            *error = text;
        return nullptr;
    };
    if (cfg.dscp < 0 || cfg.dscp > 63)
        return fail("DSCP out of range: " + std::to_string(cfg.dscp));
    // 65534 is the highest RTP port that leaves room for RTCP on the next one.
    if (cfg.localPort < 0 || cfg.localPort > 65534)
        return fail("invalid local port " + std::to_string(cfg.localPort));
    // Remote RTP port 5004 with no RTCP port gives 5005; 65535 would give 65536 and is refused
    // below.
    int rtcpPort = cfg.remoteRtcpPort > 0 ? cfg.remoteRtcpPort : cfg.remoteRtpPort + 1;
    if (cfg.remoteRtpPort <= 0 || cfg.remoteRtpPort > 65535 || rtcpPort > 65535)
        return fail("invalid remote port " + std::to_string(cfg.remoteRtpPort));

    std::unique_ptr<UdpTransport> t(new UdpTransport());
    socklen_t remoteLen = 0;
    if (!parseAddress(cfg.remoteAddress, cfg.remoteRtpPort, &t->m_remoteRtp, &remoteLen))
        return fail("invalid remote address " + cfg.remoteAddress);
    t->m_remoteLen = remoteLen;
    // Both remote addresses differ only in the port, so one m_remoteLen serves both sends.
    t->m_remoteRtcp = t->m_remoteRtp;
    setPort(&t->m_remoteRtcp, rtcpPort);
    t->m_checkSource = cfg.checkSource;

    sockaddr_storage local{};
    socklen_t localLen = 0;
    if (cfg.localAddress.empty()) {
        // The rest of the zeroed structure is the wildcard address in either family.
        local.ss_family = t->m_remoteRtp.ss_family;
        localLen = local.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    } else if (!parseAddress(cfg.localAddress, 0, &local, &localLen) ||
               local.ss_family != t->m_remoteRtp.ss_family) {
        return fail("invalid local address " + cfg.localAddress);
    }

    sockaddr_storage bound{};
    // A fixed port gets one try, since repeating it would ask for the same pair. With port 0, if
    // the kernel gives 40000 and 40001 is taken, 40000 is closed and another port is requested.
    for (int attempt = 0; attempt < (cfg.localPort == 0 ? kPairTries : 1); ++attempt) {
        int rtp = openSocket(local, localLen, cfg.localPort, cfg.dscp, &bound);
        if (rtp < 0)
            return fail("cannot bind RTP port " + std::to_string(cfg.localPort) + ": " + std::strerror(errno));
        int port = portOf(bound);
        // Port 65535 has no neighbour, so it counts as a failed try.
        int rtcp = port < 65535 ? openSocket(local, localLen, port + 1, cfg.dscp, &bound) : -1;
        if (rtcp >= 0) {
            t->m_rtpFd = rtp;
            t->m_rtcpFd = rtcp;
            t->m_localPort = port;
            return t;
        }
        int saved = errno;
        // The object does not own this descriptor yet, so its destructor would not close it.
        close(rtp);
        if (cfg.localPort != 0)
            return fail("cannot bind RTCP port " + std::to_string(port + 1) + ": " + std::strerror(saved));
    }
    return fail("no free RTP/RTCP port pair");
}

UdpTransport::~UdpTransport()
{
    // open() also destroys the object on its failure paths, where both descriptors are still -1.
    if (m_rtpFd >= 0)
        close(m_rtpFd);
    if (m_rtcpFd >= 0)
        close(m_rtcpFd);
}

bool UdpTransport::sendRtp(const uint8_t *data, int len)
{
    // A full send buffer makes sendto return -1, which reads as false; nothing is queued or
    // retried here.
    return sendto(m_rtpFd, data, static_cast<size_t>(len), MSG_NOSIGNAL,
                  reinterpret_cast<const sockaddr *>(&m_remoteRtp), m_remoteLen) == len;
}

bool UdpTransport::sendRtcp(const uint8_t *data, int len)
{
    return sendto(m_rtcpFd, data, static_cast<size_t>(len), MSG_NOSIGNAL,
                  reinterpret_cast<const sockaddr *>(&m_remoteRtcp), m_remoteLen) == len;
}

bool UdpTransport::fromRemote(const sockaddr_storage &from) const
{
    // The address sits at a different place in each family's structure, so the families must match
    // before the casts below.
    if (from.ss_family != m_remoteRtp.ss_family)
        return false;
    if (from.ss_family == AF_INET)
        return reinterpret_cast<const sockaddr_in &>(from).sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in &>(m_remoteRtp).sin_addr.s_addr;
    return std::memcmp(&reinterpret_cast<const sockaddr_in6 &>(from).sin6_addr,
                       &reinterpret_cast<const sockaddr_in6 &>(m_remoteRtp).sin6_addr, sizeof(in6_addr)) == 0;
}

// Prepares one message header per buffer, fetches the waiting datagrams together, then marks
// foreign senders and works out arrival times.
int UdpTransport::receiveBatch(int fd, uint8_t *buffers, int cap, int count, int *lens,
                               std::chrono::steady_clock::time_point *arrivals)
{
    constexpr int kMaxBatch = 16;
    // The arrays below hold 16 entries, so a caller asking for 32 gets at most 16 and must call
    // again for the rest.
    count = std::min(count, kMaxBatch);
    mmsghdr messages[kMaxBatch];
    iovec vectors[kMaxBatch];
    sockaddr_storage from[kMaxBatch];
    alignas(cmsghdr) char control[kMaxBatch][CMSG_SPACE(sizeof(timespec))];
    for (int i = 0; i < count; ++i) {
        // With cap 1500, datagram 2 starts at byte 3000.
        vectors[i] = {buffers + static_cast<size_t>(i) * static_cast<size_t>(cap), static_cast<size_t>(cap)};
        messages[i] = {};
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
        messages[i].msg_hdr.msg_name = &from[i];
        messages[i].msg_hdr.msg_namelen = sizeof(from[i]);
        if (arrivals) {
            messages[i].msg_hdr.msg_control = control[i];
            messages[i].msg_hdr.msg_controllen = sizeof(control[i]);
        }
    }
    const int n = recvmmsg(fd, messages, static_cast<unsigned int>(count), MSG_DONTWAIT, nullptr);
    // An error is reported like an empty queue.
    if (n <= 0)
        return 0;
    // A dropped datagram keeps its slot and counts in the result, so callers must check for a
    // negative length before using a buffer.
    for (int i = 0; i < n; ++i)
        lens[i] = m_checkSource && !fromRemote(from[i]) ? -1 : static_cast<int>(messages[i].msg_len);
    if (arrivals) {
        // The kernel stamps on the wall clock: its age now, taken from the steady clock.
        const auto steadyNow = std::chrono::steady_clock::now();
        timespec wallNow{};
        clock_gettime(CLOCK_REALTIME, &wallNow);
        for (int i = 0; i < n; ++i) {
            // Stands when no stamp came with the datagram or its age is rejected below.
            arrivals[i] = steadyNow;
            for (cmsghdr *c = CMSG_FIRSTHDR(&messages[i].msg_hdr); c; c = CMSG_NXTHDR(&messages[i].msg_hdr, c)) {
                if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS)
                    continue;
                timespec stamp;
                std::memcpy(&stamp, CMSG_DATA(c), sizeof(stamp));
                // The nanosecond part may be negative and the sum still holds: now 12 s + 1 ms,
                // stamp 11 s + 998 ms gives 1 s - 997 ms = 4 ms - 1 ms = 3 ms, so the arrival is
                // set 3 ms before steadyNow.
                const auto age = std::chrono::seconds(wallNow.tv_sec - stamp.tv_sec) +
                                 std::chrono::nanoseconds(wallNow.tv_nsec - stamp.tv_nsec);
                // A wall clock that was set meanwhile gives no usable age.
                if (age > std::chrono::nanoseconds::zero() && age < std::chrono::seconds(10))
                    arrivals[i] = steadyNow - std::chrono::duration_cast<std::chrono::steady_clock::duration>(age);
            }
        }
    }
    return n;
}

}  // namespace mediakit
