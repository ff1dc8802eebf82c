// The network daemon stand-in, started and steered by tests.
#include "testing/NetworkDaemon.h"

#include <fcntl.h>
#include <cstdio>
#include <unistd.h>

#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"

namespace phone_test {

// Starts the simulated network daemon and steers it with text lines. start returns true once the
// daemon's output contains "started:", and control can then write single commands to its control
// path.
bool NetworkDaemon::start(bool down, const std::string &iface)
{
    const std::string out = rootPath("/var/log/sim-netd.out");
    std::remove(out.c_str());  // no stale "started" line
    std::vector<std::string> argv = {buildPath("sim/netd/sim-netd"), "--iface", iface};
    if (down)
        argv.push_back("--down");
    return m_process.start(argv, out) &&
           waitFor([&] { return readFile(out).find("started:") != std::string::npos; }, 5000);
}

bool NetworkDaemon::control(const std::string &line)
{
    // With O_NONBLOCK, opening a FIFO for writing fails at once if nobody reads it, instead of
    // hanging the test.
    int fd = open(rootPath("/tmp/sim-netd.ctl").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const std::string text = line + "\n";
    // A partly written line counts as failure too.
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

}  // namespace phone_test
