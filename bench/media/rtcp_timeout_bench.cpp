// When the media engine gives up a stream whose peer went silent: two engines stream to each
// other with RTCP on, one stops, and the other's drop request to the SIP program is timed
// from that stop, beside a plain sleep of the configured receive time-out in the same run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "MirthPhone.h"
#include "testing/ChildProcess.h"
#include "testing/Deadline.h"
#include "testing/Ports.h"
#include "testing/ProcessStats.h"

using phone_test::median;

namespace {

const int kRxTimeoutS = 4;
const uint32_t kCallA = 7, kCallB = 17;

std::string configTree()
{
    std::string tree = "config.Trace.Common Enable true\n"
                       "config.Trace.Common Mode Console\n"
                       "config.Trace.Mirth Info true\n"
                       "config.Trace.Mirth PJLevel 0\n";
    const std::string node = "config.VoIP.Accounts.Account1.RTP.RTCP ";
    return tree + node + "Enable true\n" + node + "TxInterval 1\n" + node + "EnableDropCall true\n" + node +
           "RxTimeout " + std::to_string(kRxTimeoutS) + "\n" + node + "XR false\n";
}

}  // namespace

int main()
{
    const std::vector<uint8_t> mic(2 * 16000 * 60, 0);  // a minute of silence: RTP flows all the same
    calls_test::MirthPhone a, b;
    std::string why = a.start(configTree(), mic);
    if (why.empty())
        why = b.start(configTree(), mic);
    if (!why.empty()) {
        fprintf(stderr, "engines: %s\n", why.c_str());
        return 2;
    }
    const int portA = phone_test::freeUdpPortPair(), portB = phone_test::freeUdpPortPair();
    calls_test::CallRows rowA;
    rowA.id = static_cast<int>(kCallA);
    rowA.localPort = portA;
    rowA.remotePort = portB;
    calls_test::CallRows rowB = rowA;
    rowB.id = static_cast<int>(kCallB);
    rowB.localPort = portB;
    rowB.remotePort = portA;
    if (!a.addCall(rowA).empty() || !b.addCall(rowB).empty()) {
        fprintf(stderr, "call rows not written\n");
        return 2;
    }

    const int rounds = 3;
    std::vector<double> drop, sleep;
    for (int i = 0; i < rounds; ++i) {
        const size_t n = static_cast<size_t>(i) + 1;
        if (!a.startRtp(kCallA) || !b.startRtp(kCallB) || !a.waitRtpStatus(kCallA, 1, 8000, n) ||
            !b.waitRtpStatus(kCallB, 1, 8000, n)) {
            fprintf(stderr, "streams did not start\n%s", a.log().c_str());
            return 2;
        }
        // A few reports each way first, so that A has heard B's RTCP.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        phone_test::ChildProcess listener;
        if (!a.startVoipListener(listener, "134", (kRxTimeoutS + 20) * 1000)) {
            fprintf(stderr, "listener: %s\n", listener.output().c_str());
            return 2;
        }
        const long long from = phone_test::nowMs();
        if (!b.stopRtp(kCallB) || listener.exitCode((kRxTimeoutS + 25) * 1000) != 0) {
            fprintf(stderr, "no drop request\n%s", a.log().c_str());
            return 2;
        }
        drop.push_back(static_cast<double>(phone_test::nowMs() - from));
        const long long slept = phone_test::nowMs();
        std::this_thread::sleep_for(std::chrono::seconds(kRxTimeoutS));
        sleep.push_back(static_cast<double>(phone_test::nowMs() - slept));
        a.stopRtp(kCallA);
        a.waitRtpStatus(kCallA, 0, 8000, n);
        b.waitRtpStatus(kCallB, 0, 8000, n);
    }
    const double d = median(drop), s = median(sleep);
    printf("%-34s %10s %10s %8s\n", "case", "drop_ms", "sleep_ms", "ratio");
    // On time: not before a second short of the time-out, nor long after it.
    printf("%-34s %10.1f %10.1f %8.3f (target %d..%d ms)\n", "RTCP receive time-out 4 s", d, s, d / s,
           (kRxTimeoutS - 1) * 1000, (kRxTimeoutS + 2) * 1000);
    return d >= (kRxTimeoutS - 1) * 1000 && d <= (kRxTimeoutS + 2) * 1000 ? 0 : 2;
}
