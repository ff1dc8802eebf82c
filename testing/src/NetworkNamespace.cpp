// Network namespaces through util-linux's unshare and nsenter.
#include "testing/NetworkNamespace.h"

#include "testing/FileServers.h"

namespace phone_test {

bool networkNamespacesAvailable()
{
    static const bool available = runCommand(inOwnNetwork({"true"}), 10000);
    return available;
}

std::vector<std::string> inOwnNetwork(const std::vector<std::string> &argv)
{
    // unshare and sh exec in turn, so the program runs under the pid that was started.
    std::vector<std::string> out = {"unshare", "--net", "--", "sh", "-c", "ip link set lo up && exec \"$0\" \"$@\""};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

std::vector<std::string> inNetworkOf(pid_t pid, const std::vector<std::string> &argv)
{
    std::vector<std::string> out = {"nsenter", "--net=/proc/" + std::to_string(pid) + "/ns/net", "--"};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

}  // namespace phone_test
