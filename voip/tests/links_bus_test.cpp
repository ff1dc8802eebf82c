// The senders over the real broker: a bus client registered as the UI program receives them.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "links_test_util.h"
#include "phone/parley.h"
#include "links/send_message_to_modules.h"
#include "links/send_message_to_quillon.h"
#include "testing/Emulator.h"
#include "testing/Files.h"

namespace {

// Collects exactly n bytes, since one read on a pipe may return fewer. Each wait is limited to 5
// seconds, so a child that dies or hangs makes the test fail rather than block. A timeout, an
// error or end of file gives false, and the buffer may then be partly filled.
bool read_full(int fd, void *buf, size_t n)
{
    uint8_t *p = static_cast<uint8_t *>(buf);
    while (n > 0) {
        pollfd pf = {fd, POLLIN, 0};
        if (poll(&pf, 1, 5000) != 1)
            return false;
        ssize_t r = read(fd, p, n);
        if (r <= 0)
            return false;
        p += r;
        n -= (size_t)r;
    }
    return true;
}

// Checks up to 250 times with 20 ms between, so about 5 seconds, then gives up with false.
bool wait_for_file(const std::string &path)
{
    for (int i = 0; i < 250; i++) {
        struct stat st;
        if (stat(path.c_str(), &st) == 0)
            return true;
        usleep(20000);
    }
    return false;
}

// Child: module 6; forwards every frame it gets (header and payload) to fd.
[[noreturn]] void ui_module(int fd, int frames)
{
    const uint8_t groups[] = {0};
    InitLibParams(MODULE_PHONE, groups, 1, "/var/run/phone.sock");
    ModulePeerStart();
    // The parent reads this byte before it sends: 'r' when the client is ready, 'x' when it is
    // not.
    char ready = ModulePeerWaitReady(5000) == 0 ? 'r' : 'x';
    if (write(fd, &ready, 1) != 1)
        _exit(1);
    for (int i = 0; i < frames; i++) {
        uint8_t *f = GetMsgFromQueue(5000);
        if (!f)
            _exit(2);
        uint32_t len;
        // The payload length stands in the header at offset 4. memcpy avoids an unaligned access.
        memcpy(&len, f + 4, 4);
        uint32_t total = BROKER_HEADER_LEN + len;
        // The total goes first, so that the parent knows how many bytes make up this frame.
        if (write(fd, &total, 4) != 4 || write(fd, f, total) != (ssize_t)total)
            _exit(3);
        free(f);
    }
    ModulePeerStop();
    _exit(0);
}

TEST(LinksBus, SendersReachTheUiProgramThroughTheBroker)
{
    const std::string root = phone_test::RunRoot::shared().path();
    mkdir((root + "/var").c_str(), 0700);
    mkdir((root + "/var/run").c_str(), 0700);
    std::string prog = phone_test::buildPath("broker/larkspur");
    // Built with this test: a missing broker is a fault of the build, not of this machine.
    ASSERT_EQ(0, access(prog.c_str(), X_OK)) << prog;
    // In a cross build's emulated run the board's broker starts through the emulator.
    const std::vector<std::string> command = phone_test::emulatedCommand({prog});
    // The pointers borrow the strings in command, which must stay alive until execv has run.
    std::vector<char *> argv;
    for (const std::string &a : command)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t broker = fork();
    ASSERT_GE(broker, 0);
    if (broker == 0) {
        execv(argv[0], argv.data());
        // _exit ends the child without running the test program's exit handlers a second time.
        _exit(127);
    }
    // Both sockets must exist before either client starts.
    ASSERT_TRUE(wait_for_file(root + "/var/run/phone.sock"));
    ASSERT_TRUE(wait_for_file(root + "/var/run/voip.sock"));

    // Integers go out low byte first: 0x0A0B becomes 0B 0A 00 00, and -1 becomes four FF bytes.
    struct {
        void (*send)();
        std::vector<uint8_t> payload;
    } cases[] = {
        {[] { sendCallState(0x0A0B, "holded"); }, {121, 0x0B, 0x0A, 0, 0, 4, 0}},
        {[] { sendNotifyDialog(-1, 0); }, {161, 0xFF, 0xFF, 0xFF, 0xFF, 0}},
        {[] { sendCallEnd(7, -1); }, {92, 7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    const int n = (int)(sizeof cases / sizeof cases[0]);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The fork comes before this process sets up its own bus client, so each process calls
    // InitLibParams once, for its own module.
    pid_t ui = fork();
    ASSERT_GE(ui, 0);
    if (ui == 0) {
        close(fds[0]);
        ui_module(fds[1], n);
    }
    // With this copy of the write end closed, the child's exit shows up as end of file in
    // read_full.
    close(fds[1]);
    char ready = 0;
    ASSERT_TRUE(read_full(fds[0], &ready, 1));
    ASSERT_EQ(ready, 'r');

    const uint8_t groups[] = {0};
    ASSERT_EQ(InitLibParams(MODULE_VOIP, groups, 1, "/var/run/voip.sock"), 0);
    ASSERT_EQ(ModulePeerStart(), 0);
    ASSERT_EQ(ModulePeerWaitReady(5000), 0);
    module_set_send_hook(nullptr);
    for (const auto &c : cases) {
        c.send();
        uint32_t total = 0;
        // Each frame is read back before the next send, so a mismatch belongs to the case at hand.
        ASSERT_TRUE(read_full(fds[0], &total, 4));
        std::vector<uint8_t> frame(total);
        ASSERT_TRUE(read_full(fds[0], frame.data(), total));
        EXPECT_EQ(frame[2], MODULE_VOIP);
        EXPECT_EQ(frame[3], MODULE_PHONE);
        EXPECT_EQ(std::vector<uint8_t>(frame.begin() + BROKER_HEADER_LEN, frame.end()), c.payload);
    }
    ModulePeerStop();
    close(fds[0]);
    int status = 0;
    // The child exits with 0 only after it has forwarded n frames. The broker is stopped after
    // both clients have finished.
    waitpid(ui, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    kill(broker, SIGTERM);
    waitpid(broker, &status, 0);
}

} // namespace
