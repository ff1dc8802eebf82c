// A run of scripts/run-phone.sh with the local registrar and the peer phone.
#include "testing/PhoneRun.h"

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/Ports.h"
#include "testing/Tone.h"

namespace phone_test {

// Runs the phone script with a local registrar and a peer phone, and inspects the run from
// outside. startAndRegister calls start, which reserves ports and launches the script, and then
// waits for the run, both registrations and the UI program. The other methods read what the run
// leaves under its root: logs, speaker recordings and the registrar's control socket. The
// destructor ends the script and then kills the processes that processesOfRoot still finds by
// their environment.
std::vector<pid_t> processesOfRoot(const std::string &root)
{
    std::vector<pid_t> found;
    DIR *proc = opendir("/proc");
    if (!proc)
        return found;
    // Entries are NUL-terminated: bounded on both sides, a root never matches a longer one.
    const std::string mine = std::string(1, '\0') + "PHONE_ROOT=" + root;
    while (dirent *e = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(atoi(e->d_name));
        // atoi gives 0 for names such as "self" or "meminfo", which drops them. This process is
        // left out so that the destructor cannot kill the test.
        if (pid <= 0 || pid == getpid())
            continue;
        // The first variable has no NUL in front of it; adding one lets it match like the others.
        // An environ that cannot be read comes back empty and matches nothing.
        const std::string env = std::string(1, '\0') + readFile("/proc/" + std::string(e->d_name) + "/environ");
        // With root "/tmp/a", the values "/tmp/a" and "/tmp/a/peer" match, but "/tmp/ab" does not.
        // The second form belongs to the peer phone.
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
        // The kernel separates arguments in cmdline with NUL bytes, which would not print.
        std::replace(cmd.begin(), cmd.end(), '\0', ' ');
        out += "\n " + std::to_string(pid) + ": " + cmd;
    }
    return out;
}

PhoneRun::~PhoneRun()
{
    if (m_run.pid() > 0 && m_run.running()) {
        // SIGTERM comes first to give the script time to end its own children; SIGKILL below is
        // for whatever is left after the wait.
        m_run.signal(SIGTERM);
        m_run.wait(120000);
    }
    for (pid_t pid : processesOfRoot(m_root.path()))
        kill(pid, SIGKILL);
}

// 51 port pairs are 102 ports: from 20000 they reach 20101, which covers RTP up to 20100 and its
// RTCP neighbour. Returns false if a port is missing or the script cannot be started, and does not
// wait for the phones.
bool PhoneRun::start(const std::vector<std::string> &env, const std::string &output)
{
    const int registrar = freeUdpTcpPort(), phoneSip = freeUdpTcpPort(), peerSip = freeUdpTcpPort();
    // The run gives each phone the RTP range from its port to 100 above it (and RTCP's
    // neighbour): all of it is reserved, since a later call binds further up.
    const int phoneRtp = freeUdpPortPairs(51), peerRtp = freeUdpPortPairs(51);
    if (registrar <= 0 || phoneSip <= 0 || peerSip <= 0 || phoneRtp <= 0 || peerRtp <= 0)
        return false;
    m_registrarPort = registrar;
    std::vector<std::string> all{"PHONE_ROOT=" + m_root.path(),
                                 "PHONE_BUILD=" + buildDir(),
                                 "PHONE_REGISTRAR=local",
                                 "PHONE_PEER=1",
                                 "PHONE_UI=xvfb",
                                 "PHONE_SOUND",
                                 "PHONE_NETD_IFACE=lo",
                                 "PHONE_SKIP=ferrow pellam tessaly verano",
                                 "PHONE_REGISTRAR_PORT=" + std::to_string(registrar),
                                 "PHONE_SIP_PORT=" + std::to_string(phoneSip),
                                 "PHONE_RTP_PORT=" + std::to_string(phoneRtp),
                                 "PHONE_PEER_SIP_PORT=" + std::to_string(peerSip),
                                 "PHONE_PEER_RTP_PORT=" + std::to_string(peerRtp),
                                 "PHONE_ONLY",
                                 "PHONE_MIC_TONE",
                                 "PHONE_PEER_MIC_TONE",
                                 "PHONE_SIP_USER",
                                 "PHONE_SIP_PASSWORD",
                                 "PHONE_RUN_ID"};
    all.insert(all.end(), env.begin(), env.end());
    // A session of its own, as a terminal gives it: Ctrl-C there is SIGINT to its process group.
    return m_run.start({"setsid", "bash", sourcePath("scripts/run-phone.sh")}, m_root.path(output), all);
}

// Each stage has its own time limit and message, and the logs are added once the script has
// started. An empty string means that both phones are registered and, where its log file exists,
// the UI program has started.
std::string PhoneRun::startAndRegister(const std::vector<std::string> &env)
{
    if (!start(env))
        return "no free ports or no run";
    if (!m_run.waitOutput("phone running under", 180000))
        return "the run did not come up\n" + logs();
    // The two users are the phone and its peer, and both must be registered within the one limit.
    if (!waitFor([&] { return registeredAtKamailio("1001") && registeredAtKamailio("1002"); }, 90000, 250))
        return "the phones did not register\n" + logs();
    // Keys reach the UI program once it is on the bus.
    if (fileExists(m_root.path("/var/log/quillon.out")) &&
        !waitFor([&] { return readFile(m_root.path("/var/log/quillon.out")).find("Started") != std::string::npos; },
                 90000, 100))
        return "the UI program did not start\n" + logs({"quillon"});
    return "";
}

// Runs the phone command-line tool against this run, or against another root if one is given, and
// returns its exit code with its output. A tool that cannot be started gives code -1 and no text.
PhoneRun::ToolResult PhoneRun::phone(const std::vector<std::string> &args, const std::string &root)
{
    std::vector<std::string> argv{sourcePath("sim/bin/phone")};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string out = m_root.path("/phone-tool.out");
    // Removes the last call's output, so that it cannot be returned as this one's.
    unlink(out.c_str());
    ChildProcess tool;
    if (!tool.start(argv, out, {"PHONE_ROOT=" + (root.empty() ? m_root.path() : root), "PHONE_BUILD=" + buildDir()}))
        return {-1, ""};
    const int code = tool.exitCode(60000);
    return {code, readFile(out)};
}

bool registeredAtKamailio(const std::string &root, const std::string &user)
{
    // "s:": kamcmd would send digits as a number.
    const std::string out = root + "/kamcmd.out";
    // A leftover file from an earlier lookup could still contain "Contact".
    unlink(out.c_str());
    ChildProcess kamcmd;
    // Registered means that the lookup succeeded and printed a contact; a registrar that is not up
    // yet simply gives false, so callers can poll.
    return kamcmd.start({"kamcmd", "-s", "unix:" + root + "/var/run/kamailio/ctl.sock", "ul.lookup", "location",
                         "s:" + user},
                        out) &&
           kamcmd.exitCode(30000) == 0 && readFile(out).find("Contact") != std::string::npos;
}

bool PhoneRun::registeredAtKamailio(const std::string &user)
{
    return phone_test::registeredAtKamailio(m_root.path(), user);
}

bool PhoneRun::statusShows(const std::string &phoneLine, const std::string &peerLine)
{
    const ToolResult r = phone({"status"});
    // The line that begins with "peer " splits the status text: phoneLine must appear before it
    // and peerLine from there on. Output without such a line is false, whatever else it shows.
    const size_t peer = r.out.find("\npeer ");
    return r.code == 0 && peer != std::string::npos && r.out.substr(0, peer).find(phoneLine) != std::string::npos &&
           r.out.substr(peer).find(peerLine) != std::string::npos;
}

size_t PhoneRun::incomingCallsShown() const
{
    // Counts from the start of the log, so a test for a new call has to compare with the count
    // from before it.
    return countOf(readFile(m_root.path("/var/log/quillon.out")), "Enter to screen: IncomingCall");
}

pid_t PhoneRun::programPid(const std::string &name) const
{
    const std::string out = m_run.output(), line = "started " + name + " (pid ";
    // The last match wins, so a program that was started again gives its newest pid. From "started
    // quillon (pid 412)" atoi reads 412 and stops at the bracket; -1 means no start was logged.
    const size_t at = out.rfind(line);
    return at == std::string::npos ? -1 : static_cast<pid_t>(atoi(out.c_str() + at + line.size()));
}

double PhoneRun::phoneHearsPeer()
{
    // The phone's speaker is searched for the peer's tone and, in peerHearsPhone, the peer's
    // speaker for the phone's, so each method checks one direction of the audio.
    return recentToneAmplitude(m_root.path("/alsa/speaker.raw"), kPeerTone, kRate, 0.5);
}

double PhoneRun::peerHearsPhone()
{
    return recentToneAmplitude(m_root.path("/peer/alsa/speaker.raw"), kPhoneTone, kRate, 0.5);
}

std::string PhoneRun::logs(const std::vector<std::string> &programs) const
{
    std::string out = m_run.output();
    for (const std::string &name : programs) {
        // A name with a slash selects another root below this one: "peer/quillon" reads
        // /peer/var/log/quillon.out, plain "quillon" reads /var/log/quillon.out. A missing log
        // leaves only its heading.
        const size_t slash = name.find('/');
        const std::string file = slash == std::string::npos ? "/var/log/" + name + ".out"
                                                            : "/" + name.substr(0, slash) + "/var/log/" +
                                                                  name.substr(slash + 1) + ".out";
        out += "\n--- " + name + "\n" + readFile(m_root.path(file));
    }
    return out;
}

}  // namespace phone_test
