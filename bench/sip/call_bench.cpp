// Incoming call set-up of the SIP program against SIPp's built-in answering side. A phone
// with its media engine (broker, configuration and network daemons, media engine, SIP
// program) in its own run root; this program is its UI program and answers every offered
// call at once with the answer key. SIPp calls with call_timing.xml (INVITE, 180, 200, ACK,
// BYE): single calls one after the other, then a burst of 50 calls with at most 5 at a time.
// The same runs against `sipp -sn uas` give the baseline; the runs of both sides alternate,
// three rounds. "idle" calls come 250 ms apart, so that each meets a phone done with the call
// before; "single" calls follow each other at once (the next INVITE comes while the phone
// still writes the last call's history). Delays are read off the wire on the phone's side (kernel timestamps of the
// datagrams on loopback, microseconds): INVITE in to 100 and to 180 out, and the UI's answer
// frame to the 200 out.
//
//   sip_call_bench [--single N] [--no-media]
//     N single calls per side and round (default 20); --no-media leaves the media engine out
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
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
#include "testing/ProcessStats.h"
#include "testing/SipWireTap.h"
#include "testing/SoundPhone.h"

namespace {

using phone_test::ChildProcess;

const int kBurstCalls = 50;
const int kBurstLimit = 5; // the phone refuses an eleventh simultaneous call
// Calls a second of the idle run: each INVITE meets a phone done with the call before.
const int kIdleRate = 4;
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
    std::string tree = phone_test::readFile(phone_test::sourcePath("sim/config/default.conf"));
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
    // When each answer key was sent (the wire tap's clock), and forgets them.
    std::vector<double> takeKeyTimes()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        std::vector<double> out;
        out.swap(m_keyTimes);
        return out;
    }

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
            const double sent = phone_test::SipWireTap::now();
            if (m_client.send(MODULE_VOIP, key)) {
                m_answered++;
                std::lock_guard<std::mutex> hold(m_lock);
                m_keyTimes.push_back(sent);
            }
        }
    }
    phone_test::BusClient m_client{MODULE_PHONE};
    std::thread m_thread;
    std::atomic<bool> m_running{true};
    std::atomic<int> m_answered{0};
    std::mutex m_lock;
    std::vector<double> m_keyTimes;
};

