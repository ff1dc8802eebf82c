// Loopback ports for tests that run in parallel: never fixed, always asked of the kernel.
#include "testing/Ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace phone_test {

namespace {

sockaddr_in loopback(int port, in_addr_t address = htonl(INADDR_LOOPBACK))
{
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = address;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    return addr;
}

// Binds fd to address:port (0: any); the bound port, -1 on failure.
int bindLoopback(int fd, int port, in_addr_t address = htonl(INADDR_LOOPBACK))
{
    sockaddr_in addr = loopback(port, address);
    socklen_t len = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        return -1;
    return ntohs(addr.sin_port);
}

}  // namespace

int freeTcpPort()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int port = bindLoopback(fd, 0);
    if (fd >= 0)
        close(fd);
    return port;
}

int freeUdpTcpPort()
{
    for (int i = 0; i < 100; ++i) {
        int port = freeTcpPort();
        if (port > 0 && udpPortFree(port))
            return port;
    }
    return -1;
}

int freeUdpTcpPortAndNextTcp()
{
    for (int i = 0; i < 100; ++i) {
        int port = freeUdpTcpPort();
        if (port <= 0 || port >= 65535)
            continue;
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool nextFree = bindLoopback(fd, port + 1) == port + 1;
        if (fd >= 0)
            close(fd);
        if (nextFree)
            return port;
    }
    return -1;
}

std::vector<int> freeUdpTcpPorts(size_t n)
{
    std::vector<int> out;
    while (out.size() < n) {
        const int port = freeUdpTcpPort();
        if (port > 0 && std::find(out.begin(), out.end(), port) == out.end())
            out.push_back(port);
    }
    return out;
}

int freeUdpPortPair()
{
    return freeUdpPortPairs(1);
}

int freeUdpPortPairs(int n)
{
    for (int i = 0; i < 100; ++i) {
        int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int port = bindLoopback(probe, 0);
        if (probe >= 0)
            close(probe);
        if (port <= 0)
            continue;
        port &= ~1;
        if (port + 2 * n - 1 > 65535)
            continue;
        std::vector<int> sockets;
        bool free = true;
        for (int k = 0; k < 2 * n && free; ++k) {
            sockets.push_back(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
            free = bindLoopback(sockets.back(), port + k) == port + k;
        }
        for (int s : sockets)
            if (s >= 0)
                close(s);
        if (free)
            return port;
    }
    return -1;
}

namespace {

// Reads /proc/net/udp for a socket on port and, unless anyAddress, on address.
bool udpSocketListed(int port, bool anyAddress, in_addr_t address)
{
    FILE *f = fopen("/proc/net/udp", "r");
    if (!f)
        return false;
    char line[512];
    bool bound = false;
    // "sl local_address rem_address ...": the address as the kernel holds it (network byte
    // order read as one number), then the port, both hexadecimal.
    while (!bound && fgets(line, sizeof line, f)) {
        unsigned addr = 0, local = 0;
        if (sscanf(line, " %*d: %x:%x", &addr, &local) == 2)
            bound = (int)local == port && (anyAddress || addr == address);
    }
    fclose(f);
    return bound;
}

}  // namespace

bool udpPortBound(int port)
{
    return udpSocketListed(port, true, 0);
}

bool udpPortBoundOn(const std::string &address, int port)
{
    in_addr a = {};
    return inet_pton(AF_INET, address.c_str(), &a) == 1 && udpSocketListed(port, false, a.s_addr);
}

int freeUdpPortOn(const std::vector<std::string> &addresses)
{
    std::vector<in_addr_t> all;
    for (const std::string &address : addresses) {
        in_addr a = {};
        if (inet_pton(AF_INET, address.c_str(), &a) != 1)
            return -1;
        all.push_back(a.s_addr);
    }
    if (all.empty())
        return -1;
    for (int i = 0; i < 100; ++i) {
        int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int port = bindLoopback(probe, 0, all[0]);
        if (probe >= 0)
            close(probe);
        bool free = port > 0;
        for (size_t k = 1; free && k < all.size(); ++k) {
            int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            free = bindLoopback(fd, port, all[k]) == port;
            if (fd >= 0)
                close(fd);
        }
        if (free)
            return port;
    }
    return -1;
}

bool udpPortFree(int port)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bool free = bindLoopback(fd, port) == port;
    if (fd >= 0)
        close(fd);
    return free;
}

bool tcpPortOpen(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr = loopback(port);
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

}  // namespace phone_test

namespace phone_test {

std::string processLoopbackAddress()
{
    // pid_max is at most 2^22: the three bytes below it never repeat for two live processes.
    const unsigned pid = static_cast<unsigned>(getpid());
    return "127." + std::to_string(64 + ((pid >> 16) & 63)) + "." + std::to_string((pid >> 8) & 255) + "." +
           std::to_string(pid & 255);
}

}  // namespace phone_test
