// Network namespaces for tests.
#include "testing/NetNamespace.h"

#include <errno.h>
#include <net/if.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <vector>

namespace phone_test {

bool enterOwnNetNamespace(std::string *why)
{
    if (unshare(CLONE_NEWNET) != 0) {
        if (why)
            *why = std::string("unshare(CLONE_NEWNET): ") + strerror(errno);
        return false;
    }
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    struct ifreq ifr = {};
    strcpy(ifr.ifr_name, "lo");
    bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
    up = up && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    const int error = errno;
    if (fd >= 0)
        close(fd);
    // The process is already in the new namespace and cannot go back: a loopback that does not
    // come up there is a fault, not a missing capability to skip for.
    if (!up) {
        fprintf(stderr, "enterOwnNetNamespace: bringing lo up in the new namespace: %s\n", strerror(error));
        abort();
    }
    return true;
}

int runIp(const std::string &args)
{
    std::vector<std::string> words{"ip"};
    std::istringstream in(args);
    for (std::string w; in >> w;)
        words.push_back(w);
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        std::vector<char *> argv;
        for (std::string &w : words)
            argv.push_back(&w[0]);
        argv.push_back(nullptr);
        execvp("ip", argv.data());
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool addTestInterface(const std::string &name, const std::string &cidr)
{
    // A dummy where the kernel has the module, else one end of a veth pair whose peer, in the
    // same namespace without an address, is up: the end has its carrier, as a cable plugged in.
    const bool dummy = runIp("link add " + name + " type dummy") == 0;
    const bool made = dummy || (runIp("link add " + name + " type veth peer name " + name + "p") == 0 &&
                                runIp("link set " + name + "p up") == 0);
    return made && runIp("addr add " + cidr + " dev " + name) == 0 && runIp("link set " + name + " up") == 0;
}

}  // namespace phone_test
