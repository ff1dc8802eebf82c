// The network daemon stand-in (sim-netd, module 4) in the shared run root, steered through
// its control FIFO.
#ifndef TESTING_NETWORK_DAEMON_H
#define TESTING_NETWORK_DAEMON_H

#include <string>

#include "testing/ChildProcess.h"

namespace phone_test {

class NetworkDaemon {
public:
    // Starts sim-netd on iface ("up" unless down) and waits until it serves the bus.
    bool start(bool down = false, const std::string &iface = "lo");
    // One control line: "up", "down", "link up", "link down", "send DST HEX" ...
    bool control(const std::string &line);
    void stop() { m_process.stop(); }
    // What it printed so far: the frames it does not serve as "frame from module M: ..."
    // lines, one each.
    std::string output() const { return m_process.output(); }

private:
    ChildProcess m_process;
};

}  // namespace phone_test

#endif
