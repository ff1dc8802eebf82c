// Test support for bus tests: a run root per test process, the real broker started in it,
// and a raw frame client that speaks the wire format directly.
#ifndef PARLEY_TEST_SUPPORT_H
#define PARLEY_TEST_SUPPORT_H

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "broker_msg.h"

namespace bus_test {

inline long long now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Polls cond every 10 ms until it holds or timeout_ms passed.
template <typename F>
bool wait_until(F cond, int timeout_ms)
{
    long long end = now_ms() + timeout_ms;
    while (!cond()) {
        if (now_ms() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

inline int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

// The process's run root: made once and exported as PHONE_ROOT before the run-root helper
// first reads it (it reads the variable only once per process). Removed at exit unless
// PHONE_KEEP_ROOT is set, for looking at the logs of a failed run.
inline const std::string &run_root_dir()
{
    static const std::string root = [] {
        char tmpl[] = "/tmp/phone-bus-XXXXXX";
        const char *dir = mkdtemp(tmpl);
        std::string r = dir ? dir : "";
        for (const char *sub : {"/var", "/var/run", "/var/log", "/tmp", "/tmp/pid"})
            mkdir((r + sub).c_str(), 0755);
        setenv("PHONE_ROOT", r.c_str(), 1);
        if (!getenv("PHONE_KEEP_ROOT"))
            atexit([] {
                const char *r = getenv("PHONE_ROOT");
                if (r && strncmp(r, "/tmp/phone-bus-", 15) == 0)
                    nftw(r, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
            });
        return r;
    }();
    return root;
}

inline std::string root_path(const std::string &device_path)
{
    return run_root_dir() + device_path;
}

inline bool file_exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Starts argv with PHONE_ROOT set, output to out_file (or /dev/null). Returns the pid.
inline pid_t spawn(const std::vector<std::string> &argv, const std::string &out_file = "",
                   const std::vector<std::string> &env = {})
{
    run_root_dir();
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(out_file.empty() ? "/dev/null" : out_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        for (const std::string &e : env)
            putenv(strdup(e.c_str()));
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// Waits for pid at most timeout_ms; returns its exit status, or -1 (killed it, or died by signal).
inline int wait_exit(pid_t pid, int timeout_ms)
{
    long long end = now_ms() + timeout_ms;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0)
            return -1;
        if (now_ms() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The real broker in the run root; stopped (SIGKILL) by stop() or the destructor.
class Broker {
public:
    Broker() = default;
    ~Broker() { stop(); }
    Broker(const Broker &) = delete;
    Broker &operator=(const Broker &) = delete;

    static std::string binary() { return std::string(PHONE_BUILD_DIR) + "/broker/larkspur"; }

    // Starts the broker and waits until every module socket exists.
    bool start()
    {
        for (const char *s : {"config", "network", "voip", "phone", "media", "cli", "control", "verano"})
            unlink(root_path(std::string("/var/run/") + s + ".sock").c_str());
        pid_ = spawn({binary(), "tracelevel=3", "traceoutput=0"}, root_path("/var/log/larkspur.out"));
        return wait_until(
            [] {
                for (const char *s : {"config", "network", "voip", "phone", "media", "cli", "control", "verano"})
                    if (!file_exists(root_path(std::string("/var/run/") + s + ".sock")))
                        return false;
                return true;
            },
            5000);
    }

    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            int status;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
};

// A raw client on one module socket: writes and reads frames byte for byte.
class RawClient {
public:
    explicit RawClient(uint8_t module_id) : id_(module_id) {}
    ~RawClient() { close_fd(); }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool connect_to(const std::string &socket_name)
    {
        close_fd();
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        std::string path = root_path("/var/run/" + socket_name);
        if (path.size() >= sizeof addr.sun_path)
            return false;
        strcpy(addr.sun_path, path.c_str());
        if (connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
            return false;
        // The broker drops frames for a module it has not accepted yet: wait until a frame
        // to ourselves comes back.
        if (!send(id_, {250, 0x5A}, 0xA5A5))
            return false;
        std::vector<uint8_t> f;
        while (recv(f, 3000))
            if (f.size() == BROKER_HEADER_LEN + 2 && f[12] == 250 && f[13] == 0x5A)
                return true;
        return false;
    }

    bool send(uint8_t dst, const std::vector<uint8_t> &payload, uint32_t seq = 0)
    {
        std::vector<uint8_t> f(BROKER_HEADER_LEN + payload.size());
        broker_msg *m = reinterpret_cast<broker_msg *>(f.data());
        m->magic[0] = BROKER_MAGIC0;
        m->magic[1] = BROKER_MAGIC1;
        m->src = id_;
        m->dst = dst;
        m->len = static_cast<uint32_t>(payload.size());
        m->seq = seq;
        if (!payload.empty())
            memcpy(m->payload, payload.data(), payload.size());
        return ::send(fd_, f.data(), f.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(f.size());
    }

    // Joins a group and waits for the broker's acknowledgement.
    bool join(uint8_t group)
    {
        if (!send(MODULE_BROKER, {eGroupRegister, group}, 7))
            return false;
        std::vector<uint8_t> f;
        return recv(f, 2000) && f.size() >= BROKER_HEADER_LEN + 1 && f[BROKER_HEADER_LEN] == eGroupRegisterAck;
    }

    // One whole frame (header + payload) within timeout_ms.
    bool recv(std::vector<uint8_t> &frame, int timeout_ms)
    {
        frame.assign(BROKER_HEADER_LEN, 0);
        long long end = now_ms() + timeout_ms;
        if (!read_n(frame.data(), BROKER_HEADER_LEN, end))
            return false;
        uint32_t len;
        memcpy(&len, frame.data() + 4, 4);
        frame.resize(BROKER_HEADER_LEN + len);
        return read_n(frame.data() + BROKER_HEADER_LEN, len, end);
    }

    void close_fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    bool read_n(uint8_t *p, size_t n, long long end)
    {
        while (n > 0) {
            long long left = end - now_ms();
            if (left <= 0)
                return false;
            pollfd pfd = {fd_, POLLIN, 0};
            if (poll(&pfd, 1, static_cast<int>(left)) <= 0)
                continue;
            ssize_t r = read(fd_, p, n);
            if (r <= 0)
                return false;
            p += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    }

    uint8_t id_;
    int fd_ = -1;
};

}  // namespace bus_test

#endif
