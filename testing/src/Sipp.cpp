// SIPp runs with bounded waits and kept logs.
#include "testing/Sipp.h"

#include "testing/ChildProcess.h"
#include "testing/Files.h"
#include "testing/Ports.h"

namespace phone_test {

namespace {

// sippLogs() finds the files of runSipp() by these names, so both need the same artefacts and
// name.
std::string logPath(const SippRun &run, const char *kind)
{
    return run.artefacts + "/" + run.name + "." + kind;
}

}  // namespace

// SIPp's own timeout is rounded up past timeoutMs (2500 gives 3s, 10000 gives 11s), so the wait in
// exitCode() runs out first. Returns -1 when sipp cannot be started.
int runSipp(const SippRun &run, int timeoutMs)
{
    // A port free for both UDP and TCP suits either transport.
    int port = run.localPort > 0 ? run.localPort : freeUdpTcpPort();
    // A later -m in extra overrides this one.
    std::vector<std::string> argv = {"sipp", "-sf", run.scenario, "-m", "1", "-t", run.transport,
                                     "-i", run.localAddress, "-p", std::to_string(port),
                                     "-nostdin", "-timeout", std::to_string(timeoutMs / 1000 + 1) + "s",
                                     "-trace_err", "-error_file", logPath(run, "errors"),
                                     "-trace_msg", "-message_file", logPath(run, "messages")};
    argv.insert(argv.end(), run.extra.begin(), run.extra.end());
    // The target goes last, after the options from extra.
    argv.push_back(run.target);
    ChildProcess sipp;
    if (!sipp.start(argv, logPath(run, "out")))
        return -1;
    return sipp.exitCode(timeoutMs);
}

std::string sippLogs(const SippRun &run)
{
    return "--- output\n" + readFile(logPath(run, "out")) + "--- errors\n" + readFile(logPath(run, "errors")) +
           "--- messages\n" + readFile(logPath(run, "messages"));
}

}  // namespace phone_test
