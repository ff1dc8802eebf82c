// A raw bus client: writes and reads broker frames byte for byte, as a module would.
#include "testing/BusClient.h"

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

// Builds, sends and reads broker frames over Unix stream sockets; BusClient ties these functions
// to one descriptor and one module number. A stream has no message boundaries, so the receiving
// side takes the header first and then as many payload bytes as its len field tells. A successful
// connect() on the socket does not yet show that the peer reads from it, so waitServed() sends a
// frame from the module to itself and waits for it to come back. This sequence number and probe
// byte tell that frame from other traffic.
const uint32_t kServedSeq = 0xC0FFEE;
const uint8_t kServedProbe = 0xEE;

// A sender that stops in the middle of a frame is broken: this only ends the wait for it.
const int kFrameRestMs = 10000;

// Loops because read() may return less than asked: for n = 10, a read of 4 bytes leaves 6 for the
// next round. Timeout, error and end of stream all give false, and bytes taken by then are gone
// from the stream.
bool readExact(int fd, uint8_t *p, size_t n, const Deadline &deadline)
{
    while (n > 0) {
        // Polled even once the deadline passed: what is already there is read.
        pollfd pfd = {fd, POLLIN, 0};
        if (pollFor(&pfd, 1, deadline.leftMs()) <= 0)
            return false;
        ssize_t got = read(fd, p, n);
        if (got <= 0)
            return false;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

}  // namespace

std::vector<uint8_t> busFrameBytes(uint8_t src, uint8_t dst, const std::vector<uint8_t> &payload, uint32_t seq)
{
    std::vector<uint8_t> b(BROKER_HEADER_LEN + payload.size());
    broker_msg h = {};
    h.magic[0] = BROKER_MAGIC0;
    h.magic[1] = BROKER_MAGIC1;
    h.src = src;
    h.dst = dst;
    // Counts the payload alone: 3 payload bytes give len 3 in a frame of BROKER_HEADER_LEN + 3
    // bytes. The fields are copied as they lie in memory, in the host's byte order.
    h.len = static_cast<uint32_t>(payload.size());
    h.seq = seq;
    memcpy(b.data(), &h, BROKER_HEADER_LEN);
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!payload.empty())
        memcpy(b.data() + BROKER_HEADER_LEN, payload.data(), payload.size());
    return b;
}

int connectUnix(const std::string &path)
{
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // A path that fills sun_path leaves no room for the terminating zero; snprintf would cut it
    // short and name another socket.
    if (path.size() >= sizeof addr.sun_path)
        return -1;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::vector<uint8_t> &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // With MSG_NOSIGNAL a closed peer makes this return false instead of ending the test
        // process by SIGPIPE.
        ssize_t w = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

bool sendFrame(int fd, uint8_t src, uint8_t dst, const std::vector<uint8_t> &payload, uint32_t seq)
{
    return sendAll(fd, busFrameBytes(src, dst, payload, seq));
}

bool recvFrameBytes(int fd, std::vector<uint8_t> &frame, int timeoutMs)
{
    // timeoutMs bounds the wait for a frame to begin. A begun frame is read whole: giving up
    // on its rest when the wait ran out would leave the stream mid-frame for every later read.
    Deadline deadline(timeoutMs);
    frame.assign(BROKER_HEADER_LEN, 0);
    if (!readExact(fd, frame.data(), 1, deadline))
        return false;
    // One limit shared by the rest of the header and the payload, not a fresh one for each.
    const Deadline rest(kFrameRestMs);
    if (!readExact(fd, frame.data() + 1, BROKER_HEADER_LEN - 1, rest))
        return false;
    broker_msg h;
    memcpy(&h, frame.data(), BROKER_HEADER_LEN);
    if (h.magic[0] != BROKER_MAGIC0 || h.magic[1] != BROKER_MAGIC1)
        return false;
    frame.resize(BROKER_HEADER_LEN + h.len);
    return h.len == 0 || readExact(fd, frame.data() + BROKER_HEADER_LEN, h.len, rest);
}

bool recvFrame(int fd, BusFrame *out, int timeoutMs)
{
    std::vector<uint8_t> bytes;
    // On failure *out keeps its former contents.
    if (!recvFrameBytes(fd, bytes, timeoutMs))
        return false;
    broker_msg h;
    memcpy(&h, bytes.data(), BROKER_HEADER_LEN);
    out->src = h.src;
    out->dst = h.dst;
    out->len = h.len;
    out->seq = h.seq;
    out->payload.assign(bytes.begin() + BROKER_HEADER_LEN, bytes.end());
    return true;
}

bool quietFor(int fd, int ms)
{
    pollfd pfd = {fd, POLLIN, 0};
    // Nothing is read, so a frame that breaks the quiet can still be received. A peer's hang-up
    // also wakes poll and counts as not quiet.
    return pollFor(&pfd, 1, ms) == 0;
}

bool closedWithin(int fd, int timeoutMs)
{
    Deadline deadline(timeoutMs);
    for (;;) {
        pollfd pfd = {fd, POLLIN, 0};
        // The expiry check ends the loop even when a peer keeps sending. Data ahead of the close
        // is read and thrown away, because recv reports the end only after it.
        if (deadline.expired() || pollFor(&pfd, 1, deadline.leftMs()) <= 0)
            return false;
        uint8_t b[256];
        ssize_t r = ::recv(fd, b, sizeof b, 0);
        if (r == 0 || (r < 0 && errno == ECONNRESET))
            return true;
        if (r < 0)
            return false;
    }
}

bool waitServed(int fd, uint8_t module, int timeoutMs)
{
    if (!sendFrame(fd, module, module, {kServedProbe}, kServedSeq))
        return false;
    Deadline deadline(timeoutMs);
    BusFrame f;
    // Other frames that arrive before the probe are dropped here.
    while (recvFrame(fd, &f, deadline.leftMs()))
        if (f.src == module && f.seq == kServedSeq && f.payload == std::vector<uint8_t>{kServedProbe})
            return true;
    return false;
}

bool BusClient::connect(const std::string &socketPath)
{
    close();
    m_fd = connectUnix(socketPath);
    return m_fd >= 0 && waitServed(m_fd, m_module);
}

bool BusClient::send(uint8_t dst, const std::vector<uint8_t> &payload, uint32_t seq)
{
    return sendFrame(m_fd, m_module, dst, payload, seq);
}

bool BusClient::recv(std::vector<uint8_t> &frame, int timeoutMs)
{
    return recvFrameBytes(m_fd, frame, timeoutMs);
}

bool BusClient::join(uint8_t group)
{
    // Just the next frame is examined for the acknowledgement, so join before other traffic can
    // reach this client.
    if (!send(MODULE_BROKER, {eGroupRegister, group}, 7))
        return false;
    std::vector<uint8_t> f;
    return recv(f, 2000) && f.size() >= BROKER_HEADER_LEN + 1 && f[BROKER_HEADER_LEN] == eGroupRegisterAck;
}

void BusClient::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

}  // namespace phone_test
