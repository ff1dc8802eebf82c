// The minimal real-time loop of a call (see realtime_loop.h).
#include "realtime_loop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace call_cost {
namespace {

// The loop keeps one socket, one reused packet buffer and one absolute deadline. Each turn moves
// the deadline on by a tick, sleeps until it, empties the socket and, on even ticks, sends a
// packet. The deadline steps from its own last value and not from the moment of waking, so a late
// wake-up does not shift later ticks.
const long kTickNs = 10 * 1000 * 1000;
const size_t kPacketBytes = 172; // 12 bytes of RTP header and 20 ms of PCMU

sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

void advance(timespec *t, long ns)
{
    // Keeps tv_nsec below one second, as clock_nanosleep requires: 995,000,000 plus 10,000,000
    // becomes 5,000,000 in the next second.
    t->tv_nsec += ns;
    while (t->tv_nsec >= 1000000000L) {
        t->tv_nsec -= 1000000000L;
        t->tv_sec++;
    }
}

}  // namespace

int runRealtimeLoop(double seconds, int localPort, int remotePort)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const sockaddr_in local = loopback(localPort), remote = loopback(remotePort);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0)
        return 1;
    unsigned char packet[kPacketBytes];
    std::memset(packet, 0xFF, sizeof packet);
    unsigned char in[2048];
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    const long ticks = static_cast<long>(seconds * 100);
    for (long tick = 0; tick < ticks; ++tick) {
        advance(&next, kTickNs);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        // The socket is non-blocking, so recv returns -1 once the queue is empty and the drain
        // ends without waiting.
        while (recv(fd, in, sizeof in, 0) > 0) {
        }
        if (tick % 2 == 0) {
            packet[3] = static_cast<unsigned char>(tick / 2); // the sequence number's low byte
            sendto(fd, packet, sizeof packet, 0, reinterpret_cast<const sockaddr *>(&remote), sizeof remote);
        }
    }
    close(fd);
    return 0;
}

}  // namespace call_cost
