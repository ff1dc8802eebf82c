// A run of scripts/run-phone.sh as ./run.sh starts it: the phone with the local registrar and
// the peer phone on free loopback ports, the phone command of the README, the registrar's
// contacts, and the processes the run left.
#ifndef TESTING_PHONE_RUN_H
#define TESTING_PHONE_RUN_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "testing/ChildProcess.h"
#include "testing/RunRoot.h"

namespace phone_test {

// Processes whose environment names this run root (or the peer's inside it): whatever the run
// started, however it was started.
std::vector<pid_t> processesOfRoot(const std::string &root);
// True once the kamailio of the run root (its control socket under var/run/kamailio) holds a
// contact of user in its location table.
bool registeredAtKamailio(const std::string &root, const std::string &user);
// " pid: command line" of each, one a line, for a failure's message.
std::string commandLines(const std::vector<pid_t> &pids);

class PhoneRun {
public:
    struct ToolResult {
        int code;
        std::string out;
    };

    // The run's sound beside the peer: each microphone plays its tone at 6000 (16 kHz), each
    // speaker is recorded. What the far end hears is less where an echo canceller works
    // against a tone that plays on both ends at once; silence stays below 1.
    static constexpr int kRate = 16000;
    static constexpr double kPhoneTone = 440;
    static constexpr double kPeerTone = 880;
    static constexpr double kHeard = 300;

    explicit PhoneRun(const std::string &prefix) : m_root(prefix) {}
    // A run still up is stopped as Ctrl-C would stop it; then whatever is left is killed.
    ~PhoneRun();
    PhoneRun(const PhoneRun &) = delete;
    PhoneRun &operator=(const PhoneRun &) = delete;

    // Starts run-phone.sh in a session of its own (its pid is its process group) with
    // PHONE_REGISTRAR=local, PHONE_PEER=1, PHONE_UI=xvfb on lo and free ports; env entries
    // ("NAME=value" sets, "NAME" removes) come on top. Its output goes to run.out in the root
    // (or the root's file named by output, for a later run on the same root).
    bool start(const std::vector<std::string> &env = {}, const std::string &output = "/run.out");
    // start(), then waits until the run's parts are up, both phones are registered and the UI
    // program (unless skipped) has started: an empty text, or what went wrong with the logs.
    std::string startAndRegister(const std::vector<std::string> &env = {});

    RunRoot &root() { return m_root; }
    // The local registrar's port (127.0.0.1), once started.
    int registrarPort() const { return m_registrarPort; }
    ChildProcess &run() { return m_run; }
    // sim/bin/phone as the README runs it (on another root when one is given).
    ToolResult phone(const std::vector<std::string> &args, const std::string &root = "");
    // True once kamailio's location table holds a contact of user.
    bool registeredAtKamailio(const std::string &user);
    // True when the phone command's status shows phoneLine in the phone's part and peerLine in
    // the peer's.
    bool statusShows(const std::string &phoneLine, const std::string &peerLine);
    // How many incoming calls the UI program has shown (its log's entries to the incoming call
    // screen). The call's row says "ringing" before the UI hears of the call: a key pressed in
    // between meets the idle screen, so a test waits for this count to grow first.
    size_t incomingCallsShown() const;
    // The pid of the program's latest start, as the run's output tells it; -1 before its start.
    pid_t programPid(const std::string &name) const;
    // The amplitude of the peer's tone at the phone's speaker, and of the phone's at the
    // peer's, through the last half second of their recordings.
    double phoneHearsPeer();
    double peerHearsPhone();
    // The run's output and the logs of the named programs (the peer's as "peer/NAME").
    std::string logs(const std::vector<std::string> &programs = {"voip", "peer/voip"}) const;

private:
    RunRoot m_root;
    ChildProcess m_run;
    int m_registrarPort = 0;
};

}  // namespace phone_test

#endif
