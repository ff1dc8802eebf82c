// The downloader's output read through a pipe, so that no byte past the bound is written.
#include "BoundedFetch.h"

#include "service/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace Pellam {

namespace {
// write may take fewer bytes than asked, so the rest is offered again until all of it is out.
// After false, part of the data may already be in the file.
bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as a failure too, because repeating it might never end.
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The last non-empty line of text (lines end with LF or CR).
std::string lastLine(const std::string &text)
{
    // For "a\nb\n\n" end is 2, the break before it is at 1, so start becomes 2 and the result is
    // "b".
    size_t end = text.find_last_not_of("\r\n");
    if (end == std::string::npos)
        return "";
    size_t start = text.find_last_of("\r\n", end);
    start = start == std::string::npos ? 0 : start + 1;
    return text.substr(start, end + 1 - start);
}
}  // namespace

FetchResult fetchToFile(const std::vector<std::string> &argv, const std::string &target, size_t maxBytes,
                        int timeoutMs)
{
    FetchResult result;
    if (argv.empty())
        return result;
    // Opened before the command starts, so an unwritable target starts nothing. O_NOFOLLOW refuses
    // a symbolic link as the last path component.
    int file = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) {
        result.end = FetchEnd::NotWritten;
        return result;
    }
    int data[2], errors[2];
    if (pipe2(data, O_CLOEXEC) != 0) {
        close(file);
        return result;
    }
    if (pipe2(errors, O_CLOEXEC) != 0) {
        close(data[0]);
        close(data[1]);
        close(file);
        return result;
    }
    const pid_t pid = ChildProcess::start(argv, {}, data[1], errors[1], true);
    // The parent must drop its own write ends: while it held them, the reads below would never see
    // the end of the output.
    close(data[1]);
    close(errors[1]);
    if (pid < 0) {
        result.message = "cannot start " + argv[0];
        close(data[0]);
        close(errors[0]);
        close(file);
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd sources[2] = {{data[0], POLLIN, 0}, {errors[0], POLLIN, 0}};
    bool stopped = false;
    std::string errorText;
    std::vector<char> chunk(64 * 1024);
    // Until the command has closed both outputs, that is until it ended.
    while (!stopped && (sources[0].fd >= 0 || sources[1].fd >= 0)) {
        // Computed anew each round, so the limit covers the whole run and not each wait. The check
        // that follows also keeps a negative time-out, which means no limit, away from poll.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.end = FetchEnd::TimedOut;
            stopped = true;
            break;
        }
        int n = poll(sources, 2, static_cast<int>(left.count()));
        if (n < 0 && errno != EINTR) {
            stopped = true;
            break;
        }
        // After a time-out (n is 0) or an interrupted poll nothing is read; the next round checks
        // the deadline again.
        for (int i = 0; n > 0 && i < 2 && !stopped; ++i) {
            if (sources[i].fd < 0 || sources[i].revents == 0)
                continue;
            ssize_t got = read(sources[i].fd, chunk.data(), chunk.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                sources[i].fd = -1;  // poll skips it; closed below
                continue;
            }
            const size_t size = static_cast<size_t>(got);
            if (i == 1) {
                errorText.append(chunk.data(), size);
                if (errorText.size() > 4096)
                    errorText.erase(0, errorText.size() - 4096);
            } else if (result.bytes + size > maxBytes) {
                // The chunk is dropped whole: with a bound of 100000 and 65536 bytes written,
                // another 65536 would make 131072, so the file stays at 65536. Reaching the bound
                // exactly is allowed.
                result.end = FetchEnd::TooLarge;
                stopped = true;
            } else if (!writeAll(file, chunk.data(), size)) {
                result.end = FetchEnd::NotWritten;
                stopped = true;
            } else {
                result.bytes += size;
            }
        }
    }
    if (stopped)
        kill(-pid, SIGKILL);
    close(data[0]);
    close(errors[0]);
    int status = 0;
    pid_t done;
    do
        done = waitpid(pid, &status, 0);
    while (done < 0 && errno == EINTR);
    result.message = lastLine(errorText);
    // close can report a write error that surfaced late, so a command that exited with 0 may still
    // end as NotWritten.
    const bool closed = close(file) == 0;
    // A command ended by a signal keeps the initial Failed and -1.
    if (!stopped && done == pid && WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
        if (result.status != 0)
            result.end = FetchEnd::Failed;
        else
            result.end = closed ? FetchEnd::Done : FetchEnd::NotWritten;
    }
    return result;
}

}  // namespace Pellam
