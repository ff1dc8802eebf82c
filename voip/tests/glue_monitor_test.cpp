// The network monitor in network namespaces of the test's own: the address and route checks
// step by step against the kernel, and the running program restarting when its address
// changes under it.
#include "glue_fixture.h"

#include <sched.h>

#include "init_config/init_config.h"
#include "net/net.h"
#include "net/pbx_watch.h"
#include "testing/Emulator.h"
#include "testing/Files.h"
#include "testing/NetNamespace.h"

using namespace glue;

static const std::string &g_root = core_test::root();

namespace {

const char *const NETNS_SETUP =
    "ip link set lo up && ip link add vg0 type veth peer name vg0p && ip link set vg0p up && "
    "ip addr add 10.77.0.2/24 dev vg0 && ip link set vg0 up";

struct step_result {
    int result;
    int logged; // the expected line appeared during the step
};

struct step {
    const char *what;
    const char *cmd;            // run in the namespace before the check, or nullptr
    void (*before)();           // changes of the settings before the check, or nullptr
    int expected;
    const char *log;            // a line the check must write, or nullptr
};

void reset() { net_monitor_reset(); }

const step steps[] = {
    {"addresses as configured", nullptr, nullptr, 0, nullptr},
    {"address gone: first check waits", "ip addr del 10.77.0.2/24 dev vg0", nullptr, 0,
     "Media IP address has been changed from 0A4D0002 to 00000000"},
    {"not set 1", nullptr, nullptr, 0, "Media IP address is not set! 0"},
    {"not set 2", nullptr, nullptr, 0, "Media IP address is not set! 1"},
    {"not set 3", nullptr, nullptr, 0, "Media IP address is not set! 2"},
    {"not set 4", nullptr, nullptr, 0, "Media IP address is not set! 3"},
    {"not set 5", nullptr, nullptr, 0, "Media IP address is not set! 4"},
    {"sixth count restarts", nullptr, nullptr, 1, "Media IP address is not set! 5"},
    {"address back after a reset", "ip addr add 10.77.0.2/24 dev vg0", reset, 0, nullptr},
    {"gone again", "ip addr del 10.77.0.2/24 dev vg0", nullptr, 0, nullptr},
    {"still gone", nullptr, nullptr, 0, "Media IP address is not set!"},
    {"restored in time", "ip addr add 10.77.0.2/24 dev vg0", nullptr, 0,
     "Media IP address has been restored to previous value. VoIP restart is not required"},
    {"another address", "ip addr del 10.77.0.2/24 dev vg0 && ip addr add 10.77.0.9/24 dev vg0", nullptr, 1,
     "Media IP address has been changed from 0A4D0002 to 0A4D0009"},
    {"media moved, signalling not", nullptr,
     [] {
         reset();
         snprintf(voip_cfg.rtp_address, sizeof voip_cfg.rtp_address, "10.77.0.9");
     },
     1, "Signalling: IP address has been changed from 0A4D0002 to 0A4D0009"},
    {"servers first seen", "ip route add 10.50.0.0/16 via 10.77.0.1 && ip route add 10.60.0.0/16 via 10.77.0.3",
     [] {
         reset();
         snprintf(voip_cfg.signalling_address, sizeof voip_cfg.signalling_address, "10.77.0.9");
         snprintf(profiles[0].servers[0].RegistrationServer, 256, "sip:10.50.0.5:5070");
         snprintf(profiles[1].servers[0].RegistrationServer, 256, "10.60.0.5");
     },
     0, "Proxy or registrar address changed. Ignore route changes"},
    {"two profiles through different gateways", nullptr, nullptr, 0, nullptr},
    {"and again", nullptr, nullptr, 0, nullptr},
    {"registrar gateway changes", "ip route replace 10.50.0.0/16 via 10.77.0.254", nullptr, 1,
     "Route to SIP-proxy/registrar changed!"},
    {"reported once", nullptr, nullptr, 0, nullptr},
    {"new proxy: route change ignored once", "ip route replace 10.50.0.0/16 via 10.77.0.1",
     [] { snprintf(profiles[0].servers[0].ProxyServer, 256, "10.50.0.6"); }, 0,
     "Proxy or registrar address changed. Ignore route changes"},
    {"then quiet", nullptr, nullptr, 0, nullptr},
};

// Child: a namespace of its own; writes 1 (set up) or 0, then one result per step.
[[noreturn]] void checks_child(int fd)
{
    int ok = unshare(CLONE_NEWNET) == 0 && system(NETNS_SETUP) == 0;
    if (write(fd, &ok, sizeof ok) != sizeof ok || !ok)
        _exit(0);
    std::string log = core_test::capture_log("monitor_checks.log");
    load_default_config();
    snprintf(voip_cfg.conn.iface, sizeof voip_cfg.conn.iface, "vg0");
    snprintf(voip_cfg.rtp_address, sizeof voip_cfg.rtp_address, "10.77.0.2");
    snprintf(voip_cfg.signalling_address, sizeof voip_cfg.signalling_address, "10.77.0.2");
    net_monitor_reset();
    for (const step &s : steps) {
        if (s.cmd && system(s.cmd) != 0)
            _exit(1);
        if (s.before)
            s.before();
        size_t mark = phone_test::readFile(log).size();
        step_result r = {check_network_change(), 0};
        r.logged = s.log && phone_test::readFile(log).find(s.log, mark) != std::string::npos;
        if (write(fd, &r, sizeof r) != sizeof r)
            _exit(2);
    }
    _exit(0);
}

bool read_all(int fd, void *buf, size_t n)
{
    return read(fd, buf, n) == (ssize_t)n;
}

}  // namespace

