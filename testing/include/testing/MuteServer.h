// A TCP server on a free loopback port that takes connections and never answers: the peer
// that hangs after the handshake. The test accepts each connection when it wants to see it.
#ifndef TESTING_MUTE_SERVER_H
#define TESTING_MUTE_SERVER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "testing/Ports.h"

namespace phone_test {

class MuteServer {
public:
    MuteServer()
    {
        m_port = freeTcpPort();
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(m_port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_port <= 0 || bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(m_fd, 16) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~MuteServer()
    {
        for (int fd : m_accepted)
            close(fd);
        if (m_fd >= 0)
            close(m_fd);
    }
    MuteServer(const MuteServer &) = delete;
    MuteServer &operator=(const MuteServer &) = delete;

    bool listening() const { return m_fd >= 0; }
    int port() const { return m_port; }

    // Accepts the next connection (kept open, never read); false when none came in time.
    bool accept(int timeoutMs)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (m_fd < 0 || poll(&p, 1, timeoutMs) != 1)
            return false;
        int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return false;
        m_accepted.push_back(fd);
        return true;
    }
    // Whether the peer of the last accepted connection has closed it (in time).
    bool lastClosed(int timeoutMs)
    {
        if (m_accepted.empty())
            return false;
        pollfd p{m_accepted.back(), POLLIN | POLLRDHUP, 0};
        char byte;
        // The peer's request is read and dropped; its end of the stream is the event.
        while (poll(&p, 1, timeoutMs) == 1) {
            if (recv(p.fd, &byte, 1, 0) <= 0)
                return true;
        }
        return false;
    }

private:
    int m_port = -1;
    int m_fd = -1;
    std::vector<int> m_accepted;
};

}  // namespace phone_test

#endif
