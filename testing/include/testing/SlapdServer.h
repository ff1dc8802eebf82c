// A private slapd for tests: its own configuration, database, certificates and loopback
// ports in a temporary directory, loaded from an LDIF fixture before it starts.
#ifndef TESTING_SLAPD_SERVER_H
#define TESTING_SLAPD_SERVER_H

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testing/ChildProcess.h"
#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/Ports.h"

namespace phone_test {

// Runs argv with a bounded wait, its output kept in dir; empty on exit status 0, else what
// it wrote.
inline std::string slapdTool(const std::vector<std::string> &argv, const std::string &dir)
{
    phone_test::ChildProcess tool;
    const std::string out = dir + "/" + argv[0] + ".out";
    unlink(out.c_str());
    if (!tool.start(argv, out))
        return argv[0] + " could not be started";
    if (tool.exitCode(30000) != 0)
        return argv[0] + " failed: " + tool.output();
    return {};
}

class SlapdServer {
public:
    static constexpr const char *kSuffix = "dc=example,dc=org";
    static constexpr const char *kAdmin = "cn=admin,dc=example,dc=org";
    static constexpr const char *kPassword = "s3cret-Bind";

    explicit SlapdServer(const std::string &dir) : m_dir(dir) {}
    ~SlapdServer() { stop(); }

    // The programs the server needs that this machine lacks (a package not installed), or
    // empty. Tests skip for this alone: any other failure of the server is a failure.
    static std::string missingPrograms()
    {
        std::string missing;
        const char *path = getenv("PATH");
        for (const char *program : {"slapd", "slapadd", "openssl"}) {
            bool found = false;
            std::string dirs = path ? path : "";
            for (size_t start = 0; !found && start <= dirs.size();) {
                size_t end = dirs.find(':', start);
                if (end == std::string::npos)
                    end = dirs.size();
                found = access((dirs.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0;
                start = end + 1;
            }
            if (!found)
                missing += std::string(missing.empty() ? "" : " ") + program;
        }
        return missing.empty() ? missing : "not installed: " + missing;
    }

    // Writes the certificates (a test CA and a server certificate for 127.0.0.1), the
    // configuration and the database. Empty on success, else what failed.
    std::string prepare(const std::string &fixture)
    {
        const std::string &d = m_dir;
        mkdir(d.c_str(), 0700);
        mkdir((d + "/db").c_str(), 0700);
        const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        auto req = [&](std::vector<std::string> args) {
            std::vector<std::string> argv = {"openssl", "req"};
            argv.insert(argv.end(), ec.begin(), ec.end());
            argv.insert(argv.end(), args.begin(), args.end());
            return slapdTool(argv, d);
        };
        phone_test::writeFile(d + "/ext.cnf", "subjectAltName=IP:127.0.0.1\n");
        std::string error = req({"-x509", "-keyout", d + "/ca.key", "-out", d + "/ca.pem", "-days", "2", "-subj", "/CN=Phone-Test-CA"});
        if (error.empty())
            error = req({"-keyout", d + "/server.key", "-out", d + "/server.csr", "-subj", "/CN=127.0.0.1"});
        if (error.empty())
            error = slapdTool({"openssl", "x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey",
                               d + "/ca.key", "-CAcreateserial", "-out", d + "/server.pem", "-days", "2",
                               "-extfile", d + "/ext.cnf"}, d);
        // A second CA that signed nothing here: trusting only it must fail verification.
        if (error.empty())
            error = req({"-x509", "-keyout", d + "/other.key", "-out", d + "/other-ca.pem", "-days", "2", "-subj", "/CN=Other-CA"});
        if (!error.empty())
            return "the test certificates could not be made: " + error;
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
        error = slapdTool({"slapadd", "-f", d + "/slapd.conf", "-l", d + "/fixture.ldif"}, d);
        if (!error.empty())
            return "the fixture could not be loaded: " + error;
        return {};
    }

    // Starts slapd on two free loopback ports (ldap:// and ldaps://). Empty on success.
    std::string start()
    {
        m_port = phone_test::freeTcpPort();
        do
            m_tlsPort = phone_test::freeTcpPort();
        while (m_tlsPort == m_port);
        std::string urls = "ldap://127.0.0.1:" + std::to_string(m_port) + "/ ldaps://127.0.0.1:" +
                           std::to_string(m_tlsPort) + "/";
        if (!m_process.start({"slapd", "-d", "0", "-f", m_dir + "/slapd.conf", "-h", urls}, m_dir + "/slapd.out"))
            return "slapd could not be started";
        // Ready, or gone (a port taken meanwhile ends it at once); the bound only catches a hang.
        auto open = [&] { return phone_test::tcpPortOpen(m_port) && phone_test::tcpPortOpen(m_tlsPort); };
        phone_test::waitFor([&] { return open() || !m_process.running(); }, 30000);
        if (!open())
            return "slapd did not open its ports: " + phone_test::readFile(m_dir + "/slapd.out");
        return {};
    }

    // prepare(fixture), then start(). Empty on success.
    std::string prepareAndStart(const std::string &fixture)
    {
        std::string error = prepare(fixture);
        return error.empty() ? start() : error;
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
