// Network namespaces for tests whose program listens on a fixed port: each run gets a
// loopback of its own, unreachable from outside and from the other tests.
#ifndef TESTING_NETWORK_NAMESPACE_H
#define TESTING_NETWORK_NAMESPACE_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace phone_test {

// True when this process may make network namespaces (root, unshare and ip present).
bool networkNamespacesAvailable();
// argv run in a new network namespace with its loopback up; the program keeps the pid of
// the started process.
std::vector<std::string> inOwnNetwork(const std::vector<std::string> &argv);
// argv run in the network namespace of process pid.
std::vector<std::string> inNetworkOf(pid_t pid, const std::vector<std::string> &argv);

}  // namespace phone_test

#endif