TEST(GlueMonitor, AddressAndRouteChecksAgainstTheKernel)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "network namespaces need root here";
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        checks_child(fds[1]);
    }
    close(fds[1]);
    int ok = 0;
    ASSERT_TRUE(read_all(fds[0], &ok, sizeof ok));
    if (!ok) {
        close(fds[0]);
        waitpid(pid, nullptr, 0);
        GTEST_SKIP() << "cannot create a network namespace with a veth pair here";
    }
    for (const step &s : steps) {
        SCOPED_TRACE(s.what);
        step_result r;
        ASSERT_TRUE(read_all(fds[0], &r, sizeof r)) << "the check child ended early";
        EXPECT_EQ(s.expected, r.result);
        if (s.log) {
            EXPECT_TRUE(r.logged) << s.log;
        }
    }
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
}

// The running program in a namespace: its address changes, the monitor notices within a
// period, and the port task ends the program for the service manager to restart it.
TEST(GlueMonitor, ProgramRestartsWhenItsAddressChanges)
{
    if (geteuid() != 0 || access("/usr/bin/nsenter", X_OK) != 0)
        GTEST_SKIP() << "needs root and nsenter";
    // The network daemon follows its interface's link: it gets a vg0 of its own, up, in the
    // test's namespace; the program's vg0 is the one in its child's namespace.
    std::string why;
    if (!phone_test::enterOwnNetNamespace(&why))
        GTEST_SKIP() << why;
    ASSERT_TRUE(phone_test::addTestInterface("vg0", "10.78.0.2/24"));
    env e;
    e.start(tree_set(default_tree(), "config.Trace.VoIP Debug", "true"), true, "vg0");
    std::string out = g_root + "/var/log/voip.out";
    unlink(out.c_str());
    // In a cross build's emulated run the board's program starts through the emulator.
    const std::vector<std::string> command = phone_test::emulatedCommand({phone_test::buildPath("voip/voip")});
    std::vector<char *> argv;
    for (const std::string &a : command)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        if (unshare(CLONE_NEWNET) != 0 || system(NETNS_SETUP) != 0)
            _exit(77);
        execv(argv[0], argv.data());
        _exit(127);
    }
    struct reaper {
        pid_t &pid;
        ~reaper()
        {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } reap{pid};
    auto output = [&] { return phone_test::readFile(out); };
    bool inited = waitFor([&] { return output().find("Net inited") != std::string::npos; }, 15000);
    int st = 0;
    if (!inited && waitpid(pid, &st, WNOHANG) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 77) {
        pid = -1;
        GTEST_SKIP() << "cannot create a network namespace with a veth pair here";
    }
    ASSERT_TRUE(inited) << output();
    EXPECT_NE(std::string::npos, output().find("VoIP started at vg0 interface (IPv4 10.77.0.2)"));

    std::string ns = "--net=/proc/" + std::to_string(pid) + "/ns/net";
    // Another subnet: a second address of the same one would go with the first.
    ASSERT_EQ(0, run({"nsenter", ns, "ip", "addr", "add", "10.78.0.7/24", "dev", "vg0"}));
    ASSERT_EQ(0, run({"nsenter", ns, "ip", "addr", "del", "10.77.0.2/24", "dev", "vg0"}));
    EXPECT_TRUE(waitFor([&] { return output().find("Media IP address has been changed from 0A4D0002 to 0A4E0007") !=
                                      std::string::npos; }, 8000))
        << output();
    st = wait_exit(pid, 15000);
    ASSERT_NE(-1, st) << output();
    pid = -1;
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    EXPECT_NE(std::string::npos, output().find("Need reboot application by network changed!"));
}
