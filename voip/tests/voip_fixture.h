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
#include <string>
#include <thread>
#include <vector>

#include "core_test_env.h"
#include "pbx_itc.h"
#include "phone/parley.h"

namespace voip_fixture {

using clock = std::chrono::steady_clock;

inline pid_t spawn(const std::vector<std::string> &args, const std::string &out,
                   const std::vector<std::string> &env = {})
{
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        for (const std::string &e : env)
            putenv(strdup(e.c_str()));
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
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

inline bool wait_for(const std::function<bool()> &cond, int timeout_ms)
{
    auto end = clock::now() + std::chrono::milliseconds(timeout_ms);
    while (clock::now() < end) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return cond();
}

// A received frame: header fields and payload.
struct frame {
    uint8_t src = 0;
    std::vector<uint8_t> payload;
};

// Shared by the tests of one binary: broker, configuration daemon, bus module 4, "sip" task.
struct environment {
    std::string root;
    pid_t broker = -1, configd = -1;
    itc_task sip = ITC_TASK_INIT("sip");
    std::vector<std::vector<uint8_t>> sip_seen;

    void start(const std::string &tree)
    {
        root = core_test::root();
        for (const char *sub : {"/etc", "/etc/config", "/var/lib", "/var/lib/databases", "/mnt", "/mnt/nand"})
            mkdir((root + sub).c_str(), 0755);
        core_test::write_file(root + "/etc/config/phone.conf", tree);
        broker = spawn({PHONE_BUILD_DIR "/broker/larkspur", "tracelevel=1", "traceoutput=0"},
                       root + "/var/log/broker.out");
        ASSERT_TRUE(wait_for([&] { return access((root + "/var/run/voip.sock").c_str(), F_OK) == 0; }, 5000));
        configd = spawn({PHONE_BUILD_DIR "/sim/configd/sim-configd"}, root + "/var/log/configd.out");
        ASSERT_EQ(0, InitLibParams(MODULE_NETWORK, nullptr, 0, "/var/run/network.sock"));
        ASSERT_EQ(0, ModulePeerStart());
        ASSERT_EQ(0, itc_task_init(&sip));
        // The configuration daemon is up once it answers.
        ASSERT_TRUE(wait_for([&] {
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
        stop(configd);
        stop(broker);
    }

    // The next frame whose command is cmd (others are dropped), within timeout_ms.
    bool next_frame(uint8_t cmd, frame *out, int timeout_ms)
    {
        auto end = clock::now() + std::chrono::milliseconds(timeout_ms);
        while (clock::now() < end) {
            uint8_t *f = GetMsgFromQueue(50);
            if (!f)
                continue;
            const broker_msg *h = (const broker_msg *)f;
            bool match = h->len > 0 && f[BROKER_HEADER_LEN] == cmd;
            if (match && out) {
                out->src = h->src;
                out->payload.assign(f + BROKER_HEADER_LEN, f + BROKER_HEADER_LEN + h->len);
            }
            free(f);
            if (match)
                return true;
        }
        return false;
    }

    void drain_frames()
    {
        while (uint8_t *f = GetMsgFromQueueNoWait())
            free(f);
    }

    // Inter-task messages that reached the test's "sip" task within timeout_ms.
    std::vector<std::vector<uint8_t>> sip_messages(int timeout_ms)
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
            if (n > 0)
                got.emplace_back(buf, buf + n);
        }
        return got;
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
    int notify_fd = -1;
    std::string notify_path;

    void start(const std::string &root)
    {
        out = root + "/var/log/voip.out";
        notify_path = root + "/notify.sock";
        unlink(notify_path.c_str());
        notify_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        struct sockaddr_un a = {};
        a.sun_family = AF_UNIX;
        snprintf(a.sun_path, sizeof a.sun_path, "%s", notify_path.c_str());
        bind(notify_fd, (struct sockaddr *)&a, sizeof a);
        pid = spawn({PHONE_BUILD_DIR "/voip/voip"}, out, {"NOTIFY_SOCKET=" + notify_path});
    }

    std::string output() const { return core_test::read_file(out); }

    bool wait_output(const std::string &text, int timeout_ms) const
    {
        return wait_for([&] { return output().find(text) != std::string::npos; }, timeout_ms);
    }

    bool readiness_sent() const
    {
        char buf[64];
        return recv(notify_fd, buf, sizeof buf, MSG_DONTWAIT) > 0;
    }

    int terminate(int timeout_ms = 5000)
    {
        kill(pid, SIGTERM);
        int st = wait_exit(pid, timeout_ms);
        if (st != -1)
            pid = -1;
        return st;
    }

    ~voip_process()
    {
        stop(pid);
        if (notify_fd >= 0)
            close(notify_fd);
    }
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
