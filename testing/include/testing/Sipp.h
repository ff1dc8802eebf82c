// SIPp as the test's SIP peer: one scenario run with a bounded wait for its exit status. Its
// error and message logs stay in the artefact folder for a failing test to show.
#ifndef TESTING_SIPP_H
#define TESTING_SIPP_H

#include <string>
#include <vector>

namespace phone_test {

struct SippRun {
    std::string scenario;           // scenario file
    std::string target;             // "127.0.0.1:5060"
    std::string transport = "u1";   // -t: u1 UDP, t1 TCP
    int localPort = 0;              // -p; 0: a free port
    std::string localAddress = "127.0.0.1"; // -i: any address of 127.0.0.0/8
    std::vector<std::string> extra; // further arguments
    std::string artefacts;          // folder for the logs (must exist)
    std::string name = "sipp";      // prefix of the log files
};

// Runs the scenario once (-m 1). The exit code (0: the call passed), or -1 when SIPp did not
// end within timeoutMs (it is killed) or could not be started.
int runSipp(const SippRun &run, int timeoutMs);

// The logs of a run: SIPp's output, error log and message trace.
std::string sippLogs(const SippRun &run);

}  // namespace phone_test

#endif
