// Incoming call set-up of the SIP program against SIPp's built-in answering side. A phone
// without media engine (broker, configuration and network daemons, SIP program) in its own
// run root; this program is its UI program and answers every offered call at once with the
// answer key. SIPp calls with call_timing.xml, which times INVITE to 180 and INVITE to 200,
// then ACKs and hangs up: single calls one after the other, then a burst of 50 calls with at
// most 5 at a time. The same runs against `sipp -sn uas` give the baseline.
//
//   sip_call_bench [--single N]     N single calls per side (default 20)
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/BusClient.h"
#include "testing/ChildProcess.h"
#include "testing/Files.h"
#include "testing/Ports.h"
#include "testing/SoundPhone.h"

namespace {

using phone_test::ChildProcess;

const int kBurstCalls = 50;
const int kBurstLimit = 5; // the phone refuses an eleventh simultaneous call
const uint8_t kCallInvite = 95;
const int kKeyAnswer = 6;

std::string setting(std::string tree, const std::string &nodeParam, const std::string &value)
{
    size_t at = tree.find("\n" + nodeParam + " ");
    if (at == std::string::npos)
        return tree + nodeParam + " " + value + "\n";
    size_t end = tree.find('\n', at + 1);
    return tree.replace(at + 1, end - at - 1, nodeParam + " " + value);
}

// Every account on the phone's SIP port, no registration.
std::string phoneTree(int port)
{
    std::string tree = phone_test::readFile(std::string(PHONE_SOURCE_DIR) + "/sim/config/default.conf");
    for (int a = 1; a <= 8; a++)
        tree = setting(tree, "config.VoIP.Accounts.Account" + std::to_string(a) + ".SIP.Common UserAgentPort",
                       std::to_string(port));
    return tree;
}

std::vector<uint8_t> le32(std::vector<uint8_t> bytes, int32_t v)
{
    for (int i = 0; i < 4; i++)
        bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return bytes;
}

// The UI program: answers every IPC 95 with the answer key for its call.
class Answerer {
public:
    bool start(const std::string &socketPath)
    {
        if (!m_client.connect(socketPath))
            return false;
        for (uint8_t g : {0x80, 0x8A, 0x89, 0x85, 0x8B, 0x81, 0x96, 0x97, 0xFE})
            if (!m_client.join(g))
                return false;
        m_thread = std::thread([this] { run(); });
        return true;
    }
    ~Answerer()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
    }
    int answered() const { return m_answered; }

private:
    void run()
    {
        while (m_running) {
            phone_test::BusFrame f;
            if (!phone_test::recvFrame(m_client.fd(), &f, 100) || f.payload.size() < 5 || f.payload[0] != kCallInvite)
                continue;
            int32_t callId;
            std::memcpy(&callId, f.payload.data() + 1, 4);
            std::vector<uint8_t> key = le32(le32(le32({80}, kKeyAnswer), callId), 0);
            key.resize(530, 0);
            if (m_client.send(MODULE_VOIP, key))
                m_answered++;
        }
    }
    phone_test::BusClient m_client{MODULE_PHONE};
    std::thread m_thread;
    std::atomic<bool> m_running{true};
    std::atomic<int> m_answered{0};
};

struct RunResult {
    std::vector<double> ringing, answered; // ms
    int failed = -1;
    double seconds = 0;
};

// The last value of column name in SIPp's statistics file.
std::string statColumn(const std::string &stats, const std::string &name)
{
    std::vector<std::string> lines;
    std::istringstream in(stats);
    for (std::string l; std::getline(in, l);)
        if (!l.empty())
            lines.push_back(l);
    if (lines.size() < 2)
        return "";
    auto fields = [](const std::string &l) {
        std::vector<std::string> f;
        std::istringstream s(l);
        for (std::string x; std::getline(s, x, ';');)
            f.push_back(x);
        return f;
    };
    std::vector<std::string> head = fields(lines.front()), last = fields(lines.back());
    for (size_t i = 0; i < head.size() && i < last.size(); i++)
        if (head[i] == name)
            return last[i];
    return "";
}

