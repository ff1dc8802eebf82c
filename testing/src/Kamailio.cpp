// kamailio runs from the template with bounded waits.
#include "testing/Kamailio.h"

#include <sys/stat.h>

#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/Ports.h"

namespace phone_test {

namespace {

// Runs kamailio from a configuration template, with its files, text database and log in one
// directory. start and startTls both end in run, which fills in the placeholders, writes the
// subscriber tables, starts the process and waits for its TCP port. startTls writes tls.cfg first
// and passes the extra listen and module lines.
void replaceAll(std::string &text, const std::string &key, const std::string &value)
{
    // Continuing behind the inserted value keeps a value that contains the key from being replaced
    // again without end.
    for (size_t pos = 0; (pos = text.find(key, pos)) != std::string::npos; pos += value.size())
        text.replace(pos, key.size(), value);
}

}  // namespace

bool Kamailio::start(const std::string &dir, const std::string &address, int port, const std::vector<SipUser> &users)
{
    // Empty strings remove the two TLS placeholders from the template.
    return run(dir, address, port, users, "", "");
}

bool Kamailio::startTls(const std::string &dir, const std::string &address, int port,
                        const std::vector<SipUser> &users, int tlsPort, const std::string &certificate,
                        const std::string &key)
{
    // tls.cfg is written before run creates the directory, so it is made here; the second mkdir
    // then fails harmlessly.
    mkdir(dir.c_str(), 0700);
    writeFile(dir + "/tls.cfg", "[server:default]\nmethod = TLSv1.2+\nverify_certificate = no\n"
                                "require_certificate = no\nprivate_key = " + key + "\ncertificate = " +
                                    certificate + "\n");
    return run(dir, address, port, users,
               "enable_tls=yes\nlisten=tls:" + address + ":" + std::to_string(tlsPort),
               "loadmodule \"tls.so\"\nmodparam(\"tls\", \"config\", \"" + dir + "/tls.cfg\")");
}

bool Kamailio::run(const std::string &dir, const std::string &address, int port, const std::vector<SipUser> &users,
                   const std::string &tlsListen, const std::string &tlsModule)
{
    // Makes only the last component, so the parent directory must exist.
    mkdir(dir.c_str(), 0700);
    mkdir((dir + "/db").c_str(), 0700);
    std::string cfg = readFile(phone_test::sourcePath("sim/registrar/kamailio.cfg.in"));
    replaceAll(cfg, "@ADDR@", address);
    replaceAll(cfg, "@PORT@", std::to_string(port));
    replaceAll(cfg, "@DBDIR@", dir + "/db");
    replaceAll(cfg, "@TLS_LISTEN@", tlsListen);
    replaceAll(cfg, "@TLS_MODULE@", tlsModule);
    writeFile(dir + "/kamailio.cfg", cfg);
    std::string subscribers = "id(int,auto) username(string) domain(string) password(string) ha1(string,null) "
                              "ha1b(string,null)\n";
    int id = 1;
    for (const SipUser &u : users)
        subscribers += std::to_string(id++) + ":" + u.user + ":" + address + ":" + u.password + "::\n";
    writeFile(dir + "/db/subscriber", subscribers);
    // kamailio compares a table's version with the one it expects, so this row belongs with the
    // subscriber table.
    writeFile(dir + "/db/version", "table_name(string) table_version(int)\nsubscriber:7\n");
    m_port = port;
    // -DD keeps the main process in the foreground under this pid, and -E sends its log to stderr,
    // from where it reaches kamailio.log.
    if (!m_process.start({"kamailio", "-DD", "-E", "-m", "32", "-f", dir + "/kamailio.cfg", "-Y", dir, "-P",
                          dir + "/kamailio.pid", "-w", dir},
                         dir + "/kamailio.log"))
        return false;
    // The wait ends early if kamailio exits; the last check turns that case into false.
    return waitFor([&] { return tcpPortOpen(port) || !m_process.running(); }, kPeerStartMs) && m_process.running();
}

void Kamailio::stop()
{
    if (m_process.pid() > 0 && m_process.running())
        m_process.stop(5000);
}

}  // namespace phone_test
