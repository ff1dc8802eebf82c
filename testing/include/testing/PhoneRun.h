// The phone as the README's "Try it" runs it: scripts/run-phone.sh in a run root of the
// test's, with the local registrar and the peer phone on free loopback ports, driven by the
// sim/bin/phone tool, and stopped as Ctrl-C stops it.
#ifndef TESTING_PHONE_RUN_H
#define TESTING_PHONE_RUN_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "testing/ChildProcess.h"
#include "testing/RunRoot.h"

namespace phone_test {

class PhoneRun {
public:
    explicit PhoneRun(const std::string &rootPrefix);
    // A run still up is stopped with SIGTERM; whatever of it is left then gets SIGKILL.
    ~PhoneRun();
    PhoneRun(const PhoneRun &) = delete;
    PhoneRun &operator=(const PhoneRun &) = delete;

    // Starts run-phone.sh with PHONE_REGISTRAR=local and PHONE_PEER=1; env entries ("NAME=value",
    // or a bare NAME to remove one) go on top (PHONE_UI, PHONE_SKIP ...).
    bool start(const std::vector<std::string> &env = {});
    // Waits until the run is up, both phones are registered at the registrar and the UI
    // program takes keys.
    bool waitReady(int timeoutMs);

    struct Result {
        int code;
        std::string out;
    };
    // sim/bin/phone with args, for this run (or the run root given).
    Result tool(const std::vector<std::string> &args, const std::string &root = "") const;
    // True when the tool's status shows phoneLine in the phone's part and peerLine in the peer's.
    bool statusShows(const std::string &phoneLine, const std::string &peerLine) const;
    // The run's output and both SIP programs' logs, for a failure's message.
    std::string logs() const;

    const RunRoot &root() const { return m_root; }
    ChildProcess &process() { return m_run; }
    // Processes whose environment names this run root or the peer's inside it.
    std::vector<pid_t> processes() const;

private:
    bool registered(const std::string &user) const;

    RunRoot m_root;
    ChildProcess m_run;
};

// " pid: command line" of each, for a failure's message.
std::string commandLines(const std::vector<pid_t> &pids);

}  // namespace phone_test

#endif
