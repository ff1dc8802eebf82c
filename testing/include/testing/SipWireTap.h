// Reads the SIP datagrams of some UDP ports off the loopback interface with the kernel's
// timestamps (microseconds), so that a benchmark times a program on its own side of the wire
// rather than by what its peer's timers round to. Needs the right to open a packet socket.
#ifndef TESTING_SIP_WIRE_TAP_H
#define TESTING_SIP_WIRE_TAP_H

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace phone_test {

struct SipDatagram {
    double seconds = 0;  // kernel receive time on loopback (CLOCK_REALTIME)
    int srcPort = 0, dstPort = 0;
    std::string firstLine;  // "INVITE sip:..." or "SIP/2.0 180 Ringing"
    std::string callId, cseq;
};

class SipWireTap {
public:
    SipWireTap() = default;
    ~SipWireTap();
    SipWireTap(const SipWireTap &) = delete;
    SipWireTap &operator=(const SipWireTap &) = delete;

    // Starts reading datagrams from or to any of ports; false (with why()) when the packet
    // socket cannot be had.
    bool start(const std::vector<int> &ports);
    const std::string &why() const { return m_why; }
    // What was seen so far, in order, and forgets it.
    std::vector<SipDatagram> take();
    // The clock the timestamps are on, now.
    static double now();

private:
    void run();
    int m_fd = -1;
    std::vector<int> m_ports;
    std::string m_why;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::mutex m_lock;
    std::vector<SipDatagram> m_seen;
};

}  // namespace phone_test

#endif
