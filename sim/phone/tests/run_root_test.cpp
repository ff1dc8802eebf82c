// A new run root as ./run.sh lays it out: its administrator password (an owner-only file, the
// tree's encrypted value, printed nowhere) opens Settings > System settings when typed on the
// keypad and is the certificate API's; PHONE_ACCOUNTS=2 registers a second account at the local
// registrar. The run has a network of its own, since the certificate API listens on
// 0.0.0.0:8443 as on the phone.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "phone/cloak.h"
#include "testing/ChildProcess.h"
#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/NetNamespace.h"
#include "testing/PhoneRun.h"
#include "testing/Ports.h"
#include "testing/RunRoot.h"
#include "testing/Screenshots.h"

using namespace phone_test;

namespace {

const int kVeranoPort = 8443;

// Every regular file under dir, recursively.
void filesUnder(const std::string &dir, std::vector<std::string> *files)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    while (dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st;
        const std::string path = dir + "/" + name;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            filesUnder(path, files);
        else if (S_ISREG(st.st_mode))
            files->push_back(path);
    }
    closedir(d);
}

// A tree value decrypted under the run root's device key; "" when it does not decrypt.
std::string decrypted(const std::string &root, const std::string &value)
{
    setenv("PHONE_CLOAK_KEY_FILE", (root + "/etc/cloak/device.key").c_str(), 1);
    char buf[1024] = {};
    value.copy(buf, sizeof buf - 1);
    return decryptConfigurationParameter(1, buf, sizeof buf) == 0 ? std::string(buf) : std::string();
}

class NewRunRoot : public ::testing::Test {
protected:
    ~NewRunRoot() override
    {
        if (m_run.pid() > 0 && m_run.running()) {
            m_run.signal(SIGTERM);
            m_run.wait(120000);
        }
        for (pid_t pid : processesOfRoot(m_root.path()))
            kill(pid, SIGKILL);
    }

    // A script with the run's tree and password functions loaded, $top and $PHONE_BUILD set
    // and the run root as $2.
    int runParts(const std::string &script, const std::string &out)
    {
        ChildProcess bash;
        const std::string prelude = "set -eu; top=$1; . \"$top/sim/config/tree.sh\"; . \"$top/sim/config/admin.sh\"; ";
        if (!bash.start({"bash", "-c", prelude + script, "bash", phone_test::sourceDir(), m_root.path()}, out,
                        {"PHONE_BUILD=" + phone_test::buildDir()}))
            return -1;
        return bash.exitCode(60000);
    }

    // sim/bin/phone as the README runs it: its output, or "failed: " and the output.
    std::string phone(const std::vector<std::string> &args)
    {
        std::vector<std::string> argv{phone_test::sourcePath("sim/bin/phone")};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::string out = m_root.path("/phone-tool.out");
        unlink(out.c_str());
        ChildProcess tool;
        const bool done = tool.start(argv, out, {"PHONE_ROOT=" + m_root.path(), "PHONE_BUILD=" + phone_test::buildDir()}) &&
                          tool.exitCode(60000) == 0;
        return (done ? "" : "failed: ") + readFile(out);
    }

    bool registeredAtKamailio(const std::string &user) { return phone_test::registeredAtKamailio(m_root.path(), user); }

    // The HTTP status of a GET of the certificate API's test route; credentials from a netrc
    // file, so that no password stands on a command line.
    int apiStatus(const std::string &password)
    {
        // Beside the run's folders, which are searched for the password at the end.
        const std::string netrc = m_root.path("/netrc"), out = m_root.path("/curl.out");
        writeFile(netrc, password.empty() ? "" : "machine 127.0.0.1 login admin password " + password + "\n");
        chmod(netrc.c_str(), 0600);
        unlink(out.c_str());
        ChildProcess curl;
        if (!curl.start({"curl", "-sS", "-k", "--max-time", "30", "--netrc-file", netrc, "-o", "/dev/null", "-w",
                         "%{http_code}", "https://127.0.0.1:" + std::to_string(kVeranoPort) + "/api/test"},
                        out) ||
            curl.exitCode(60000) != 0)
            return -1;
        return atoi(readFile(out).c_str());
    }

    std::string quillonLog() const { return readFile(m_root.path("/var/log/quillon.out")); }

    bool quillonLogs(const std::string &line, size_t count = 1)
    {
        return waitFor([&] { return countOf(quillonLog(), line) >= count; }, 90000, 50);
    }

    std::string runLogs() const
    {
        return m_run.output() + "\n--- voip\n" + readFile(m_root.path("/var/log/voip.out")) + "\n--- quillon\n" +
               quillonLog();
    }

    RunRoot m_root{"new-run-root"};
    ChildProcess m_run;
};

