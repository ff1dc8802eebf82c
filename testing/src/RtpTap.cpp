/*
 * Listens on a loopback UDP port and reports header fields of the RTP packets that arrive there.
 * The constructor binds the socket; next() then waits for one packet, while drain() empties the
 * queue without waiting. Both pass datagrams through one check that drops what is not RTP version
 * 2. They read the same socket, so a packet taken by one is gone for the other.
 */
#include "testing/RtpTap.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "testing/Deadline.h"
#include "testing/Ports.h"

namespace phone_test {

namespace {

bool parse(const uint8_t *b, ssize_t len, RtpSeen *seen)
{
    // A failed recv (-1) is refused here too, being shorter than the 12-byte fixed header.
    if (len < 12 || (b[0] >> 6) != 2)
        return false;
    seen->payloadType = b[1] & 0x7f;
    seen->sequence = static_cast<uint16_t>(b[2] << 8 | b[3]);
    seen->timestamp = static_cast<uint32_t>(b[4]) << 24 | b[5] << 16 | b[6] << 8 | b[7];
    seen->ssrc = static_cast<uint32_t>(b[8]) << 24 | b[9] << 16 | b[10] << 8 | b[11];
    return true;
}

}  // namespace

RtpTap::RtpTap()
{
    for (int attempt = 0; attempt < 20 && m_fd < 0; ++attempt) {
        // Only the even port is bound; the odd one above it stays reserved for this process.
        const int port = freeUdpPortPair();
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (port > 0 && fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
            m_fd = fd;
            m_port = port;
        } else if (fd >= 0) {
            close(fd);
        }
    }
}

RtpTap::~RtpTap()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool RtpTap::next(RtpSeen *seen, std::chrono::milliseconds limit)
{
    // Fixed once, so datagrams refused by parse do not extend the wait.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() < 0)
            return false;
        pollfd p{m_fd, POLLIN, 0};
        if (pollFor(&p, 1, static_cast<int>(left.count())) <= 0)
            return false;
        uint8_t buf[2048];
        const ssize_t n = recv(m_fd, buf, sizeof buf, 0);
        if (parse(buf, n, seen))
            return true;
    }
}

bool RtpTap::drain(RtpSeen *last)
{
    bool any = false;
    uint8_t buf[2048];
    RtpSeen seen;
    for (;;) {
        const ssize_t n = recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
        // An empty queue ends the loop here; *last is untouched when no packet parsed.
        if (n < 0)
            return any;
        if (parse(buf, n, &seen)) {
            *last = seen;
            any = true;
        }
    }
}

}  // namespace phone_test
