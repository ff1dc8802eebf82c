// A downloader run with its standard output copied into a file, stopped once the file would
// grow past a bound: wget and tftp cannot bound a single file themselves, and a transfer
// that keeps coming would fill the RAM that /tmp is.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Pellam {

enum class FetchEnd {
    Done,        // the command exited with 0
    Failed,      // the command failed, see status
    TooLarge,    // more than maxBytes came: stopped
    TimedOut,    // still running after timeoutMs: stopped
    NotWritten,  // the target could not be written
};

struct FetchResult {
    FetchEnd end = FetchEnd::Failed;
    int status = -1;  // exit status when the command ended by itself; -1 otherwise
    size_t bytes = 0;
    std::string message;  // the last line the command wrote to its error output
};

// Runs argv (searched in PATH, no shell, its own process group) with its standard output
// written to target (a host path, created 0600 or truncated). Its error output is read
// rather than passed on, so progress bars never reach the log. A stopped command's whole
// process group is killed. The target is left as written: the caller removes it.
FetchResult fetchToFile(const std::vector<std::string> &argv, const std::string &target, size_t maxBytes,
                        int timeoutMs);

}  // namespace Pellam
