/*
 * Watches the loopback interface and records the SIP messages sent over UDP to or from chosen
 * ports, without taking part in the traffic. start() opens a packet socket and a thread, which
 * drops packets of other protocols and ports and queues the first line, Call-ID, CSeq and time of
 * the rest. take() hands that queue over and leaves it empty, under the mutex the thread also
 * holds when it adds an entry. The destructor ends the thread.
 */
#include "testing/SipWireTap.h"

#include <arpa/inet.h>
#include <strings.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace phone_test {

namespace {

// The value of a header (compact form too) in a SIP message, or "".
std::string header(const std::string &msg, const char *name, const char *compact)
{
    // The search begins after the first line end, which skips the request or status line.
    size_t at = 0;
    while ((at = msg.find("\r\n", at)) != std::string::npos) {
        at += 2;
        size_t colon = msg.find(':', at);
        size_t end = msg.find("\r\n", at);
        // The blank line before the body ends the search here: its line end comes before any
        // colon, so text in the body is never taken for a header.
        if (colon == std::string::npos || end == std::string::npos || colon > end)
            return "";
        std::string key = msg.substr(at, colon - at);
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        if (strcasecmp(key.c_str(), name) == 0 || strcasecmp(key.c_str(), compact) == 0) {
            size_t v = msg.find_first_not_of(' ', colon + 1);
            // With an empty value v stops at the line end itself, so v equals end and the result
            // is empty.
            return v < end ? msg.substr(v, end - v) : "";
        }
    }
    return "";
}

}  // namespace

// The same clock as the kernel's packet timestamps, so a caller can compare its own times with a
// datagram's.
double SipWireTap::now()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

SipWireTap::~SipWireTap()
{
    // The thread sees the flag within about 100 ms, when its poll times out. It must be joined
    // before the descriptor it reads is closed.
    m_running = false;
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd >= 0)
        close(m_fd);
}

bool SipWireTap::start(const std::vector<int> &ports)
{
    // Set before the thread starts, because run() reads the list without the lock.
    m_ports = ports;
    // Bound to IPv4 only, a packet socket sees each loopback datagram once, as it arrives.
    m_fd = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
    if (m_fd < 0) {
        m_why = std::string("packet socket: ") + strerror(errno);
        return false;
    }
    sockaddr_ll a{};
    a.sll_family = AF_PACKET;
    a.sll_protocol = htons(ETH_P_IP);
    a.sll_ifindex = static_cast<int>(if_nametoindex("lo"));
    int on = 1;
    if (a.sll_ifindex == 0 || bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
        m_why = std::string("packet socket on lo: ") + strerror(errno);
        return false;
    }
    m_running = true;
    m_thread = std::thread([this] { run(); });
    return true;
}

std::vector<SipDatagram> SipWireTap::take()
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<SipDatagram> out;
    out.swap(m_seen);
    return out;
}

void SipWireTap::run()
{
    // Larger than the longest IPv4 packet (65535 bytes), so none is cut short.
    std::vector<unsigned char> buf(70000);
    char control[256];
    while (m_running) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        iovec iov{buf.data(), buf.size()};
        msghdr mh{};
        mh.msg_iov = &iov;
        mh.msg_iovlen = 1;
        mh.msg_control = control;
        mh.msg_controllen = sizeof control;
        ssize_t n = recvmsg(m_fd, &mh, 0);
        if (n < static_cast<ssize_t>(sizeof(iphdr)))
            continue;
        // Used only when the packet carries no kernel timestamp.
        double when = now();
        for (cmsghdr *c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec ts;
                std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                when = static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
            }
        // SOCK_DGRAM strips the link header, so the buffer begins with the IP header.
        iphdr ip;
        std::memcpy(&ip, buf.data(), sizeof ip);
        // The length is counted in 32-bit words: 5 means 20 bytes, and options move the UDP header
        // further on.
        const size_t ihl = static_cast<size_t>(ip.ihl) * 4;
        if (ip.protocol != IPPROTO_UDP || static_cast<size_t>(n) < ihl + sizeof(udphdr))
            continue;
        udphdr udp;
        std::memcpy(&udp, buf.data() + ihl, sizeof udp);
        SipDatagram d;
        d.seconds = when;
        d.srcPort = ntohs(udp.source);
        d.dstPort = ntohs(udp.dest);
        if (std::find(m_ports.begin(), m_ports.end(), d.srcPort) == m_ports.end() &&
            std::find(m_ports.begin(), m_ports.end(), d.dstPort) == m_ports.end())
            continue;
        std::string msg(reinterpret_cast<char *>(buf.data()) + ihl + sizeof udp, static_cast<size_t>(n) - ihl - sizeof udp);
        size_t eol = msg.find("\r\n");
        if (eol == std::string::npos)
            continue;  // a keep-alive, no message
        d.firstLine = msg.substr(0, eol);
        d.callId = header(msg, "Call-ID", "i");
        d.cseq = header(msg, "CSeq", "CSeq");
        // Taken only after parsing, so take() waits for no more than the insertion.
        std::lock_guard<std::mutex> hold(m_lock);
        m_seen.push_back(std::move(d));
    }
}

}  // namespace phone_test
