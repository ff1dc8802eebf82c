// kamailio as the test's registrar and proxy, from the template in sim/registrar/: the
// configuration, its users and the process live in a folder of the test's run root.
#ifndef TESTING_KAMAILIO_H
#define TESTING_KAMAILIO_H

#include <string>
#include <vector>

#include "testing/ChildProcess.h"

namespace phone_test {

struct SipUser {
    std::string user;
    std::string password;
};

class Kamailio {
public:
    ~Kamailio() { stop(); }

    // Writes the configuration for address:port (UDP and TCP) with its users into dir (made
    // when missing), starts kamailio and waits until it listens. False when it did not come up.
    bool start(const std::string &dir, const std::string &address, int port, const std::vector<SipUser> &users);
    // The same with a TLS listener on tlsPort serving certificate and key (PEM files).
    bool startTls(const std::string &dir, const std::string &address, int port, const std::vector<SipUser> &users,
                  int tlsPort, const std::string &certificate, const std::string &key);
    void stop();
    // kamailio's log so far.
    std::string log() const { return m_process.output(); }
    int port() const { return m_port; }

private:
    bool run(const std::string &dir, const std::string &address, int port, const std::vector<SipUser> &users,
             const std::string &tlsListen, const std::string &tlsModule);

    ChildProcess m_process;
    int m_port = 0;
};

}  // namespace phone_test

#endif
