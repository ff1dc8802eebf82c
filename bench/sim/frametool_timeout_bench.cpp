// How long the frame tool takes to give up a wait: its run with --timeout T against its run
// that sends one frame and ends, plus a plain sleep of T, all in the same run.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "testing/BrokerProcess.h"
#include "testing/ChildProcess.h"
#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/ProcessStats.h"
#include "testing/RunRoot.h"

using namespace phone_test;

namespace {

const std::string kTool = buildPath("sim/frametool/frametool");

// Milliseconds from start to exit of the tool with args; -1 when it did not end with status.
double runMs(const std::vector<std::string> &args, int status)
{
    std::vector<std::string> argv = args;
    argv.insert(argv.begin(), kTool);
    ChildProcess tool;
    const long long from = nowMs();
    if (!tool.start(argv, rootPath("/tmp/frametool_bench.out")) || tool.exitCode(30000) != status)
        return -1;
    return static_cast<double>(nowMs() - from);
}

double sleepMs(int ms)
{
    const long long from = nowMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return static_cast<double>(nowMs() - from);
}

}  // namespace

int main()
{
    RunRoot::shared();
    BrokerProcess broker;
    if (!broker.start()) {
        fprintf(stderr, "the broker did not start\n");
        return 2;
    }
    const int rounds = 7;
    int status = 0;
    printf("%-14s %12s %12s %10s %10s %8s\n", "timeout", "timed_out_ms", "send_ms", "sleep_ms", "baseline", "ratio");
    for (int timeout : {200, 1000}) {
        std::vector<double> waited, sent, slept;
        for (int i = 0; i < rounds; ++i) {
            waited.push_back(runMs({"--as", "media", "--wait", "1", "--timeout", std::to_string(timeout)}, 1));
            // The same tool that only connects, sends one frame to itself and ends.
            sent.push_back(runMs({"--as", "media", "--to", "media", "--cmd", "1"}, 0));
            slept.push_back(sleepMs(timeout));
        }
        if (*std::min_element(waited.begin(), waited.end()) < 0 || *std::min_element(sent.begin(), sent.end()) < 0) {
            fprintf(stderr, "a run of the tool failed\n");
            return 2;
        }
        // What a time-out should cost: starting the tool and a plain sleep of its length.
        const double w = median(waited), s = median(sent), z = median(slept), base = s + z;
        printf("%-14d %12.1f %12.1f %10.1f %10.1f %8.3f\n", timeout, w, s, z, base, w / base);
        if (w < timeout || w > 3 * base)
            status = 2;
    }
    return status;
}
