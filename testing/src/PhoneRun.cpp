// The phone of ./run.sh with its peer, for tests that use it as a user would.
#include "testing/PhoneRun.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/Ports.h"

namespace phone_test {

PhoneRun::PhoneRun(const std::string &rootPrefix) : m_root(rootPrefix) {}

PhoneRun::~PhoneRun()
{
    if (m_run.pid() > 0 && m_run.running()) {
        m_run.signal(SIGTERM);
        m_run.wait(120000);
    }
    for (pid_t pid : processes())
        kill(pid, SIGKILL);
}

bool PhoneRun::start(const std::vector<std::string> &extra)
{
    const int registrar = freeUdpTcpPort(), phoneSip = freeUdpTcpPort(), peerSip = freeUdpTcpPort();
    // The run gives each phone the RTP range from its port to 100 above it (and RTCP's
    // neighbour): all of it is reserved, since a later call binds further up.
    const int phoneRtp = freeUdpPortPairs(51), peerRtp = freeUdpPortPairs(51);
    if (registrar <= 0 || phoneSip <= 0 || peerSip <= 0 || phoneRtp <= 0 || peerRtp <= 0)
        return false;
    std::vector<std::string> env{"PHONE_ROOT=" + m_root.path(), "PHONE_BUILD=" + buildDir(), "PHONE_REGISTRAR=local",
                                 "PHONE_PEER=1", "PHONE_UI", "PHONE_SOUND", "PHONE_NETD_IFACE=lo",
                                 "PHONE_SKIP=ferrow pellam tessaly verano",
                                 "PHONE_REGISTRAR_PORT=" + std::to_string(registrar),
                                 "PHONE_SIP_PORT=" + std::to_string(phoneSip), "PHONE_RTP_PORT=" + std::to_string(phoneRtp),
                                 "PHONE_PEER_SIP_PORT=" + std::to_string(peerSip),
                                 "PHONE_PEER_RTP_PORT=" + std::to_string(peerRtp), "PHONE_ONLY", "PHONE_MIC_TONE",
                                 "PHONE_PEER_MIC_TONE", "PHONE_SIP_USER", "PHONE_SIP_PASSWORD"};
    env.insert(env.end(), extra.begin(), extra.end());
    return m_run.start({"bash", sourcePath("scripts/run-phone.sh")}, m_root.path("/run.out"), env);
}

bool PhoneRun::waitReady(int timeoutMs)
{
    const Deadline deadline(timeoutMs);
    return m_run.waitOutput("phone running under", deadline.leftMs()) &&
           waitFor([&] { return registered("1001") && registered("1002"); }, deadline.leftMs(), 250) &&
           // Keys reach the UI program once it is on the bus.
           waitFor([&] { return readFile(m_root.path("/var/log/quillon.out")).find("Started") != std::string::npos; },
                   deadline.leftMs(), 100);
}

// True once kamailio's location table holds a contact of user ("s:": kamcmd would send digits
// as a number).
bool PhoneRun::registered(const std::string &user) const
{
    const std::string out = m_root.path("/kamcmd.out");
    unlink(out.c_str());
    ChildProcess kamcmd;
    return kamcmd.start({"kamcmd", "-s", "unix:" + m_root.path("/var/run/kamailio/ctl.sock"), "ul.lookup", "location",
                         "s:" + user},
                        out) &&
           kamcmd.exitCode(30000) == 0 && readFile(out).find("Contact") != std::string::npos;
}

PhoneRun::Result PhoneRun::tool(const std::vector<std::string> &args, const std::string &root) const
{
    std::vector<std::string> argv{sourcePath("sim/bin/phone")};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string out = m_root.path("/phone-tool.out");
    unlink(out.c_str());
    ChildProcess tool;
    if (!tool.start(argv, out, {"PHONE_ROOT=" + (root.empty() ? m_root.path() : root), "PHONE_BUILD=" + buildDir()}))
        return {-1, ""};
    const int code = tool.exitCode(60000);
    return {code, readFile(out)};
}

bool PhoneRun::statusShows(const std::string &phoneLine, const std::string &peerLine) const
{
    const Result r = tool({"status"});
    const size_t peer = r.out.find("\npeer ");
    return r.code == 0 && peer != std::string::npos && r.out.substr(0, peer).find(phoneLine) != std::string::npos &&
           r.out.substr(peer).find(peerLine) != std::string::npos;
}

std::string PhoneRun::logs() const
{
    return m_run.output() + "\n--- voip\n" + readFile(m_root.path("/var/log/voip.out")) + "\n--- peer voip\n" +
           readFile(m_root.path("/peer/var/log/voip.out"));
}

std::vector<pid_t> PhoneRun::processes() const
{
    std::vector<pid_t> found;
    DIR *proc = opendir("/proc");
    if (!proc)
        return found;
    // Entries are NUL-terminated: bounded on both sides, a root never matches a longer one.
    const std::string mine = std::string(1, '\0') + "PHONE_ROOT=" + m_root.path();
    while (dirent *e = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(atoi(e->d_name));
        if (pid <= 0 || pid == getpid())
            continue;
        const std::string env = std::string(1, '\0') + readFile("/proc/" + std::string(e->d_name) + "/environ");
        if (env.find(mine + '\0') != std::string::npos || env.find(mine + "/peer" + '\0') != std::string::npos)
            found.push_back(pid);
    }
    closedir(proc);
    return found;
}

std::string commandLines(const std::vector<pid_t> &pids)
{
    std::string out;
    for (pid_t pid : pids) {
        std::string cmd = readFile("/proc/" + std::to_string(pid) + "/cmdline");
        std::replace(cmd.begin(), cmd.end(), '\0', ' ');
        out += "\n " + std::to_string(pid) + ": " + cmd;
    }
    return out;
}

}  // namespace phone_test
