// Outside commands by argument vector.
#include "service/ChildProcess.h"

#include <chrono>
#include <cstring>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <phone/sundry.h>

extern char **environ;

namespace SERVICE_NAMESPACE {

namespace {
// The comparison includes the '=', so the assignment "PATH=/bin" matches the entry "PATH=/usr" but
// not "PATHS=x".
bool sameName(const char *entry, const std::string &assignment)
{
    size_t eq = assignment.find('=');
    return std::strncmp(entry, assignment.c_str(), eq + 1) == 0;
}
}  // namespace

// Returns as soon as the child is started; the caller has to collect the pid with waitpid. A
// negative descriptor leaves that stream as inherited.
pid_t ChildProcess::start(const std::vector<std::string> &argv, const std::vector<std::string> &env, int stdoutFd,
                          int stderrFd, bool ownGroup)
{
    if (argv.empty())
        return -1;
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    std::vector<char *> envp;
    for (char **e = environ; e && *e; ++e) {
        bool replaced = false;
        // An inherited entry is dropped when env names the same variable, so the child sees only
        // the value from env.
        for (const auto &extra : env)
            replaced = replaced || sameName(*e, extra);
        if (!replaced)
            envp.push_back(*e);
    }
    for (const auto &extra : env)
        envp.push_back(const_cast<char *>(extra.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    if (stderrFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
    // The child starts with the default signal handlers and an empty mask.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    // Handlers are reset by exec anyway, but ignored signals stay ignored across it unless they
    // are set back here.
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (ownGroup) {
        // Group 0 makes the child the leader of a new group whose id is its pid, so a signal to
        // -pid also reaches the processes it starts in that group.
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, flags);

    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

// Polls the child about every 10 ms. Returns its exit status, for example 3 after exit(3), and -1
// when it could not be started, was ended by a signal, ran out of time or was abandoned.
int ChildProcess::run(const std::vector<std::string> &argv, const std::vector<std::string> &env, int stdoutFd,
                      int timeoutMs, const std::function<bool()> &abandon)
{
    const pid_t pid = start(argv, env, stdoutFd);
    if (pid < 0)
        return -1;

    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0)
            return -1;
        // The exit check comes first, so a child that ended during the last pause still reports
        // its status even if the deadline has passed.
        if (std::chrono::steady_clock::now() >= deadline || (abandon && abandon())) {
            kill(pid, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait ends soon; without it the child
            // would stay as a zombie.
            waitpid(pid, &status, 0);
            return -1;
        }
        waitTimer(0, 10);
    }
    if (!WIFEXITED(status))
        return -1;
    // posix_spawnp reports a missing program as exit status 127 of the child.
    return WEXITSTATUS(status);
}

}  // namespace SERVICE_NAMESPACE
