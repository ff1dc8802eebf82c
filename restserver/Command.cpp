// Outside commands with their standard output captured in memory.
//
// Each command runs under a keeper: a forked copy of this program that leads a process group
// of its own, starts the command in it and, when the command ends or this program goes
// (parent-death signal), kills the whole group. So a command's own children (an openssl
// under the control tool) never outlive it or the server, and a time-out or the server's
// stop kills them all at once through the group.
#include "Command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <new>
#include <set>

#include <phone/sundry.h>

#include "service/ServiceLog.h"

extern char **environ;

namespace Verano {

namespace {
using Clock = std::chrono::steady_clock;

const char kLogSource[] = "Command";

std::mutex g_lock;         // guards the two below and every fork and reaping of a keeper
std::set<pid_t> g_keepers; // their process groups, while they run
bool g_refused = false;

// Tests shorten the time limit (VERANO_TEST_COMMAND_MS) to see a hanging command ended.
int limitMs()
{
    const char *v = std::getenv("VERANO_TEST_COMMAND_MS");
    const int ms = v ? std::atoi(v) : 0;
    return ms > 0 ? ms : kCommandLimitMs;
}

// argv[0] looked up in PATH here: after the fork nothing may allocate.
std::string resolve(const std::string &name)
{
    if (name.empty() || name.find('/') != std::string::npos)
        return name;
    const char *path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        const size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            return {};
        start = end + 1;
    }
}

// What the keeper tells: the command's wait status, once it has ended by itself.
struct Outcome {
    int done;
    int status;
};

void closeFrom(int first, int max)
{
    if (syscall(SYS_close_range, first, ~0u, 0) == 0)
        return;
    for (int fd = first; fd < max; ++fd)
        close(fd);
}

// The keeper, in the forked copy: async-signal-safe calls only.
[[noreturn]] void keep(pid_t server, const char *path, char *const argv[], int in, int out, int maxFd,
                       Outcome *outcome)
{
    sigset_t awaited;
    sigemptyset(&awaited);
    sigaddset(&awaited, SIGCHLD);
    sigaddset(&awaited, SIGTERM);
    sigaddset(&awaited, SIGHUP);
    sigaddset(&awaited, SIGINT);
    sigprocmask(SIG_BLOCK, &awaited, nullptr);
    // Without a group of its own, the kill below would reach the server.
    if (setpgid(0, 0) != 0 && getpgrp() != getpid())
        _exit(127);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != server)
        _exit(127);
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigaction(SIGCHLD, &standard, nullptr);
    if (dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0)
        _exit(127);
    // dup2 onto the same number keeps close-on-exec (a server started with those closed).
    fcntl(STDIN_FILENO, F_SETFD, 0);
    fcntl(STDOUT_FILENO, F_SETFD, 0);
    closeFrom(STDERR_FILENO + 1, maxFd);

    const pid_t command = fork();
    if (command == 0) {
        for (int s = 1; s < NSIG; ++s)
            sigaction(s, &standard, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(path, argv, environ);
        _exit(127);
    }
    // Only the command (and what it starts) holds the output's write end now.
    close(STDOUT_FILENO);
    while (command > 0) {
        const int signal = sigwaitinfo(&awaited, nullptr);
        if (signal == SIGCHLD) {
            int status = 0;
            if (waitpid(command, &status, WNOHANG) == command) {
                outcome->status = status;
                outcome->done = 1;
                break;
            }
        } else if (signal > 0) {
            break;  // the server (or its request thread) is gone, or the keeper is told to end
        }
    }
    kill(0, SIGKILL);
    _exit(127);
}

// Reaps the keeper when it has ended; the group stays known until then, so a kill through it
// never meets a reused id.
bool reaped(pid_t keeper)
{
    std::lock_guard<std::mutex> lock(g_lock);
    int status = 0;
    const pid_t r = waitpid(keeper, &status, WNOHANG);
    if (r == keeper || (r < 0 && errno == ECHILD)) {
        g_keepers.erase(keeper);
        return true;
    }
    return false;
}

void killGroup(pid_t keeper)
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_keepers.count(keeper))
        kill(-keeper, SIGKILL);
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    void reset()
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};
}  // namespace

std::string runCommand(const std::vector<std::string> &argv, int &status)
{
    status = -1;
    const std::string path = argv.empty() ? std::string() : resolve(argv[0]);
    if (path.empty())
        return {};
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return {};
    Descriptor readEnd(ends[0]), writeEnd(ends[1]);
    Descriptor devNull(open("/dev/null", O_RDONLY | O_CLOEXEC));
    void *page = mmap(nullptr, sizeof(Outcome), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (devNull.get() < 0 || page == MAP_FAILED)
        return {};
    auto *outcome = new (page) Outcome{0, 0};
    const int maxFd = static_cast<int>(sysconf(_SC_OPEN_MAX));
    const pid_t server = getpid();

    pid_t keeper = -1;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (!g_refused) {
            keeper = fork();
            if (keeper == 0)
                keep(server, path.c_str(), args.data(), devNull.get(), writeEnd.get(), maxFd, outcome);
            if (keeper > 0) {
                // Also here, so the group exists before anyone may kill through it.
                setpgid(keeper, keeper);
                g_keepers.insert(keeper);
            }
        }
    }
    writeEnd.reset();
    if (keeper < 0) {
        munmap(page, sizeof(Outcome));
        return {};
    }

    const int limit = limitMs();
    const auto deadline = Clock::now() + std::chrono::milliseconds(limit);
    auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    };
    std::string out;
    bool cut = false;  // over time or over the output limit
    bool overOutput = false;
    char buffer[8192];
    for (;;) {
        const long ms = left();
        if (ms <= 0) {
            cut = true;
            break;
        }
        pollfd ready{readEnd.get(), POLLIN, 0};
        const int r = poll(&ready, 1, static_cast<int>(ms));
        if (r <= 0) {
            if (r < 0 && errno != EINTR)
                break;
            continue;
        }
        const ssize_t n = read(readEnd.get(), buffer, sizeof(buffer));
        if (n > 0) {
            if (out.size() + static_cast<size_t>(n) > kCommandOutputLimit) {
                cut = overOutput = true;
                break;
            }
            out.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    readEnd.reset();
    if (cut)
        killGroup(keeper);
    // The output has ended: the keeper follows at once, unless the command closed it early.
    while (!reaped(keeper)) {
        if (left() <= 0) {
            cut = true;
            killGroup(keeper);
        }
        waitTimer(0, 10);
    }
    if (!cut && outcome->done && WIFEXITED(outcome->status))
        status = WEXITSTATUS(outcome->status);
    // Its caller only sees a failure: the log says why.
    if (cut && overOutput)
        SLOG_WARNING("%s ended: it wrote more than %zu bytes", argv[0].c_str(), kCommandOutputLimit);
    else if (cut)
        SLOG_WARNING("%s ended: it ran over %d ms", argv[0].c_str(), limit);
    munmap(page, sizeof(Outcome));
    return out;
}

void endCommands()
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_refused = true;
    for (pid_t keeper : g_keepers)
        kill(-keeper, SIGKILL);
}

void allowCommands()
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_refused = false;
}

}  // namespace Verano
