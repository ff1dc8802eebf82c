// The test library's bounded waits in a process that handles SIGCHLD (as a Qt test does where
// the kernel offers no pidfds): a child ending while the test waits does not end the wait.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/BusClient.h"
#include "testing/NotifySocket.h"
#include "testing/RtpTap.h"
#include "testing/RunRoot.h"

namespace {

// Checks that waits with a time limit survive a signal arriving in the middle. The fixture
// installs a SIGCHLD handler and opens a socket pair as the bus. Each case then forks two
// children: the first just exits, interrupting the wait, and the second delivers what is awaited,
// if anything. The waits run in the parent, so both children must be forked before the wait
// starts.
class SignalledWait : public ::testing::Test {
protected:
    void SetUp() override
    {
        struct sigaction handled = {};
        // The handler does nothing, but it has to exist: a SIGCHLD left at its default is
        // discarded without interrupting a blocking call. No SA_RESTART is set either.
        handled.sa_handler = [](int) {};
        sigemptyset(&handled.sa_mask);
        sigaction(SIGCHLD, &handled, &m_saved);
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_pair));
    }
    void TearDown() override
    {
        // Children are waited for before the old handler returns, so their signals don't reach it.
        for (pid_t pid : m_children)
            waitpid(pid, nullptr, 0);
        sigaction(SIGCHLD, &m_saved, nullptr);
        close(m_pair[0]);
        close(m_pair[1]);
    }

    // A child that does what (if anything) ms into the test and ends.
    void childAfter(int ms, const std::function<void()> &what = {})
    {
        const pid_t pid = fork();
        if (pid == 0) {
            usleep(static_cast<useconds_t>(ms) * 1000);
            if (what)
                what();
            // Skips destructors and exit handlers, which would otherwise run in the child on its
            // copy of the test's state.
            _exit(0);
        }
        ASSERT_GT(pid, 0);
        m_children.push_back(pid);
    }

    static void sendTo(const sockaddr *to, socklen_t len, const std::string &bytes)
    {
        // The family comes from the address, so the same helper reaches the Unix notify socket and
        // the UDP port.
        const int fd = socket(to->sa_family, SOCK_DGRAM, 0);
        sendto(fd, bytes.data(), bytes.size(), 0, to, len);
        close(fd);
    }

    phone_test::RunRoot m_root{"waits"};
    int m_pair[2] = {-1, -1};

private:
    struct sigaction m_saved = {};
    std::vector<pid_t> m_children;
};

TEST_F(SignalledWait, AChildEndingDoesNotCutTheWaitShort)
{
    // Both receivers exist before the first fork, so the children inherit usable addresses.
    phone_test::NotifySocket notify(m_root.path() + "/notify");
    phone_test::RtpTap rtp;
    sockaddr_un notifyAddress = {};
    notifyAddress.sun_family = AF_UNIX;
    snprintf(notifyAddress.sun_path, sizeof notifyAddress.sun_path, "%s", notify.path().c_str());
    sockaddr_in rtpAddress = {};
    rtpAddress.sin_family = AF_INET;
    rtpAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    rtpAddress.sin_port = htons(static_cast<uint16_t>(rtp.port()));
    const std::vector<uint8_t> frame = phone_test::busFrameBytes(1, 7, {5, 1, 2});
    const int bus = m_pair[1];

    // What each wait is for comes 500 ms in, after a child has ended at 100 ms.
    const struct {
        const char *name;
        // Runs in the forked child, so it can reach the parent only through sockets; when empty,
        // the child merely sleeps and exits.
        std::function<void()> later;
        std::function<bool()> wait;
    } cases[] = {
        {"readiness datagram",
         [&] { sendTo(reinterpret_cast<sockaddr *>(&notifyAddress), sizeof notifyAddress, "READY=1"); },
         [&] { return notify.receive(5000) == "READY=1"; }},
        {"bus frame", [&] { (void)!write(bus, frame.data(), frame.size()); },
         [&] {
             phone_test::BusFrame f;
             return phone_test::recvFrame(m_pair[0], &f, 5000) && f.payload == std::vector<uint8_t>{5, 1, 2};
         }},
        {"quiet bus", {}, [&] { return phone_test::quietFor(m_pair[0], 500); }},
        {"RTP packet",
         [&] {
             // The length is explicit because the header contains zero bytes that would end a C
             // string. Its last four bytes are the SSRC, 0x2a, which is the 42 expected below.
             const std::string header("\x80\x00\x00\x01\x00\x00\x00\xa0\x00\x00\x00\x2a", 12);
             sendTo(reinterpret_cast<sockaddr *>(&rtpAddress), sizeof rtpAddress, header);
         },
         [&] {
             phone_test::RtpSeen seen;
             return rtp.next(&seen, std::chrono::milliseconds(5000)) && seen.ssrc == 42;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        childAfter(100);
        // At 500 ms it falls well inside the 5000 ms limits, so a wait that fails early was cut
        // short by the first child.
        childAfter(500, c.later);
        EXPECT_TRUE(c.wait());
    }
}

}  // namespace