struct RunResult {
    std::vector<double> trying, ringing, answered; // ms: INVITE in to 100 and 180 out, answer key to 200 out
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

// The delays of one run read off the wire at port (the answering side): per Call-ID the
// first INVITE to it and the first 180 and 200 of that INVITE from it. keys: when the UI
// sent its answer keys; matched to the 200s only for calls one at a time.
void wireDelays(const std::vector<phone_test::SipDatagram> &seen, int port, std::vector<double> keys, bool single,
                RunResult *r)
{
    struct Call {
        double invite = -1, trying = -1, ringing = -1, ok = -1;
    };
    std::map<std::string, Call> calls;
    std::vector<std::string> order;
    for (const auto &d : seen) {
        const bool invite = d.cseq.find("INVITE") != std::string::npos;
        if (!invite || d.callId.empty())
            continue;
        Call &c = calls[d.callId];
        if (d.dstPort == port && d.firstLine.rfind("INVITE ", 0) == 0 && c.invite < 0) {
            c.invite = d.seconds;
            order.push_back(d.callId);
        } else if (d.srcPort == port && d.firstLine.rfind("SIP/2.0 100", 0) == 0 && c.trying < 0) {
            c.trying = d.seconds;
        } else if (d.srcPort == port && d.firstLine.rfind("SIP/2.0 180", 0) == 0 && c.ringing < 0) {
            c.ringing = d.seconds;
        } else if (d.srcPort == port && d.firstLine.rfind("SIP/2.0 200", 0) == 0 && c.ok < 0) {
            c.ok = d.seconds;
        }
    }
    std::sort(keys.begin(), keys.end());
    size_t key = 0;
    for (const std::string &id : order) {
        const Call &c = calls[id];
        if (c.trying >= c.invite)
            r->trying.push_back(1000 * (c.trying - c.invite));
        if (c.ringing >= c.invite)
            r->ringing.push_back(1000 * (c.ringing - c.invite));
        if (!single || c.ok < 0 || keys.empty())
            continue;
        // The last key sent before this call's 200 and after its INVITE.
        while (key + 1 < keys.size() && keys[key + 1] <= c.ok)
            key++;
        if (keys[key] >= c.invite && keys[key] <= c.ok)
            r->answered.push_back(1000 * (c.ok - keys[key]));
    }
}

// One SIPp run of the timing scenario against target port: calls in all, limit at a time,
// started at most rate a second.
RunResult runCaller(const std::string &dir, int port, int calls, int limit, int rate, phone_test::SipWireTap &tap,
                    Answerer *ui)
{
    RunResult r;
    const std::string target = "127.0.0.1:" + std::to_string(port);
    const std::string stats = dir + "/stats-" + std::to_string(calls) + "-" + std::to_string(port) + ".csv";
    unlink(stats.c_str());
    tap.take();
    if (ui)
        ui->takeKeyTimes();
    ChildProcess sipp;
    auto begin = std::chrono::steady_clock::now();
    if (!sipp.start({"sipp", "-sf", dir + "/call_timing.xml", "-s", "1001", "-i", "127.0.0.1", "-p",
                     std::to_string(phone_test::freeUdpTcpPort()), "-m", std::to_string(calls), "-l",
                     std::to_string(limit), "-r", std::to_string(rate), "-nostdin", "-timeout", "120s", "-trace_stat", "-stf", stats,
                     target},
                    dir + "/sipp.out"))
        return r;
    sipp.exitCode(130000);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    usleep(100 * 1000); // the tap's thread reads what is still in flight
    wireDelays(tap.take(), port, ui ? ui->takeKeyTimes() : std::vector<double>(), limit == 1, &r);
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

// min/median/max of one figure over the rounds.
std::string spread(std::vector<double> v, const char *format)
{
    if (v.empty())
        return "-";
    std::sort(v.begin(), v.end());
    char out[96];
    std::snprintf(out, sizeof out, format, v.front(), v[v.size() / 2], v.back());
    return out;
}

struct Rounds {
    std::vector<RunResult> phone, base;
};

void printDelays(const char *what, const Rounds &runs, bool withAnswer)
{
    for (double q : {0.5, 0.95}) {
        std::vector<double> p, b, ratio, a, t;
        for (size_t i = 0; i < runs.phone.size(); i++) {
            t.push_back(percentile(runs.phone[i].trying, q));
            p.push_back(percentile(runs.phone[i].ringing, q));
            b.push_back(percentile(runs.base[i].ringing, q));
            ratio.push_back(p.back() / std::max(b.back(), 0.001));
            a.push_back(percentile(runs.phone[i].answered, q));
        }
        const char *name = q == 0.5 ? "median" : "p95";
        std::printf("%-7s INVITE to 100 %-6s phone %s ms\n", what, name, spread(t, "%.2f/%.2f/%.2f").c_str());
        std::printf("%-7s INVITE to 180 %-6s phone %s ms, baseline %s ms, ratio %s\n", what, name,
                    spread(p, "%.2f/%.2f/%.2f").c_str(), spread(b, "%.2f/%.2f/%.2f").c_str(),
                    spread(ratio, "%.1f/%.1f/%.1f").c_str());
        if (withAnswer)
            std::printf("%-7s answer key to 200 %-6s phone %s ms\n", what, name, spread(a, "%.2f/%.2f/%.2f").c_str());
    }
}

}  // namespace

int main(int argc, char **argv)
{
    int single = 20;
    bool media = true;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--single") == 0 && i + 1 < argc)
            single = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--no-media") == 0)
            media = false;
        else {
            std::fprintf(stderr, "usage: %s [--single N] [--no-media]\n", argv[0]);
            return 2;
        }
    }

