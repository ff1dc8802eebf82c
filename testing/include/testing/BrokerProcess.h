// The real broker, started in a run root and ready once it has said READY=1.
#ifndef TESTING_BROKER_PROCESS_H
#define TESTING_BROKER_PROCESS_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/ChildProcess.h"
#include "testing/NotifySocket.h"
#include "testing/RunRoot.h"

namespace phone_test {

class BrokerProcess {
public:
    enum RootChoice { SharedRoot, OwnRoot };

    // SharedRoot: the test process's run root. OwnRoot: a fresh run root with /var/run only,
    // removed with this object, where stale files may be put before start().
    explicit BrokerProcess(RootChoice root = SharedRoot);
    // A run root the caller made and removes, for a test that runs several devices at once.
    explicit BrokerProcess(const std::string &root);
    // Kills the broker and closes the connections made through it.
    ~BrokerProcess();
    BrokerProcess(const BrokerProcess &) = delete;
    BrokerProcess &operator=(const BrokerProcess &) = delete;

    static std::string binary();

    // Starts the broker with args and env entries (NAME=value) and waits for its READY=1,
    // which it sends once every module socket listens.
    bool start(const std::vector<std::string> &args = {"tracelevel=0", "traceoutput=0"},
               const std::vector<std::string> &env = {});
    // Runs the broker to its end (bounded); the exit code, -1 on a signal or time-out.
    int runToExit(const std::vector<std::string> &args, int timeoutMs = 5000);
    // Kills the broker (SIGKILL).
    void stop();

    const std::string &root() const { return m_root; }
    pid_t pid() const { return m_process.pid(); }
    std::string socketPath(uint8_t module) const;
    // Standard output and standard error so far.
    std::string out() const;
    std::string err() const;
    // Waits until standard output holds text.
    bool waitOut(const std::string &text, int timeoutMs = 3000) const;

    // Connects as module and makes sure the broker serves the connection. The descriptor is
    // closed with this object; -1 on failure.
    int connectModule(uint8_t module);
    // Connects without waiting to be served.
    int connectRaw(uint8_t module);

private:
    std::unique_ptr<RunRoot> m_ownRoot;
    std::string m_root;
    ChildProcess m_process;
    std::vector<int> m_fds;
};

}  // namespace phone_test

#endif
