// Verano as a program for tests: the real broker and configuration daemon stand-in, Verano and
// curl in the test's own network namespace (so it listens on 0.0.0.0:8443 as on the phone),
// and the control and systemctl stand-ins first on PATH.
#pragma once

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <phone/cloak.h>
#include <phone/config_object.h>
#include <phone/parley.h>

#include "testing/BrokerProcess.h"
#include "testing/ChildProcess.h"
#include "testing/Deadline.h"
#include "testing/FileServers.h"
#include "testing/Files.h"
#include "testing/NetNamespace.h"
#include "testing/NotifySocket.h"
#include "testing/PhoneRun.h"
#include "testing/RunRoot.h"

namespace verano_test {

using namespace phone_test;

const char kPassword[] = "Adm1n pass";

struct HttpReply {
    int code = -1;
    std::string headers;
    std::string body;
};

inline std::string encrypted(const std::string &secret)
{
    char buf[256] = {};
    secret.copy(buf, sizeof(buf) - 1);
    EXPECT_EQ(0, encryptConfigurationParameter(0, buf, sizeof(buf)));
    return buf;
}

// The document with its timestamps masked, for comparing with a golden text.
inline std::string masked(const std::string &text)
{
    static const std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
    return std::regex_replace(text, stamp, "<time>");
}

class VeranoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Verano, curl and everything else this test starts share a network of their own.
        std::string why;
        if (!enterOwnNetNamespace(&why))
            GTEST_SKIP() << "no network namespace: " << why;
        const std::string root = RunRoot::shared().path();
        ASSERT_TRUE(runCommand({"sh", phone_test::sourcePath("sim/db/layout.sh"), root}));
        m_certs = std::make_unique<TestCertificates>(rootPath("/pki"));
        ASSERT_EQ("", m_certs->make());
        installIdentity(readFile(m_certs->serverCertificate()) + readFile(m_certs->serverKey()));
        ASSERT_TRUE(m_broker.start());
        ASSERT_EQ(0, InitLibParams(MODULE_PHONE, nullptr, 0, "/var/run/phone.sock"));
        ASSERT_EQ(0, ModulePeerStart());
        ASSERT_EQ(0, ModulePeerWaitReady(5000));
    }
    void TearDown() override
    {
        m_verano.stop();
        ModulePeerStop();
    }

    static void installIdentity(const std::string &pem)
    {
        writeFile(rootPath("/etc/certificates/agent.pem"), pem);
    }

    // Starts the configuration daemon and Verano with the administrator password (encrypted
    // as the daemon holds it) and Enable; env is added to Verano's environment.
    void startVerano(const std::string &passwordField, const std::string &enable = "true",
                     const std::vector<std::string> &env = {})
    {
        writeFile(rootPath("/etc/phone.conf"),
                  "config.Trace.Common Enable true\nconfig.Trace.Common Mode Console\n"
                  "config.Trace.Verano Error true\nconfig.Trace.Verano Warning true\n"
                  "config.Trace.Verano Info true\nconfig.Trace.Verano Debug true\n"
                  "config.System.Passwords AdminPassword " + passwordField + "\n"
                  "config.System.Verano Enable " + enable + "\n");
        ASSERT_TRUE(m_configd.start({buildPath("sim/configd/sim-configd"), rootPath("/etc/phone.conf")},
                                    rootPath("/var/log/configd.out")));
        const std::string path = "PATH=" + phone_test::sourcePath("sim/bin") + ":" + std::getenv("PATH");
        std::vector<std::string> veranoEnv = {m_notify.env(), path};
        veranoEnv.insert(veranoEnv.end(), env.begin(), env.end());
        ASSERT_TRUE(m_verano.start({buildPath("restserver/verano")}, rootPath("/var/log/verano.out"), veranoEnv));
        ASSERT_EQ("READY=1", m_notify.receive(10000)) << m_verano.output();
        if (enable == "true") {
            ASSERT_TRUE(listening());
        }
    }

    // Verano has started listening (or failed to) after its configuration.
    bool listening() const
    {
        return m_verano.waitOutput("Verano server started on 0.0.0.0:8443", 10000) &&
               waitFor([&] { return request("GET", "/").code >= 0; }, 10000, 50);
    }

    // Changes one configuration value as the web interface would.
    static void setConfig(const char *node, const char *param, const std::string &value)
    {
        config_object *o = create_config_object(0);
        o->begin(o, MODULE_CONFIG, eSet);
        o->add(o, node, param, value.c_str());
        ASSERT_EQ(0, o->send(o));
        free_config_object(o);
    }

    // curl's arguments for one request as admin; its output files are named by tag.
    std::vector<std::string> curlArgs(const std::string &method, const std::string &path, const std::string &tag,
                                      const std::string &user = "admin", const std::string &password = kPassword,
                                      const std::vector<std::string> &extra = {}, const std::string &ca = "") const
    {
        const std::string body = rootPath("/tmp/" + tag + ".body"), headers = rootPath("/tmp/" + tag + ".headers");
        std::remove(body.c_str());
        std::remove(headers.c_str());
        // Verano gives an outside tool half a minute; a request waits past that, not less.
        std::vector<std::string> argv = {"curl", "-sS", "--max-time", "75", "--cacert",
                                         ca.empty() ? m_certs->caFile() : ca, "-X", method, "-o", body, "-D",
                                         headers, "-w", "%{http_code}"};
        if (!user.empty()) {
            argv.push_back("-u");
            argv.push_back(user + ":" + password);
        }
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back("https://127.0.0.1:8443" + path);
        return argv;
    }

    // One HTTPS request by curl inside Verano's namespace; user "" sends no credentials.
    HttpReply request(const std::string &method, const std::string &path, const std::string &user = "admin",
                      const std::string &password = kPassword, const std::vector<std::string> &extra = {},
                      const std::string &ca = "") const
    {
        const std::string body = rootPath("/tmp/curl.body"), headers = rootPath("/tmp/curl.headers"),
                          out = rootPath("/tmp/curl.out");
        std::remove(out.c_str());
        ChildProcess curl;
        HttpReply reply;
        if (!curl.start(curlArgs(method, path, "curl", user, password, extra, ca), out) || curl.exitCode(90000) != 0)
            return reply;
        reply.code = std::atoi(readFile(out).c_str());
        reply.headers = readFile(headers);
        reply.body = readFile(body);
        return reply;
    }

    // Live processes of this run root (PHONE_ROOT in their environment) whose command line
    // holds needle; a zombie has no environment left and is not counted.
    static std::vector<pid_t> rootProcesses(const std::string &needle)
    {
        std::vector<pid_t> pids;
        for (pid_t pid : processesOfRoot(RunRoot::shared().path())) {
            std::string cmdline = readFile("/proc/" + std::to_string(pid) + "/cmdline");
            std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
            if (cmdline.find(needle) != std::string::npos)
                pids.push_back(pid);
        }
        return pids;
    }

    // The targets of a process's descriptors that are sockets.
    static std::vector<std::string> socketsOf(pid_t pid)
    {
        std::vector<std::string> sockets;
        const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
        DIR *fds = opendir(dir.c_str());
        while (dirent *entry = fds ? readdir(fds) : nullptr) {
            char target[256] = {};
            if (readlink((dir + "/" + entry->d_name).c_str(), target, sizeof(target) - 1) > 0 &&
                std::string(target).rfind("socket:", 0) == 0)
                sockets.push_back(std::string(entry->d_name) + " -> " + target);
        }
        if (fds)
            closedir(fds);
        return sockets;
    }

    std::unique_ptr<TestCertificates> m_certs;
    BrokerProcess m_broker;
    ChildProcess m_configd;
    ChildProcess m_verano;
    NotifySocket m_notify{rootPath("/tmp/notify.sock")};
};

}  // namespace verano_test