    const int phonePort = phone_test::freeUdpTcpPort();
    phone_test::SoundPhone phone("sip-bench");
    // A second of silence is the microphone; the media engine plays it in a loop.
    std::string why = media ? phone.start(phoneTree(phonePort), std::vector<uint8_t>(32000, 0))
                            : phone.startDevice(phoneTree(phonePort));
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

    const std::string dir = phone.path("/var/log");
    phone_test::writeFile(dir + "/call_timing.xml",
                          phone_test::readFile(phone_test::sourcePath("bench/sip/call_timing.xml")));
    if (chdir(dir.c_str()) != 0)
        return 1;
    const int uasPort = phone_test::freeUdpTcpPort();
    ChildProcess uas;
    if (!uas.start({"sipp", "-sn", "uas", "-i", "127.0.0.1", "-p", std::to_string(uasPort), "-nostdin"},
                   dir + "/uas.out")) {
        std::fprintf(stderr, "sip_call_bench: sipp -sn uas did not start\n");
        return 1;
    }
    phone_test::SipWireTap tap;
    if (!tap.start({phonePort, uasPort})) {
        std::fprintf(stderr, "sip_call_bench: %s\n", tap.why().c_str());
        return 1;
    }
    usleep(300 * 1000);

    const std::string loadBefore = phone_test::loadAverage();
    Rounds idle, singles, bursts;
    int failed = 0;
    auto count = [&failed](const RunResult &r) { failed += r.failed < 0 ? 1 : r.failed; };
    for (int round = 0; round < 3; round++) {
        idle.phone.push_back(runCaller(dir, phonePort, single, 1, kIdleRate, tap, &ui));
        idle.base.push_back(runCaller(dir, uasPort, single, 1, kIdleRate, tap, nullptr));
        singles.phone.push_back(runCaller(dir, phonePort, single, 1, 1000, tap, &ui));
        singles.base.push_back(runCaller(dir, uasPort, single, 1, 1000, tap, nullptr));
        bursts.phone.push_back(runCaller(dir, phonePort, kBurstCalls, kBurstLimit, 1000, tap, &ui));
        bursts.base.push_back(runCaller(dir, uasPort, kBurstCalls, kBurstLimit, 1000, tap, nullptr));
        for (const Rounds *r : {&idle, &singles, &bursts})
            count(r->phone.back());
    }
    uas.stop();

    std::printf("Incoming call set-up, SIPp caller on loopback, %s; baseline: SIPp's built-in UAS;\n"
                "times on the answering side of the wire; 3 rounds, each figure min/median/max of the rounds\n",
                media ? "with the media engine" : "without media engine");
    std::printf("load average at start %s, at end %s\n", loadBefore.c_str(), phone_test::loadAverage().c_str());
    printDelays("idle", idle, true);
    printDelays("single", singles, true);
    printDelays("burst", bursts, false);
    std::vector<double> rate, baseRate, ratio;
    for (size_t i = 0; i < bursts.phone.size(); i++) {
        rate.push_back(kBurstCalls / bursts.phone[i].seconds);
        baseRate.push_back(kBurstCalls / bursts.base[i].seconds);
        ratio.push_back(bursts.base[i].seconds / bursts.phone[i].seconds);
    }
    std::printf("burst of %d calls, %d at a time: phone %s calls/s, baseline %s calls/s, ratio %s\n", kBurstCalls,
                kBurstLimit, spread(rate, "%.1f/%.1f/%.1f").c_str(), spread(baseRate, "%.1f/%.1f/%.1f").c_str(),
                spread(ratio, "%.2f/%.2f/%.2f").c_str());
    std::printf("calls answered by the UI stand-in: %d; failed calls of the phone: %d\n", ui.answered(), failed);
    return failed == 0 ? 0 : 2;
}
