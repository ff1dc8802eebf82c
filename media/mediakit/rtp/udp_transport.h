// UDP socket pair of a stream: RTP on the local port, RTCP on the port above it.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace mediakit {

class UdpTransport {
public:
    struct Config {
        std::string localAddress;  // empty: any address of the remote's family
        int localPort = 0;         // 0: any free pair
        std::string remoteAddress; // numeric IPv4 or IPv6
        int remoteRtpPort = 0;
        int remoteRtcpPort = 0;    // 0: remoteRtpPort + 1
        int dscp = 0;              // 0..63, set on both sockets
        // Take packets only from the remote address (any port): a stranger cannot inject audio.
        bool checkSource = true;
    };

    // Binds both sockets (non-blocking) and sets DSCP. nullptr with *error set on failure;
    // nothing stays bound then.
    static std::unique_ptr<UdpTransport> open(const Config &config, std::string *error);
    ~UdpTransport();
    UdpTransport(const UdpTransport &) = delete;
    UdpTransport &operator=(const UdpTransport &) = delete;

    int rtpSocket() const { return m_rtpFd; }
    int rtcpSocket() const { return m_rtcpFd; }
    int localPort() const { return m_localPort; }

    // Non-blocking sends; false when the datagram did not leave.
    bool sendRtp(const uint8_t *data, int len);
    bool sendRtcp(const uint8_t *data, int len);

    // Reads the datagrams waiting on fd, at most count, with one system call: the i-th into
    // buffers + i * cap. Returns how many were read (0 when none waited); lens[i] is the
    // length, or -1 for a stranger's datagram (from another address), which is dropped.
    // arrivals[i], when given, is when the kernel took the datagram in (on the steady clock),
    // so that a reader that comes later still sees the true arrival.
    int receiveBatch(int fd, uint8_t *buffers, int cap, int count, int *lens,
                     std::chrono::steady_clock::time_point *arrivals = nullptr);

private:
    UdpTransport() = default;
    bool fromRemote(const sockaddr_storage &from) const;

    int m_rtpFd = -1;
    int m_rtcpFd = -1;
    int m_localPort = 0;
    bool m_checkSource = true;
    sockaddr_storage m_remoteRtp{};
    sockaddr_storage m_remoteRtcp{};
    socklen_t m_remoteLen = 0;
};

}  // namespace mediakit