TEST_F(NewRunRoot, AdministratorPasswordOpensTheSystemSettingsAndTheApiAndASecondAccountRegisters)
{
    std::string why;
    if (!enterOwnNetNamespace(&why))
        GTEST_SKIP() << "no network namespace: " << why;
    // The certificate API enabled in the tree before the first start, as the README says.
    ASSERT_EQ(0, runParts("tree_set \"$(tree_file \"$2\")\" config.System.Verano Enable true", m_root.path("/parts.out")))
        << readFile(m_root.path("/parts.out"));
    const int registrar = freeUdpTcpPort(), sip = freeUdpTcpPort(), rtp = freeUdpPortPairs(51);
    ASSERT_TRUE(registrar > 0 && sip > 0 && rtp > 0);
    ASSERT_TRUE(m_run.start({"bash", phone_test::sourcePath("scripts/run-phone.sh")}, m_root.path("/run.out"),
                            {"PHONE_ROOT=" + m_root.path(), "PHONE_BUILD=" + phone_test::buildDir(),
                             "PHONE_REGISTRAR=local", "PHONE_ACCOUNTS=2", "PHONE_UI=xvfb", "PHONE_NETD_IFACE=lo",
                             "PHONE_SKIP=ferrow pellam tessaly", "PHONE_REGISTRAR_PORT=" + std::to_string(registrar),
                             "PHONE_SIP_PORT=" + std::to_string(sip), "PHONE_RTP_PORT=" + std::to_string(rtp),
                             "PHONE_PEER", "PHONE_ONLY", "PHONE_SOUND", "PHONE_SIP_USER", "PHONE_SIP_PASSWORD"}));
    ASSERT_TRUE(m_run.waitOutput("phone running under", 180000)) << runLogs();

    // The password: digits in an owner-only file the run names, encrypted in the tree.
    const std::string file = m_root.path("/etc/admin-password");
    struct stat st;
    ASSERT_EQ(0, stat(file.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    EXPECT_EQ(geteuid(), st.st_uid);
    std::string password = readFile(file);
    ASSERT_EQ(13u, password.size()) << "12 digits and a newline";
    password.pop_back();
    ASSERT_EQ(std::string::npos, password.find_first_not_of("0123456789")) << password;
    EXPECT_NE(std::string::npos, m_run.output().find("administrator password in " + file));
    const std::string stored =
        treeValue(readFile(m_root.path("/etc/config/phone.conf")), "config.System.Passwords", "AdminPassword");
    EXPECT_EQ(std::string::npos, stored.find(password));
    EXPECT_EQ(password, decrypted(m_root.path(), stored));

    // Account 2 registers as the registrar's first free user, beside account 1.
    ASSERT_TRUE(waitFor([&] { return registeredAtKamailio("1001") && registeredAtKamailio("1003"); }, 90000, 250))
        << runLogs();
    EXPECT_TRUE(waitFor([&] { return phone({"status"}).find("account 2 1003: registration done") != std::string::npos; },
                        30000, 200))
        << phone({"status"});
    EXPECT_FALSE(registeredAtKamailio("1002"));

    // The certificate API takes admin with it, and nothing else.
    ASSERT_TRUE(waitFor([] { return tcpPortOpen(kVeranoPort); }, 60000, 50)) << readFile(m_root.path("/var/log/verano.out"));
    EXPECT_EQ(200, apiStatus(password));
    EXPECT_EQ(401, apiStatus(password + "0"));
    EXPECT_EQ(401, apiStatus(""));

    // Menu > Settings > System settings asks for it; typed in the entry's digit layout (the
    // layout key's third press from "Abc") it opens them.
    ASSERT_TRUE(quillonLogs("Started")) << quillonLog();
    std::vector<std::string> typed{"key", "f3", "f3", "f3"};
    for (char c : password)
        typed.push_back(std::string(1, c));
    typed.push_back("ok");
    ASSERT_EQ("", phone({"key", "f1"}));
    ASSERT_TRUE(quillonLogs("Enter to screen: Menu\n")) << quillonLog();
    ASSERT_EQ("", phone({"key", "up", "ok"}));
    ASSERT_TRUE(quillonLogs("Enter to screen: Settings\n")) << quillonLog();
    ASSERT_EQ("", phone({"key", "up", "ok"}));
    ASSERT_TRUE(quillonLogs("Enter to screen: Settings.CheckAccess\n")) << quillonLog();
    ASSERT_EQ("", phone(typed));
    ASSERT_TRUE(quillonLogs("Enter to screen: Settings.System\n")) << quillonLog();
    EXPECT_EQ(0u, countOf(quillonLog(), "Incorrect password was entered"));
    ASSERT_EQ("", phone({"screenshot", artifactDir("sim") + "/run-root-system-settings.png"}));

    // They work: the access check's own row turns it off in the tree, and on again.
    const std::string tree = m_root.path("/etc/config/phone.conf");
    ASSERT_EQ("", phone({"key", "down", "down", "down", "ok"}));
    EXPECT_TRUE(waitFor([&] { return treeValue(readFile(tree), "config.System.Access.Menu", "Password") == "false"; },
                        30000, 50))
        << quillonLog();
    ASSERT_EQ("", phone({"key", "ok"}));
    EXPECT_TRUE(waitFor([&] { return treeValue(readFile(tree), "config.System.Access.Menu", "Password") == "true"; },
                        30000, 50))
        << quillonLog();

    // Back in Settings, the check asks again, and a wrong entry does not open them.
    ASSERT_EQ("", phone({"key", "back", "ok"}));
    ASSERT_TRUE(quillonLogs("Enter to screen: Settings.CheckAccess\n", 2)) << quillonLog();
    typed[4] = typed[4] == "1" ? "2" : "1";
    ASSERT_EQ("", phone(typed));
    ASSERT_TRUE(quillonLogs("Incorrect password was entered")) << quillonLog();
    EXPECT_EQ(1u, countOf(quillonLog(), "Enter to screen: Settings.System\n"));

    // Stopped as Ctrl-C stops it; the clear text stood in no output, log or command line.
    for (pid_t pid : processesOfRoot(m_root.path())) {
        const std::string cmdline = readFile("/proc/" + std::to_string(pid) + "/cmdline");
        const std::string environ = readFile("/proc/" + std::to_string(pid) + "/environ");
        EXPECT_EQ(std::string::npos, (cmdline + environ).find(password)) << pid;
    }
    m_run.signal(SIGTERM);
    EXPECT_EQ(0, m_run.exitCode(120000)) << m_run.output();
    std::vector<std::string> files{m_root.path("/run.out")};
    filesUnder(m_root.path("/var/log"), &files);
    filesUnder(m_root.path("/tmp"), &files);
    for (const std::string &f : files)
        EXPECT_EQ(std::string::npos, readFile(f).find(password)) << f;
}

// The file names the password in use: the run writes what it holds into the tree at every
// start, a changed one included, and makes a new one only when it is missing or empty.
TEST_F(NewRunRoot, ThePasswordFileIsTheOneInUse)
{
    const std::string file = m_root.path("/etc/admin-password"), out = m_root.path("/parts.out");
    const std::string apply = "admin_password_apply \"$2\"";
    auto stored = [&] {
        return decrypted(m_root.path(), treeValue(readFile(m_root.path("/etc/config/phone.conf")),
                                                  "config.System.Passwords", "AdminPassword"));
    };
    ASSERT_EQ(0, runParts(apply, out)) << readFile(out);
    const std::string first = readFile(file);
    ASSERT_EQ(13u, first.size());
    EXPECT_EQ(first.substr(0, 12), stored());
    ASSERT_EQ(0, runParts(apply, out)) << readFile(out);
    EXPECT_EQ(first, readFile(file)) << "a second start keeps the password";
    EXPECT_EQ(first.substr(0, 12), stored());

    // Changed by hand (and left readable by others): taken, and owner-only again.
    writeFile(file, "4711 four\n");
    chmod(file.c_str(), 0644);
    ASSERT_EQ(0, runParts(apply, out)) << readFile(out);
    EXPECT_EQ("4711 four", stored());
    struct stat st;
    ASSERT_EQ(0, stat(file.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);

    // Emptied: a new random one.
    writeFile(file, "");
    ASSERT_EQ(0, runParts(apply, out)) << readFile(out);
    const std::string renewed = readFile(file);
    ASSERT_EQ(13u, renewed.size());
    EXPECT_NE(first, renewed);
    EXPECT_EQ(renewed.substr(0, 12), stored());
    EXPECT_EQ("", readFile(out)) << "nothing printed";
}

// PHONE_ACCOUNTS outside what the local registrar has users for stops the run before it starts
// anything.
TEST_F(NewRunRoot, AccountsTheRegistrarCannotGiveAreRefused)
{
    const struct {
        const char *accounts;
        const char *registrar;
    } cases[] = {{"4", "local"}, {"0", "local"}, {"two", "local"}, {"2", ""}, {"2", "127.0.0.1:5070"}};
    for (const auto &c : cases) {
        ChildProcess run;
        const std::string out = m_root.path("/refused.out");
        unlink(out.c_str());
        ASSERT_TRUE(run.start({"bash", phone_test::sourcePath("scripts/run-phone.sh")}, out,
                              {"PHONE_ROOT=" + m_root.path(), "PHONE_BUILD=" + phone_test::buildDir(),
                               std::string("PHONE_ACCOUNTS=") + c.accounts, std::string("PHONE_REGISTRAR=") + c.registrar,
                               "PHONE_SIP_USER=1001", "PHONE_SIP_PASSWORD=x", "PHONE_ONLY=registrar", "PHONE_SKIP"}));
        EXPECT_EQ(1, run.exitCode(60000)) << c.accounts << " " << c.registrar << ": " << readFile(out);
        EXPECT_NE(std::string::npos, readFile(out).find("PHONE_ACCOUNTS must be 1, 2 or 3")) << readFile(out);
        EXPECT_EQ(std::string::npos, readFile(out).find("started")) << readFile(out);
    }
}

}  // namespace
