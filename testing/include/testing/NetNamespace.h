// A network namespace of the test process's own: fixed ports and test interfaces stay inside it.
#ifndef TESTING_NET_NAMESPACE_H
#define TESTING_NET_NAMESPACE_H

#include <string>

namespace phone_test {

// Moves the calling process (and every child it starts afterwards) into a new network
// namespace with its loopback up. Call before starting threads or children that need it.
// False with the reason in *why when none can be made (no privilege, no kernel support); a
// loopback that will not come up in the new one aborts the process.
bool enterOwnNetNamespace(std::string *why);

// Adds an interface with an IPv4 address ("10.9.0.2/24") in the current namespace through
// `ip`: a dummy, or a veth end (its peer up, so it has a carrier) where the kernel has no dummy
// driver. False when it cannot be made.
bool addTestInterface(const std::string &name, const std::string &cidr);

// Runs `ip` with the arguments (no shell): its exit status.
int runIp(const std::string &args);

}  // namespace phone_test

#endif
