// A private slapd for tests: its own configuration, database, certificates and loopback
// ports in a temporary directory, loaded from an LDIF fixture before it starts.
#ifndef TESTING_SLAPD_SERVER_H
#define TESTING_SLAPD_SERVER_H

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "testing/ChildProcess.h"
#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/Ports.h"

namespace phone_test {

// Runs a fixed command line of the test (temporary paths only); true on exit status 0.
inline bool slapdShell(const std::string &command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

class SlapdServer {
public:
    static constexpr const char *kSuffix = "dc=example,dc=org";
    static constexpr const char *kAdmin = "cn=admin,dc=example,dc=org";
    static constexpr const char *kPassword = "s3cret-Bind";

    explicit SlapdServer(const std::string &dir) : m_dir(dir) {}
    ~SlapdServer() { stop(); }

    // Writes the certificates (a test CA and a server certificate for 127.0.0.1), the
    // configuration and the database. Empty on success, else what failed.
    std::string prepare(const std::string &fixture)
    {
        const std::string &d = m_dir;
        mkdir(d.c_str(), 0700);
        mkdir((d + "/db").c_str(), 0700);
        const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        phone_test::writeFile(d + "/ext.cnf", "subjectAltName=IP:127.0.0.1\n");
        if (!slapdShell("openssl req -x509 " + ec + " -keyout " + d + "/ca.key -out " + d +
                   "/ca.pem -days 2 -subj /CN=Phone-Test-CA") ||
            !slapdShell("openssl req " + ec + " -keyout " + d + "/server.key -out " + d +
                   "/server.csr -subj /CN=127.0.0.1") ||
            !slapdShell("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
                   "/ca.key -CAcreateserial -out " + d + "/server.pem -days 2 -extfile " + d + "/ext.cnf") ||
            // A second CA that signed nothing here: trusting only it must fail verification.
            !slapdShell("openssl req -x509 " + ec + " -keyout " + d + "/other.key -out " + d +
                   "/other-ca.pem -days 2 -subj /CN=Other-CA"))
            return "openssl could not make the test certificates";
        phone_test::writeFile(d + "/slapd.conf",
                              "include /etc/ldap/schema/core.schema\n"
                              "include /etc/ldap/schema/cosine.schema\n"
                              "include /etc/ldap/schema/inetorgperson.schema\n"
                              "modulepath /usr/lib/ldap\n"
                              "moduleload back_mdb\n"
                              "pidfile " + d + "/slapd.pid\n"
                              "TLSCACertificateFile " + d + "/ca.pem\n"
                              "TLSCertificateFile " + d + "/server.pem\n"
                              "TLSCertificateKeyFile " + d + "/server.key\n"
                              "database mdb\n"
                              "maxsize 10485760\n"
                              "suffix \"" + kSuffix + "\"\n"
                              "rootdn \"" + kAdmin + "\"\n"
                              "rootpw " + kPassword + "\n"
                              "directory " + d + "/db\n");
        phone_test::writeFile(d + "/fixture.ldif", fixture);
        if (!slapdShell("slapadd -f " + d + "/slapd.conf -l " + d + "/fixture.ldif"))
            return "slapadd could not load the fixture";
        return {};
    }

    // Starts slapd on two free loopback ports (ldap:// and ldaps://). Empty on success.
    std::string start()
    {
        m_port = phone_test::freeTcpPort();
        m_tlsPort = phone_test::freeTcpPort();
        std::string urls = "ldap://127.0.0.1:" + std::to_string(m_port) + "/ ldaps://127.0.0.1:" +
                           std::to_string(m_tlsPort) + "/";
        if (!m_process.start({"slapd", "-d", "0", "-f", m_dir + "/slapd.conf", "-h", urls}, m_dir + "/slapd.out"))
            return "slapd could not be started";
        if (!phone_test::waitFor([&] { return phone_test::tcpPortOpen(m_port) && phone_test::tcpPortOpen(m_tlsPort); }, 5000))
            return "slapd did not open its ports: " + phone_test::readFile(m_dir + "/slapd.out");
        return {};
    }

    void stop() { m_process.kill(SIGTERM); }

    int port() const { return m_port; }
    int tlsPort() const { return m_tlsPort; }
    std::string caFile() const { return m_dir + "/ca.pem"; }
    std::string otherCaFile() const { return m_dir + "/other-ca.pem"; }

private:
    std::string m_dir;
    phone_test::ChildProcess m_process;
    int m_port = 0;
    int m_tlsPort = 0;
};

}  // namespace phone_test

#endif
