// The baseline of a call's cost: the least a media engine's side of a PCMU call must do. One
// thread woken every 10 ms on an absolute clock, sending one 172-byte RTP-sized datagram every
// 20 ms to its peer and taking what the peer sent. The benchmark runs two such loops as child
// processes of itself, peers of each other, and reads their cost as it reads the engines'.
#pragma once

namespace call_cost {

// Runs the loop for seconds on 127.0.0.1:localPort toward 127.0.0.1:remotePort; 0, or 1 when
// the socket cannot be made.
int runRealtimeLoop(double seconds, int localPort, int remotePort);

}  // namespace call_cost
