// Classic STUN (RFC 3489) servers for tests, on 127.0.0.1 and 127.0.0.2 with two ports each
// (port and port + 1): Debian's stund, or a program of the test answering like it (a modelled
// NAT). start*() answer "" or why the server could not run.
#ifndef TESTING_STUN_SERVER_H
#define TESTING_STUN_SERVER_H

#include <string>
#include <vector>

#include "testing/FileServers.h"

namespace phone_test {

class StunServer : public FileServer {
public:
    using FileServer::FileServer;
    // stund on the given port (two addresses on loopback need a network namespace of the test).
    std::string startStund(int port);
    // argv of the test's own server on port, which writes the line "ready" once all its
    // sockets are bound.
    std::string startProgram(const std::vector<std::string> &argv, int port);
};

}  // namespace phone_test

#endif
