// Test support for the service programs: a run root per test process, programs started in
// it with their output captured, a readiness socket, and bounded waits.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace svc_test {

inline long long nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Polls cond every 10 ms until it holds or timeoutMs passed.
template <typename F>
bool waitUntil(F cond, int timeoutMs)
{
    long long end = nowMs() + timeoutMs;
    while (!cond()) {
        if (nowMs() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

inline void removeTree(const std::string &path)
{
    DIR *dir = opendir(path.c_str());
    if (dir) {
        while (dirent *e = readdir(dir)) {
            std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            std::string child = path + "/" + name;
            struct stat st;
            if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                removeTree(child);
            else
                unlink(child.c_str());
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

// The process's run root, exported as PHONE_ROOT before anything reads it (the run-root
// helper reads the variable once per process). Removed when the process ends.
inline const std::string &runRoot()
{
    static const std::string root = [] {
        char tmpl[] = "/tmp/phone-svc-XXXXXX";
        const char *dir = mkdtemp(tmpl);
        std::string r = dir ? dir : "";
        for (const char *sub : {"/var", "/var/run", "/var/log", "/var/lib", "/var/lib/databases", "/tmp",
                                "/tmp/pid", "/etc"})
            mkdir((r + sub).c_str(), 0755);
        setenv("PHONE_ROOT", r.c_str(), 1);
        setenv("PHONE_CLOAK_KEY_FILE", (r + "/etc/device.key").c_str(), 1);
        static struct Cleanup {
            std::string path;
            ~Cleanup()
            {
                if (!std::getenv("SVC_TEST_KEEP"))
                    removeTree(path);
            }
        } cleanup{r};
        return r;
    }();
    return root;
}

inline std::string rootPath(const std::string &devicePath)
{
    return runRoot() + devicePath;
}

inline std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void writeFile(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline bool fileExists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

inline size_t countOf(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1))
        ++n;
    return n;
}

inline std::string buildPath(const std::string &relative)
{
    return std::string(PHONE_BUILD_DIR) + "/" + relative;
}

// A started program: output to a file, stopped (SIGKILL) and reaped when destroyed.
class Process {
public:
    Process() = default;
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;
    ~Process() { kill(SIGKILL); }

    // env entries "NAME=value" are added to the environment (PHONE_ROOT is always set).
    bool start(const std::vector<std::string> &argv, const std::string &outFile,
               const std::vector<std::string> &env = {})
    {
        runRoot();
        m_out = outFile;
        m_pid = fork();
        if (m_pid < 0)
            return false;
        if (m_pid == 0) {
            int fd = open(outFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
                close(fd);
            }
            for (const auto &e : env)
                putenv(const_cast<char *>(e.c_str()));
            std::vector<char *> args;
            for (const auto &a : argv)
                args.push_back(const_cast<char *>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        m_status = -1;
        return true;
    }

    pid_t pid() const { return m_pid; }
    std::string output() const { return readFile(m_out); }
    bool waitOutput(const std::string &needle, int timeoutMs, size_t count = 1) const
    {
        return waitUntil([&] { return countOf(output(), needle) >= count; }, timeoutMs);
    }

    void signal(int sig)
    {
        if (m_pid > 0)
            ::kill(m_pid, sig);
    }

    // Waits for the end; the raw wait status, or -1 when it did not end in time.
    int wait(int timeoutMs)
    {
        if (m_pid <= 0)
            return m_status;
        bool done = waitUntil(
            [&] {
                int st = 0;
                if (waitpid(m_pid, &st, WNOHANG) == m_pid) {
                    m_status = st;
                    m_pid = -1;
                    return true;
                }
                return false;
            },
            timeoutMs);
        return done ? m_status : -1;
    }

    bool running()
    {
        if (m_pid <= 0)
            return false;
        int st = 0;
        if (waitpid(m_pid, &st, WNOHANG) == m_pid) {
            m_status = st;
            m_pid = -1;
            return false;
        }
        return true;
    }

    void kill(int sig)
    {
        if (m_pid > 0) {
            ::kill(m_pid, sig);
            waitpid(m_pid, &m_status, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
    int m_status = -1;
    std::string m_out;
};

// The broker, started in the run root; ready once its module sockets exist.
inline bool startBroker(Process &broker)
{
    if (!broker.start({buildPath("broker/larkspur"), "tracelevel=0", "traceoutput=0"}, rootPath("/var/log/larkspur.out")))
        return false;
    return waitUntil([] { return fileExists(rootPath("/var/run/verano.sock")); }, 5000);
}

// A NOTIFY_SOCKET of the test: the datagrams a program sends to the service manager.
class NotifySocket {
public:
    NotifySocket()
    {
        m_path = rootPath("/tmp/notify.sock");
        unlink(m_path.c_str());
        m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, m_path.c_str(), sizeof(addr.sun_path) - 1);
        bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
    }
    ~NotifySocket()
    {
        close(m_fd);
        unlink(m_path.c_str());
    }
    std::string env() const { return "NOTIFY_SOCKET=" + m_path; }
    // The next datagram, or "" after timeoutMs.
    std::string receive(int timeoutMs)
    {
        pollfd p = {m_fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return {};
        char buf[512];
        ssize_t n = recv(m_fd, buf, sizeof(buf), 0);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }

private:
    std::string m_path;
    int m_fd = -1;
};

}  // namespace svc_test
