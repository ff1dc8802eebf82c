// The test's end of the inter-task relay (see itc_relay_preload.cpp).
#include "testing/ItcRelay.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "testing/Deadline.h"

namespace phone_test {

namespace {

// Exchanges datagrams with a program that runs under a preloaded relay library, over two Unix
// sockets below the root's tmp directory. The constructor binds the receiving socket, env() gives
// the variables the program must be started with, and send and receive then carry the records. If
// the socket cannot be set up, m_fd is -1 and both fail at once.
sockaddr_un pathAddress(const std::string &path)
{
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    return a;
}

}  // namespace

ItcRelay::ItcRelay(const std::string &root, const std::string &task) : m_root(root), m_task(task)
{
    m_inPath = root + "/tmp/itc-test-" + task + ".sock";
    // bind fails with EADDRINUSE if a socket file from an earlier run is still there.
    unlink(m_inPath.c_str());
    m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a = pathAddress(m_inPath);
    if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(m_fd);
        m_fd = -1;
    }
}

ItcRelay::~ItcRelay()
{
    if (m_fd >= 0)
        close(m_fd);
    unlink(m_inPath.c_str());
}

std::vector<std::string> ItcRelay::env() const
{
    return {"LD_PRELOAD=" + itcRelayLibrary(), "PHONE_ITC_RELAY_TASK=" + m_task};
}

bool ItcRelay::send(const std::string &dst, const std::vector<uint8_t> &record, int timeoutMs)
{
    if (m_fd < 0)
        return false;
    std::vector<uint8_t> d(16, 0);
    // The datagram starts with a 16-byte destination name, cut to 15 bytes so that a zero always
    // ends it. For "ui" that is two letters and 14 zeros, with the record from offset 16.
    memcpy(d.data(), dst.data(), std::min<size_t>(dst.size(), 15));
    d.insert(d.end(), record.begin(), record.end());
    sockaddr_un to = pathAddress(m_root + "/tmp/itc-relay-" + m_task + ".sock");
    Deadline deadline(timeoutMs);
    for (;;) {
        if (sendto(m_fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to) ==
            static_cast<ssize_t>(d.size()))
            return true;
        // The relay's socket appears once the program has started.
        if ((errno != ENOENT && errno != ECONNREFUSED) || deadline.expired())
            return false;
        // Only a missing or unattended socket is retried, until the deadline; any other error ends
        // the loop above.
        usleep(20 * 1000);
    }
}

std::vector<uint8_t> ItcRelay::receive(int timeoutMs)
{
    if (m_fd < 0)
        return {};
    pollfd p = {m_fd, POLLIN, 0};
    if (pollFor(&p, 1, timeoutMs) <= 0)
        return {};
    uint8_t buf[2048];
    // One call takes one datagram; what exceeds the 2048 bytes of buf is dropped by the kernel.
    ssize_t n = recv(m_fd, buf, sizeof buf, 0);
    if (n <= 0)
        return {};
    return std::vector<uint8_t>(buf, buf + n);
}

}  // namespace phone_test
