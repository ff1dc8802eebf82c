// Running outside commands (with and without a shell) and sleeping.
#include "phone/sundry.h"
#include "sleep_clock.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

namespace {

// Reaps pid; returns the exit status, or -1 when it died by a signal or cannot be reaped.
int reap(pid_t pid, int options, bool *done)
{
    int status = 0;
    pid_t r;
    do
        r = waitpid(pid, &status, options);
    while (r < 0 && errno == EINTR);
    if (r == 0) {
        *done = false;
        return -1;
    }
    *done = true;
    if (r < 0 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

long long now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits for pid at most timeout_ms (-1: no limit) and until cancel_fd (-1: none) becomes
// readable; kills its process group when either comes first.
int wait_limited(pid_t pid, int timeout_ms, int cancel_fd)
{
    long long deadline = now_ms() + timeout_ms;
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
        bool done = false;
        int rc = reap(pid, WNOHANG, &done);
        if (done) {
            if (pidfd >= 0)
                close(pidfd);
            return rc;
        }
        long long left = timeout_ms < 0 ? -1 : deadline - now_ms();
        if (timeout_ms >= 0 && left <= 0)
            break;
        // Kernels without pidfd: the child is looked at every few milliseconds.
        int wait_ms = pidfd >= 0 ? static_cast<int>(left) : (left >= 0 && left < 5 ? static_cast<int>(left) : 5);
        pollfd p[2] = {{pidfd, POLLIN, 0}, {cancel_fd, POLLIN, 0}};
        if (poll(p, 2, wait_ms) > 0 && (p[1].revents & POLLIN))
            break;
    }
    if (pidfd >= 0)
        close(pidfd);
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    bool done = false;
    reap(pid, 0, &done);
    return -1;
}

// Starts argv with default signal dispositions and an empty mask, whatever the caller's
// threads have set; with own_group the child leads a new process group so a time-out
// can kill everything it started.
pid_t spawn(const char *file, char *const argv[], bool search_path, bool own_group)
{
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0)
        return -1;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (own_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawnattr_setflags(&attr, flags);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    pid_t pid = -1;
    int rc = search_path ? posix_spawnp(&pid, file, nullptr, &attr, argv, environ)
                         : posix_spawn(&pid, file, nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

}  // namespace

extern "C" int runSystem(const char *command)
{
    if (!command)
        return -1;
    char sh[] = "sh", dash_c[] = "-c";
    char *argv[] = {sh, dash_c, const_cast<char *>(command), nullptr};
    pid_t pid = spawn("/bin/sh", argv, false, false);
    if (pid < 0)
        return -1;
    bool done = false;
    return reap(pid, 0, &done);
}

extern "C" int runExecCancellable(const char *const argv[], int timeout_ms, int cancel_fd)
{
    if (!argv || !argv[0] || !argv[0][0])
        return -1;
    const bool limited = timeout_ms >= 0 || cancel_fd >= 0;
    pid_t pid = spawn(argv[0], const_cast<char *const *>(argv), true, limited);
    if (pid < 0)
        return -1;
    if (!limited) {
        bool done = false;
        return reap(pid, 0, &done);
    }
    return wait_limited(pid, timeout_ms, cancel_fd);
}

extern "C" int runExec(const char *const argv[], int timeout_ms)
{
    return runExecCancellable(argv, timeout_ms, -1);
}

int (*sundry_nanosleep)(const struct timespec *req, struct timespec *rem) = nanosleep;

extern "C" void waitTimer(int sec, int ms)
{
    if (sec < 0)
        sec = 0;
    if (ms < 0)
        ms = 0;
    timespec req;
    req.tv_sec = sec + ms / 1000;
    req.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    timespec rem;
    while (sundry_nanosleep(&req, &rem) != 0 && errno == EINTR)
        req = rem;
}
