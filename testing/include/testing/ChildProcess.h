// A program the test starts: its own environment, output to files, bounded waits for its end.
#ifndef TESTING_CHILD_PROCESS_H
#define TESTING_CHILD_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace phone_test {

class ChildProcess {
public:
    ChildProcess() = default;
    // Kills (SIGKILL) and reaps a child that still runs.
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Starts argv (argv[0] without a slash is looked up in PATH). env entries "NAME=value"
    // are set and bare "NAME" entries removed, on top of this process's environment.
    // Standard output and error are appended to outFile (/dev/null when empty); standard
    // error goes to errFile instead when one is given. False when no process could be made;
    // a program that cannot be run exits with 127.
    bool start(const std::vector<std::string> &argv, const std::string &outFile,
               const std::vector<std::string> &env = {}, const std::string &errFile = "");

    pid_t pid() const { return m_pid; }
    // What the program wrote to outFile so far.
    std::string output() const;
    // Waits until outFile holds needle count times.
    bool waitOutput(const std::string &needle, int timeoutMs, size_t count = 1) const;

    void signal(int sig);
    // Waits for the end: the raw wait status, or -1 when it did not end in time (it keeps running).
    int wait(int timeoutMs);
    // Waits for the end: the exit code, or -1 when it died by a signal or did not end in time
    // (then it is killed).
    int exitCode(int timeoutMs);
    bool running();
    // Sends sig and reaps the child, waiting as long as it takes.
    void kill(int sig);
    // SIGTERM, then SIGKILL when it has not ended after timeoutMs.
    void stop(int timeoutMs = 3000);

private:
    bool reaped(int options);

    pid_t m_pid = -1;
    int m_status = -1;
    std::string m_out;
};

}  // namespace phone_test

#endif
