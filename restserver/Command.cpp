// Outside commands with their standard output captured in memory.
#include "Command.h"

#include <sys/mman.h>
#include <unistd.h>

#include "service/ChildProcess.h"

namespace Verano {

namespace {
const int kCommandLimitMs = 60000;
}

std::string runCommand(const std::vector<std::string> &argv, int &status)
{
    // A memory file: the child may write any amount without a reader on the other side.
    int fd = memfd_create("verano-command", MFD_CLOEXEC);
    if (fd < 0) {
        status = -1;
        return {};
    }
    status = ChildProcess::run(argv, {}, fd, kCommandLimitMs);
    std::string out;
    char buffer[4096];
    ssize_t n;
    lseek(fd, 0, SEEK_SET);
    while ((n = read(fd, buffer, sizeof(buffer))) > 0)
        out.append(buffer, static_cast<size_t>(n));
    close(fd);
    return out;
}

}  // namespace Verano
