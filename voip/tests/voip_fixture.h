// Integration fixture: the real broker and configuration daemon in the test's run root, the
// test itself as the network daemon (module 4) and as the "sip" task, and VoIP started and
// stopped per test.
#ifndef VOIP_FIXTURE_H
#define VOIP_FIXTURE_H

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core_test_env.h"
#include "testing/BrokerProcess.h"
#include "testing/ChildProcess.h"
#include "testing/Deadline.h"
#include "testing/Emulator.h"
#include "testing/Files.h"
#include "testing/NotifySocket.h"
#include "testing/ParleyFrames.h"
#include "core/pbx_itc.h"
#include "phone/parley.h"

namespace voip_fixture {

using clock = std::chrono::steady_clock;

inline pid_t spawn(const std::vector<std::string> &args, const std::string &out,
                   const std::vector<std::string> &env = {})
{
    // In a cross build's emulated run the board's program starts through the emulator.
    const std::vector<std::string> command = phone_test::emulatedCommand(args, env);
    std::vector<char *> argv;
    for (const std::string &a : command)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        for (const std::string &e : env)
            putenv(strdup(e.c_str()));
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Waits for a child to end: its wait status, or -1 after timeout_ms.
inline int wait_exit(pid_t pid, int timeout_ms)
{
    auto end = clock::now() + std::chrono::milliseconds(timeout_ms);
    while (clock::now() < end) {
        int st;
        if (waitpid(pid, &st, WNOHANG) == pid)
            return st;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

inline void stop(pid_t &pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    if (wait_exit(pid, 3000) == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

using phone_test::waitFor;

// A received frame: header fields and payload.
struct frame {
    uint8_t src = 0;
    std::vector<uint8_t> payload;
};

// The next frame from the bus whose command is cmd (others are dropped), within timeout_ms.
inline bool next_frame(uint8_t cmd, frame *out, int timeout_ms)
{
    std::optional<phone_test::BusFrame> f = phone_test::nextParleyFrame(
        [cmd](const phone_test::BusFrame &m) { return !m.payload.empty() && m.payload[0] == cmd; }, timeout_ms);
    if (f && out) {
        out->src = f->src;
        out->payload = f->payload;
    }
    return f.has_value();
}

// Shared by the tests of one binary: broker, configuration daemon, bus module 4, "sip" task.
struct environment {
    std::string root;
    phone_test::BrokerProcess broker;
    phone_test::ChildProcess configd;
    itc_task sip = ITC_TASK_INIT("sip");
    std::vector<std::vector<uint8_t>> sip_seen;

    void start(const std::string &tree)
    {
        start_daemons(tree);
        ASSERT_EQ(0, InitLibParams(MODULE_NETWORK, nullptr, 0, "/var/run/network.sock"));
        ASSERT_EQ(0, ModulePeerStart());
        ASSERT_EQ(0, itc_task_init(&sip));
        wait_configd();
    }

    // The run root's folders and tree file, the broker and the configuration daemon.
    void start_daemons(const std::string &tree)
    {
        root = core_test::root();
        for (const char *sub : {"/etc", "/etc/config", "/var/lib", "/var/lib/databases", "/mnt", "/mnt/nand"})
            mkdir((root + sub).c_str(), 0755);
        phone_test::writeFile(root + "/etc/config/phone.conf", tree);
        ASSERT_TRUE(broker.start({"tracelevel=1", "traceoutput=0"}));
        ASSERT_TRUE(configd.start({phone_test::buildPath("sim/configd/sim-configd")}, root + "/var/log/configd.out"));
    }

    // The configuration daemon is up once it answers.
    void wait_configd()
    {
        ASSERT_TRUE(waitFor([&] {
            config_object *obj = create_config_object(0);
            obj->begin(obj, MODULE_CONFIG, eGet);
            obj->add(obj, "config.Version", nullptr, nullptr);
            obj->send(obj);
            free_config_object(obj);
            return next_frame(eResponse, nullptr, 300);
        }, 5000));
    }

    void finish()
    {
        ModulePeerStop();
        itc_task_close(&sip);
        configd.stop();
        broker.stop();
    }

    bool next_frame(uint8_t cmd, frame *out, int timeout_ms) { return voip_fixture::next_frame(cmd, out, timeout_ms); }

    void drain_frames()
    {
        while (uint8_t *f = GetMsgFromQueueNoWait())
            free(f);
    }

    // Receives on the "sip" task until last() accepts a message or timeout_ms passed.
    std::vector<std::vector<uint8_t>> sip_until(const std::function<bool(const std::vector<uint8_t> &)> &last,
                                                int timeout_ms)
    {
        std::vector<std::vector<uint8_t>> got;
        auto end = clock::now() + std::chrono::milliseconds(timeout_ms);
        while (clock::now() < end) {
            fd_set rd;
            FD_ZERO(&rd);
            FD_SET(sip.sock, &rd);
            struct timeval tv = {0, 50000};
            if (select(sip.sock + 1, &rd, nullptr, nullptr, &tv) <= 0)
                continue;
            uint8_t buf[ITC_MSG_MAX];
            ssize_t n = recv(sip.sock, buf, sizeof buf, 0);
            if (n <= 0)
                continue;
            got.emplace_back(buf, buf + n);
            if (last(got.back()))
                break;
        }
        return got;
    }

    // Inter-task messages that reached the test's "sip" task within timeout_ms.
    std::vector<std::vector<uint8_t>> sip_messages(int timeout_ms)
    {
        return sip_until([](const std::vector<uint8_t> &) { return false; }, timeout_ms);
    }

    void drain_sip()
    {
        uint8_t buf[ITC_MSG_MAX];
        while (recv(sip.sock, buf, sizeof buf, MSG_DONTWAIT) > 0) {
        }
    }
};

// One VoIP process with its output file and a readiness socket.
struct voip_process {
    pid_t pid = -1;
    std::string out;
    std::unique_ptr<phone_test::NotifySocket> notify;

    void start(const std::string &root, const std::vector<std::string> &extra_env = {})
    {
        out = root + "/var/log/voip.out";
        notify = std::make_unique<phone_test::NotifySocket>(root + "/notify.sock");
        std::vector<std::string> env = {notify->env()};
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        pid = spawn({phone_test::buildPath("voip/voip")}, out, env);
    }

    std::string output() const { return phone_test::readFile(out); }

    bool wait_output(const std::string &text, int timeout_ms) const
    {
        return waitFor([&] { return output().find(text) != std::string::npos; }, timeout_ms);
    }

    bool readiness_sent() const { return notify && !notify->receive(0).empty(); }

    int terminate(int timeout_ms = 5000)
    {
        kill(pid, SIGTERM);
        int st = wait_exit(pid, timeout_ms);
        if (st != -1)
            pid = -1;
        return st;
    }

    ~voip_process() { stop(pid); }
};

// Answers the network daemon's status request as ready on "lo".
inline bool answer_network(environment &env, const char *iface = "lo", int status = 1, int link = 0)
{
    frame f;
    if (!env.next_frame(74, &f, 10000))
        return false;
    uint8_t p[41] = {75};
    snprintf((char *)p + 1, 32, "%s", iface);
    memcpy(p + 33, &status, 4);
    memcpy(p + 37, &link, 4);
    return MsgSend(p, MODULE_VOIP, sizeof p) == 0;
}

}  // namespace voip_fixture

#endif
