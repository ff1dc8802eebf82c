// Outside commands by argument vector with captured output.
#include "command.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts one program with posix_spawnp, reads its output through a pipe when the caller wants it,
// and then collects its exit status. The output is drained to its end before waitpid, since a
// child stuck on a full pipe would never exit.
extern char **environ;

int command_run(const char *const argv[], char *out, size_t out_len, int quiet_err)
{
    int pipefd[2] = {-1, -1};
    if (out && pipe2(pipefd, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out)
        posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
    if (quiet_err)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char *const *>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end; otherwise read would never report end of file after the
    // child exits.
    if (out)
        close(pipefd[1]);
    if (rc != 0) {
        if (out)
            close(pipefd[0]);
        return -1;
    }
    if (out) {
        // With out_len 8, seven bytes are kept, the rest goes to sink, and one byte stays for the
        // NUL.
        size_t kept = 0;
        char sink[4096];
        for (;;) {
            // Everything is read, so the command never blocks on a full pipe.
            char *dst = kept + 1 < out_len ? out + kept : sink;
            size_t room = kept + 1 < out_len ? out_len - 1 - kept : sizeof sink;
            ssize_t n = read(pipefd[0], dst, room);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            if (dst != sink)
                kept += static_cast<size_t>(n);
        }
        if (out_len > 0)
            out[kept] = '\0';
        close(pipefd[0]);
    }
    int status;
    pid_t r;
    do
        r = waitpid(pid, &status, 0);
    while (r < 0 && errno == EINTR);
    if (r < 0 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
