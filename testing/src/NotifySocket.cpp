// The test as service manager: a NOTIFY_SOCKET that receives a program's readiness datagrams.
#include "testing/NotifySocket.h"

#include "testing/Deadline.h"

#include <poll.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace phone_test {

// Plays the service manager's side of readiness notification: binds a datagram socket at the given
// path and hands out one message per receive call. An empty string stands for a timeout, an error
// or an empty datagram alike.
NotifySocket::NotifySocket(const std::string &path) : m_path(path)
{
    unlink(m_path.c_str());
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // The path needs room for its terminating zero. With Linux's 108-byte sun_path, 107 characters
    // still fit, and a longer path leaves no socket bound.
    if (m_path.size() >= sizeof addr.sun_path)
        return;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", m_path.c_str());
    m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        close(m_fd);
        m_fd = -1;
    }
}

NotifySocket::~NotifySocket()
{
    // The file is removed only if this object holds a bound socket.
    if (m_fd >= 0) {
        close(m_fd);
        unlink(m_path.c_str());
    }
}

std::string NotifySocket::receive(int timeoutMs)
{
    pollfd p = {m_fd, POLLIN, 0};
    // Bounded as every wait is, slowed programs included.
    const Deadline deadline(timeoutMs);
    if (m_fd < 0 || pollFor(&p, 1, deadline.leftMs()) <= 0)
        return {};
    char buf[512];
    // Takes a single datagram; bytes beyond 512 are lost.
    ssize_t n = recv(m_fd, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace phone_test
