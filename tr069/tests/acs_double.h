// The ACS test double (acs/acs_double.py) run by a test: configuration, ports, recorded exchanges.
#ifndef TR069_TESTS_ACS_DOUBLE_H
#define TR069_TESTS_ACS_DOUBLE_H

#include <rapidjson/document.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/ChildProcess.h"

namespace tr069_test {

// One recorded exchange.
struct Exchange {
    int session = -1;
    int connection = 0;
    int listener = 0;
    std::string direction; // "in" (from the client), "out" (to it), "note"
    std::string element;
    std::string id;
    std::string auth;
    std::string cookie; // the Cookie header of a received message
    int status = 0;
    std::string envelope;
    std::vector<std::string> violations;
    std::string faultcode, faultCode, faultString;
    // Parameters as "name=value (type)", method names, events as "code|key".
    std::vector<std::string> items;
};

class AcsDouble {
public:
    // dir: a directory for the configuration, ports and record files.
    explicit AcsDouble(const std::string &dir);
    ~AcsDouble();

    // Starts the double with the members of its JSON settings (without record and ports),
    // e.g. "\"sessions\": [{\"open\": \"digest\"}]".
    bool start(const std::string &settingsJson);
    void stop();
    int port(int listener = 0) const { return m_ports[listener]; }
    // "http://127.0.0.1:PORT/acs" or https.
    std::string url(int listener = 0) const;

    std::vector<Exchange> exchanges() const;
    // Elements received from the client, in order ("Inform", "Empty", "GetRPCMethodsResponse" ...).
    std::vector<std::string> received() const;
    // The exchanges received from the client with this element.
    std::vector<Exchange> receivedOf(const std::string &element) const;
    // Every protocol violation recorded so far.
    std::vector<std::string> violations() const;

private:
    std::string m_dir;
    bool m_tls = false;
    int m_ports[2] = {0, 0};
    phone_test::ChildProcess m_process;
};

// A CA and a server certificate for 127.0.0.1 made with openssl in dir: ca.pem, server.pem,
// server.key. cn: the server name ("127.0.0.1" matches). False when openssl fails.
bool makeTestCa(const std::string &dir, const std::string &prefix, const std::string &cn);

}  // namespace tr069_test

#endif
