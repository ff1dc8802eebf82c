// Loopback ports for tests that run in parallel: never fixed, each one this process's alone.
//
// A port handed out here is free when it is handed out, and stays promised to this process
// until it ends: it comes from below the kernel's ephemeral range (so no program binding port 0
// and no outgoing connection can take it before the test's peer binds it), and it is locked in
// a file that every test process shares (so two tests running at once never get the same one,
// even when one leaves its port unbound between two runs of a peer).
#include "testing/Ports.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <random>
#include <set>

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

// Binds a new socket of type to address:port and lets it go; true when the bind succeeded.
bool bindable(int type, int port, in_addr_t address = htonl(INADDR_LOOPBACK))
{
    int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr = loopback(port, address);
    bool ok = bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// The ports tests take: below the default RTP range (30000) and below the ephemeral range.
struct Range {
    int low, high;
};

Range testRange()
{
    int ephemeralLow = 32768, ephemeralHigh = 60999;
    if (FILE *f = fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (fscanf(f, "%d %d", &ephemeralLow, &ephemeralHigh) != 2)
            ephemeralLow = 32768;
        fclose(f);
    }
    Range r{16384, std::min(29999, ephemeralLow - 1)};
    if (r.high - r.low < 1024)
        r = Range{1024, 65535};  // a machine with a wide ephemeral range: still unique among tests
    return r;
}

// The ports this process holds, and the shared file whose byte N is locked by the holder of
// port N. Open-file-description locks: released by the kernel when the process ends, however it ends.
class Reservations
{
public:
    static Reservations &instance()
    {
        static Reservations r;
        return r;
    }

    // Takes every port of [first, first + count) for this process, or none of them.
    bool take(int first, int count)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (first < 1 || first + count - 1 > 65535)
            return false;
        for (int p = first; p < first + count; ++p)
            if (m_held.count(p))
                return false;
        for (int p = first; p < first + count; ++p)
            if (!lockByte(p, F_WRLCK)) {
                for (int q = first; q < p; ++q)
                    lockByte(q, F_UNLCK);
                return false;
            }
        for (int p = first; p < first + count; ++p)
            m_held.insert(p);
        return true;
    }

    // A random candidate in the tests' range, aligned down to a multiple of align.
    int candidate(int align)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::uniform_int_distribution<int> pick(m_range.low, m_range.high);
        int p = pick(m_random) / align * align;
        return p < m_range.low ? p + align : p;
    }

private:
    Reservations() : m_range(testRange()), m_random(std::random_device{}() ^ static_cast<unsigned>(getpid()))
    {
        // Shared by every user's tests on the machine: ports are the machine's, not a user's.
        m_fd = open("/tmp/phone-test-ports.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (m_fd >= 0)
            fchmod(m_fd, 0666);
    }

    bool lockByte(int port, short type)
    {
        if (m_fd < 0)
            return true;  // no shared file: unique within this process only
        struct flock l = {};
        l.l_type = type;
        l.l_whence = SEEK_SET;
        l.l_start = port;
        l.l_len = 1;
        return fcntl(m_fd, F_OFD_SETLK, &l) == 0;
    }

    std::mutex m_mutex;
    Range m_range;
    std::mt19937 m_random;
    std::set<int> m_held;
    int m_fd = -1;
};

// Up to many candidates: a port (aligned to align) whose count ports this process could take
// and that pass free(p); -1 when none.
template <typename Free>
int takePorts(int count, int align, Free free)
{
    Reservations &r = Reservations::instance();
    for (int i = 0; i < 2000; ++i) {
        const int p = r.candidate(align);
        // A port taken but found busy stays taken: it is no use to any other test either.
        if (r.take(p, count) && free(p))
            return p;
    }
    return -1;
}

}  // namespace

int freeTcpPort()
{
    return takePorts(1, 1, [](int p) { return bindable(SOCK_STREAM, p); });
}

int freeUdpTcpPort()
{
    return takePorts(1, 1, [](int p) { return bindable(SOCK_STREAM, p) && bindable(SOCK_DGRAM, p); });
}

int freeUdpTcpPortAndNextTcp()
{
    return takePorts(2, 1, [](int p) {
        return bindable(SOCK_STREAM, p) && bindable(SOCK_DGRAM, p) && bindable(SOCK_STREAM, p + 1);
    });
}

std::vector<int> freeUdpTcpPorts(size_t n)
{
    std::vector<int> out;
    while (out.size() < n) {
        const int port = freeUdpTcpPort();
        if (port < 0)
            break;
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
    return takePorts(2 * n, 2, [n](int p) {
        for (int k = 0; k < 2 * n; ++k)
            if (!bindable(SOCK_DGRAM, p + k))
                return false;
        return true;
    });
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
    return takePorts(1, 1, [&all](int p) {
        for (in_addr_t a : all)
            if (!bindable(SOCK_DGRAM, p, a))
                return false;
        return true;
    });
}

bool udpPortFree(int port)
{
    return bindable(SOCK_DGRAM, port);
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

std::string processLoopbackAddress()
{
    // pid_max is at most 2^22: the three bytes below it never repeat for two live processes.
    const unsigned pid = static_cast<unsigned>(getpid());
    return "127." + std::to_string(64 + ((pid >> 16) & 63)) + "." + std::to_string((pid >> 8) & 255) + "." +
           std::to_string(pid & 255);
}

}  // namespace phone_test
