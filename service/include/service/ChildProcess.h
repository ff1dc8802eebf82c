// Runs an outside command by argument vector (no shell) with its standard output in a file
// and extra environment variables for the child only.
#ifndef SERVICE_CHILD_PROCESS_H
#define SERVICE_CHILD_PROCESS_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "service/Setting.h"

namespace SERVICE_NAMESPACE {

class ChildProcess {
public:
    // argv[0] is searched in PATH. env entries ("NAME=value") replace or add to the
    // program's environment. stdoutFd becomes the child's standard output (-1: inherit).
    // Returns the exit status, or -1 when the command could not start, was killed or ran
    // longer than timeoutMs (it is then killed). abandon, when given, is asked on this
    // thread while the command runs (every 10 ms): true kills it, and run returns -1.
    static int run(const std::vector<std::string> &argv, const std::vector<std::string> &env, int stdoutFd,
                   int timeoutMs, const std::function<bool()> &abandon = {});
    // Starts argv as run does, without waiting: stdoutFd and stderrFd (-1: inherit) become its
    // outputs, and with ownGroup it leads a process group of its own, so that whatever it
    // starts can be killed with it. Returns its pid (the caller reaps it), -1 when it could
    // not start.
    static pid_t start(const std::vector<std::string> &argv, const std::vector<std::string> &env, int stdoutFd,
                       int stderrFd = -1, bool ownGroup = false);
};

}  // namespace SERVICE_NAMESPACE

#endif
