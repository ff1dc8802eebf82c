// Loopback ports for tests that run in parallel: never fixed. A port handed out is free when
// handed out and promised to this process until it ends: no other test gets it, and no program
// binding port 0 takes it, so a peer may bind it late or leave it and bind it again.
#ifndef TESTING_PORTS_H
#define TESTING_PORTS_H

#include <string>
#include <vector>

namespace phone_test {

// A TCP port on 127.0.0.1; -1 when none could be had.
int freeTcpPort();
// An even UDP port p on 127.0.0.1 with p+1 also free (RTP and RTCP); -1 when none.
int freeUdpPortPair();
// An even UDP port p on 127.0.0.1 with p .. p+2n-1 free: n RTP and RTCP pairs in
// one range, for a peer that takes one range for several calls at once; -1 when none.
int freeUdpPortPairs(int n);
// A port on 127.0.0.1 free for both UDP and TCP (a SIP port); -1 when none.
int freeUdpTcpPort();
// Such a port p with p+1 also free for TCP: for a user agent that puts its TLS listener on
// the port after its SIP port.
int freeUdpTcpPortAndNextTcp();
// n such ports (p alone); fewer when no more could be had.
std::vector<int> freeUdpTcpPorts(size_t n);
// True when UDP port on 127.0.0.1 can be bound: whoever had it has let it go.
bool udpPortFree(int port);
// True when a UDP socket of any process is bound to port (read from /proc/net/udp, so the
// probe never takes the port from the program about to bind it).
bool udpPortBound(int port);
// A UDP port free on each of the loopback addresses ("127.0.0.12"); -1 when none.
// For a peer that must listen on an address of its own (a second server of an account).
int freeUdpPortOn(const std::vector<std::string> &addresses);
// True when a UDP socket of any process is bound to address:port, as udpPortBound: the
// probe leaves the address to the program about to bind it.
bool udpPortBoundOn(const std::string &address, int port);
// A loopback address that belongs to this test process alone (made from its pid, never
// 127.0.0.x): for a server on a fixed port, such as TFTP's 69 for a client that names none.
std::string processLoopbackAddress();
// True when something accepts TCP connections on 127.0.0.1:port.
bool tcpPortOpen(int port);

}  // namespace phone_test

#endif