// One SIPp run of the timing scenario against target: calls in all, limit at a time.
RunResult runCaller(const std::string &dir, const std::string &target, int calls, int limit)
{
    RunResult r;
    const std::string stats = dir + "/stats-" + std::to_string(calls) + "-" + target + ".csv";
    ChildProcess sipp;
    auto begin = std::chrono::steady_clock::now();
    if (!sipp.start({"sipp", "-sf", dir + "/call_timing.xml", "-s", "1001", "-i", "127.0.0.1", "-p",
                     std::to_string(phone_test::freeUdpTcpPort()), "-m", std::to_string(calls), "-l",
                     std::to_string(limit), "-r", "1000", "-nostdin", "-timeout", "120s", "-trace_rtt", "-rtt_freq",
                     "1", "-trace_stat", "-stf", stats, target},
                    dir + "/sipp.out"))
        return r;
    const pid_t pid = sipp.pid(); // names SIPp's response-time file
    sipp.exitCode(130000);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const std::string rtt = phone_test::readFile(dir + "/call_timing_" + std::to_string(pid) + "_rtt.csv");
    std::istringstream in(rtt);
    for (std::string line; std::getline(in, line);) {
        double when, ms;
        int rtd;
        if (std::sscanf(line.c_str(), "%lf;%lf;%d", &when, &ms, &rtd) == 3)
            (rtd == 1 ? r.ringing : r.answered).push_back(ms);
    }
    std::string failed = statColumn(phone_test::readFile(stats), "FailedCall(C)");
    r.failed = failed.empty() ? -1 : std::atoi(failed.c_str());
    return r;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

// SIPp's timers count whole milliseconds: a baseline under 1 ms is taken as 1 ms.
void printDelays(const char *what, const RunResult &phone, const RunResult &base)
{
    for (const auto &row : {std::make_pair("INVITE to 180", &RunResult::ringing),
                            std::make_pair("INVITE to 200", &RunResult::answered)}) {
        const std::vector<double> &p = phone.*row.second, &b = base.*row.second;
        for (double q : {0.5, 0.95}) {
            double pv = percentile(p, q), bv = percentile(b, q);
            std::printf("%-8s %s %s: phone %6.1f ms (%zu calls), baseline %6.1f ms, ratio %.1f\n", what, row.first,
                        q == 0.5 ? "median" : "p95   ", pv, p.size(), bv, pv / std::max(bv, 1.0));
        }
    }
}

}  // namespace

int main(int argc, char **argv)
{
    int single = 20;
    for (int i = 1; i + 1 < argc; i++)
        if (std::strcmp(argv[i], "--single") == 0)
            single = std::max(1, std::atoi(argv[i + 1]));

    const int phonePort = phone_test::freeUdpTcpPort();
    phone_test::SoundPhone phone("sip-bench");
    std::string why = phone.startDevice(phoneTree(phonePort));
    if (why.empty())
        why = phone.startNetworkDaemon();
    Answerer ui;
    if (why.empty() && !ui.start(phone.brokerSocket(MODULE_PHONE)))
        why = "UI program";
    if (why.empty())
        why = phone.startProgram("voip", {"voip/voip"}, true);
    if (!why.empty()) {
        std::fprintf(stderr, "sip_call_bench: %s did not start\n%s", why.c_str(), phone.output("voip").c_str());
        return 1;
    }

    // SIPp writes its response-time file into its working folder.
    const std::string dir = phone.path("/var/log");
    phone_test::writeFile(dir + "/call_timing.xml",
                          phone_test::readFile(std::string(PHONE_SOURCE_DIR) + "/bench/sip/call_timing.xml"));
    if (chdir(dir.c_str()) != 0)
        return 1;
    const int uasPort = phone_test::freeUdpTcpPort();
    ChildProcess uas;
    if (!uas.start({"sipp", "-sn", "uas", "-i", "127.0.0.1", "-p", std::to_string(uasPort), "-nostdin"},
                   dir + "/uas.out")) {
        std::fprintf(stderr, "sip_call_bench: sipp -sn uas did not start\n");
        return 1;
    }
    usleep(300 * 1000);
    const std::string phoneTarget = "127.0.0.1:" + std::to_string(phonePort);
    const std::string uasTarget = "127.0.0.1:" + std::to_string(uasPort);

    RunResult phoneSingle = runCaller(dir, phoneTarget, single, 1);
    RunResult baseSingle = runCaller(dir, uasTarget, single, 1);
    RunResult phoneBurst = runCaller(dir, phoneTarget, kBurstCalls, kBurstLimit);
    RunResult baseBurst = runCaller(dir, uasTarget, kBurstCalls, kBurstLimit);
    uas.stop();

    std::printf("Incoming call set-up, SIPp caller on loopback; baseline: SIPp's built-in UAS\n");
    printDelays("single", phoneSingle, baseSingle);
    printDelays("burst", phoneBurst, baseBurst);
    std::printf("burst of %d calls, %d at a time: phone %.1f calls/s, %d failed; baseline %.1f calls/s, %d failed; "
                "ratio %.2f\n",
                kBurstCalls, kBurstLimit, kBurstCalls / phoneBurst.seconds, phoneBurst.failed,
                kBurstCalls / baseBurst.seconds, baseBurst.failed, baseBurst.seconds / phoneBurst.seconds);
    std::printf("calls answered by the UI stand-in: %d\n", ui.answered());
    return phoneBurst.failed == 0 && phoneSingle.failed == 0 ? 0 : 2;
}
