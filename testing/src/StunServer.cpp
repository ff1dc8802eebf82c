// STUN servers for tests (see StunServer.h).
#include "testing/StunServer.h"

namespace phone_test {

// Each starter stores the port, then returns its launch helper's string unchanged; `stund` also
// gets the next port up, so 3478 takes 3479 too.
std::string StunServer::startStund(int port)
{
    m_port = port;
    return launch({"stund", "-h", "127.0.0.1", "-a", "127.0.0.2", "-p", std::to_string(port), "-o",
                   std::to_string(port + 1)},
                  true);
}

std::string StunServer::startProgram(const std::vector<std::string> &argv, int port)
{
    m_port = port;
    return launchReporting(argv, "ready");
}

}  // namespace phone_test
