// Cost of a call in the media engine. Two Mirth programs, each in its own run root with a
// file-backed sound device and the default tree's audio and trace settings (the echo
// canceller on, as shipped: the UI program's handset mode switches it on), stream to each
// other on loopback; the kernel's CPU time and context switches of each engine are read
// before and after. The baseline, measured in the same round: two minimal real-time loops of
// the call's shape (realtime_loop.h), and the same audio put through the codec, SRTP, mixing
// and echo-cancelling libraries alone. Each figure is taken in 3 rounds and printed as
// min/median/max. Also: an idle engine, the mouth-to-ear delay, and 1, 2 and 5 streams of the
// media layer side by side.
//
//   call_cost [--seconds S]       S seconds of voice per codec and round (default 20)
//   call_cost --quick             PCMU only, 5 s a round, no media-layer runs (about a minute)
//   call_cost --peer SECONDS LOCAL:REMOTE...   (the benchmark's own peer process)
//   call_cost --loop SECONDS LOCAL REMOTE      (one of the baseline's loops)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "MirthPhone.h"
#include "delay_meter.h"
#include "layer_streams.h"
#include "library_work.h"
#include "realtime_loop.h"
#include "testing/ChildProcess.h"
#include "testing/Files.h"
#include "testing/Ports.h"
#include "testing/ProcessStats.h"

using namespace call_cost;
using phone_test::costBetween;
using phone_test::ProcessCost;
using phone_test::ProcessSample;
using phone_test::sampleProcess;

using phone_test::median;

namespace {

const char kKeyA[] = "oCT2zYhCTV51xAGlPy7Wj4rAS6dJ8GB2ItI6Fl7V";
const char kKeyB[] = "oD3GqIRHprjpXlifNKycnjyWKLILKUHaCxXCqk0w";
constexpr int kMicSeconds = 120;
constexpr double kIdleSeconds = 5;
constexpr double kLayerSeconds = 8;
constexpr int kRounds = 3;

struct CodecCase {
    const char *name;
    int codec;
    int payloadType;
    bool srtp;
};

const CodecCase kCases[] = {
    {"PCMU", 2, 0, false},  {"G.722", 20, 9, false}, {"G.729", 3, 18, false},
    {"Opus", 18, 107, false}, {"PCMU+SRTP", 2, 0, true},
};

// The engine's settings as the phone ships them (audio, echo canceller, jitter buffer,
// trace), and the call's own: RFC 2833 DTMF and RTCP that never drops the call. The echo
// canceller works once the UI program sets a call's audio mode (runCall).
std::string configTree()
{
    std::string tree;
    std::ifstream defaults(phone_test::sourcePath("sim/config/default.conf"));
    for (std::string line; std::getline(defaults, line);)
        if (line.rfind("config.UserInterface.Audio.", 0) == 0 || line.rfind("config.Trace.", 0) == 0)
            tree += line + "\n";
    tree += "config.VoIP.Accounts.Account1.DTMF Method RFC2833\n";
    const std::string node = "config.VoIP.Accounts.Account1.RTP.RTCP ";
    return tree + node + "Enable true\n" + node + "TxInterval 5\n" + node + "EnableDropCall false\n";
}

double secondsSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

struct CallResult {
    double enginePercent = 0;      // mean of the two engines
    double switchesPerSecond = 0;  // mean of the two engines
    int threads = 0;
    double libraryPercent = 0;
    std::vector<double> delays;
};

bool runCall(const CodecCase &c, double seconds, CallResult *result, std::string *error)
{
    // Standby, as the UI program sets it at start, then the handset lifted for the call: the
    // engine leaves standby and switches the echo canceller on as configured.
    const std::vector<std::string> handset{"--to", "media", "--cmd", "123", "--u8", "0",
                                           "--to", "media", "--cmd", "123", "--u8", "2"};
    calls_test::MirthPhone a, b;
    std::string why = a.start(configTree(), burstMicrophone(kMicSeconds), handset);
    if (why.empty())
        why = b.start(configTree(), std::vector<uint8_t>(static_cast<size_t>(kMicSeconds) * 32000, 0), handset);
    if (why.empty() && (!a.waitLog("--> Handset", 8000) || !b.waitLog("--> Handset", 8000)))
        why = "the engines did not leave standby:\n" + a.log() + b.log();
    if (!why.empty())
        return *error = why, false;

    calls_test::CallRows rowA;
    rowA.id = 7;
    rowA.codec = c.codec;
    rowA.payloadType = c.payloadType;
    rowA.localPort = phone_test::freeUdpPortPair();
    rowA.remotePort = phone_test::freeUdpPortPair();
    if (c.srtp) {
        rowA.srtp = true;
        rowA.srtpSuite = "AES_CM_128_HMAC_SHA1_80";
        rowA.srtpTxKey = kKeyA;
        rowA.srtpRxKey = kKeyB;
    }
    calls_test::CallRows rowB = rowA;
    rowB.id = 17;
    std::swap(rowB.localPort, rowB.remotePort);
    std::swap(rowB.srtpTxKey, rowB.srtpRxKey);
    if (!(why = a.addCall(rowA)).empty() || !(why = b.addCall(rowB)).empty())
        return *error = why, false;

    DelayMeter delay(a.path("/alsa/captured.raw"), b.speakerPath());
    delay.start();
    if (!a.startRtp(7) || !b.startRtp(17) || !a.waitRtpStatus(7, 1, 8000) || !b.waitRtpStatus(17, 1, 8000))
        return *error = "streams did not start:\n" + a.log() + b.log(), false;
    // The window opens once both streams run, so both engines keep their threads in it.
    const ProcessSample a0 = sampleProcess(a.mirthPid()), b0 = sampleProcess(b.mirthPid());
    const auto from = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double spent = secondsSince(from);
    const ProcessCost ca = costBetween(a0, sampleProcess(a.mirthPid()), spent);
    const ProcessCost cb = costBetween(b0, sampleProcess(b.mirthPid()), spent);
    delay.stop();
    result->enginePercent = (ca.cpuPercent + cb.cpuPercent) / 2;
    result->switchesPerSecond = (ca.switchesPerSecond + cb.switchesPerSecond) / 2;
    result->threads = ca.threads;
    result->delays = delay.delaysMs();
    const double library = libraryWorkSeconds(c.codec, c.payloadType, c.srtp, seconds);
    if (library < 0)
        return *error = "library work failed", false;
    result->libraryPercent = 100 * library / seconds;
    return true;
}

bool measureIdle(ProcessCost *cost, std::string *error)
{
    calls_test::MirthPhone phone;
    const std::string why = phone.start(configTree(), std::vector<uint8_t>(32000, 0));
    if (!why.empty())
        return *error = why, false;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const ProcessSample before = sampleProcess(phone.mirthPid());
    const auto from = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kIdleSeconds));
    *cost = costBetween(before, sampleProcess(phone.mirthPid()), secondsSince(from));
    return true;
}

// n streams here against n peer streams in a child process of this program.
bool measureLayer(int n, double *percent, double *switches, std::string *error)
{
    std::vector<PortPair> here, there;
    for (int i = 0; i < n; ++i) {
        const int mine = phone_test::freeUdpPortPair(), theirs = phone_test::freeUdpPortPair();
        here.push_back({mine, theirs});
        there.push_back({theirs, mine});
    }
    std::vector<std::string> argv{"/proc/self/exe", "--peer", std::to_string(kLayerSeconds + 2)};
    char self[4096];
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    if (len > 0)
        argv[0] = std::string(self, static_cast<size_t>(len));
    for (const PortPair &p : there)
        argv.push_back(std::to_string(p.local) + ":" + std::to_string(p.remote));
    phone_test::ChildProcess peer;
    if (!peer.start(argv, ""))
        return *error = "peer process", false;
    const bool ok = runLayerStreams(here, kLayerSeconds, kLayerSeconds - 2, percent, switches, error);
    peer.stop();
    return ok;
}

int runPeer(int argc, char **argv)
{
    const double seconds = std::atof(argv[2]);
    std::vector<PortPair> ports;
    for (int i = 3; i < argc; ++i) {
        PortPair p{};
        if (std::sscanf(argv[i], "%d:%d", &p.local, &p.remote) == 2)
            ports.push_back(p);
    }
    std::string error;
    if (!runLayerStreams(ports, seconds, 0, nullptr, nullptr, &error)) {
        std::fprintf(stderr, "peer: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

// Two baseline loops as child processes, peers of each other: their mean cost.
bool measureLoops(double seconds, ProcessCost *cost, std::string *error)
{
    char self[4096];
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    if (len <= 0)
        return *error = "/proc/self/exe", false;
    const std::string exe(self, static_cast<size_t>(len));
    const int a = phone_test::freeUdpPortPair(), b = phone_test::freeUdpPortPair();
    // A second more than measured: the window lies inside both loops' runs.
    const std::string run = std::to_string(seconds + 1.5);
    phone_test::ChildProcess la, lb;
    if (!la.start({exe, "--loop", run, std::to_string(a), std::to_string(b)}, "") ||
        !lb.start({exe, "--loop", run, std::to_string(b), std::to_string(a)}, ""))
        return *error = "loop processes", false;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const ProcessSample a0 = sampleProcess(la.pid()), b0 = sampleProcess(lb.pid());
    const auto from = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double spent = secondsSince(from);
    const ProcessCost ca = costBetween(a0, sampleProcess(la.pid()), spent);
    const ProcessCost cb = costBetween(b0, sampleProcess(lb.pid()), spent);
    if (la.exitCode(5000) != 0 || lb.exitCode(5000) != 0)
        return *error = "a loop failed", false;
    cost->cpuPercent = (ca.cpuPercent + cb.cpuPercent) / 2;
    cost->switchesPerSecond = (ca.switchesPerSecond + cb.switchesPerSecond) / 2;
    cost->threads = ca.threads;
    return true;
}

// "min/median/max" of the rounds.
std::string spread(std::vector<double> v, const char *format)
{
    if (v.empty())
        return "-";
    std::sort(v.begin(), v.end());
    std::string text;
    for (double x : {v.front(), v[v.size() / 2], v.back()}) {
        char one[32];
        std::snprintf(one, sizeof one, format, x);
        text += (text.empty() ? "" : "/") + std::string(one);
    }
    return text;
}

struct Figures {
    std::vector<double> engine, library, loop, ratio, ratioWithLibrary, switches, settled;
    int threads = 0;
};

}  // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--peer") == 0)
        return runPeer(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], "--loop") == 0)
        return runRealtimeLoop(std::atof(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    double seconds = 20;
    bool quick = false;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::max(5.0, std::atof(argv[++i]));
        } else if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
            seconds = 5;
        } else {
            std::fprintf(stderr, "usage: %s [--seconds S] [--quick]\n", argv[0]);
            return 2;
        }
    }

    const auto started = std::chrono::steady_clock::now();
    std::printf("load average at start %s\n", phone_test::loadAverage().c_str());
    std::string error;
    ProcessCost idle;
    if (!measureIdle(&idle, &error)) {
        std::fprintf(stderr, "idle engine: %s\n", error.c_str());
        return 1;
    }
    std::printf("idle engine: %.3f %% of one core, %.1f context switches/s (target < 50), %d threads\n\n",
                idle.cpuPercent, idle.switchesPerSecond, idle.threads);

    const size_t cases = quick ? 1 : sizeof kCases / sizeof kCases[0];
    std::vector<Figures> figures(cases);
    std::vector<double> loopSwitches;
    for (int round = 0; round < kRounds; round++) {
        ProcessCost loop;
        if (!measureLoops(seconds, &loop, &error)) {
            std::fprintf(stderr, "baseline loop: %s\n", error.c_str());
            return 1;
        }
        loopSwitches.push_back(loop.switchesPerSecond);
        for (size_t i = 0; i < cases; i++) {
            CallResult r;
            if (!runCall(kCases[i], seconds, &r, &error)) {
                std::fprintf(stderr, "%s: %s\n", kCases[i].name, error.c_str());
                return 1;
            }
            Figures &f = figures[i];
            const std::vector<double> last(r.delays.size() > 3 ? r.delays.end() - 3 : r.delays.begin(),
                                           r.delays.end());
            f.engine.push_back(r.enginePercent);
            f.library.push_back(r.libraryPercent);
            f.loop.push_back(loop.cpuPercent);
            f.ratio.push_back(r.enginePercent / std::max(loop.cpuPercent, 1e-6));
            f.ratioWithLibrary.push_back(r.enginePercent / std::max(loop.cpuPercent + r.libraryPercent, 1e-6));
            f.switches.push_back(r.switchesPerSecond);
            f.settled.push_back(median(last));
            f.threads = r.threads;
        }
    }

    std::printf("one call, %.0f s of voice a round, per engine, %d rounds, each figure min/median/max\n"
                "(CPU in %% of one core; baseline: the minimal real-time loop, %s %% of a core, %s switches/s;\n"
                "ratio: engine / loop; +lib: engine / (loop + the call's library work: codec, echo canceller, mixing))\n",
                seconds, kRounds, spread(figures[0].loop, "%.2f").c_str(), spread(loopSwitches, "%.0f").c_str());
    for (size_t i = 0; i < cases; i++) {
        const Figures &f = figures[i];
        std::printf("%-10s engine %s %%  library %s %%  ratio %s x  +lib %s x  switches/s %s  threads %d  "
                    "m2e settled %s ms\n",
                    kCases[i].name, spread(f.engine, "%.2f").c_str(), spread(f.library, "%.3f").c_str(),
                    spread(f.ratio, "%.2f").c_str(), spread(f.ratioWithLibrary, "%.2f").c_str(),
                    spread(f.switches, "%.0f").c_str(), f.threads, spread(f.settled, "%.0f").c_str());
    }
    std::printf("load average at end %s, %.0f s\n", phone_test::loadAverage().c_str(), secondsSince(started));
    if (quick)
        return 0;

    std::printf("\nmedia layer, PCMU streams at real time in one process (peers in another):\n");
    double one = 0;
    for (int n : {1, 2, 5}) {
        double percent = 0, switches = 0;
        if (!measureLayer(n, &percent, &switches, &error)) {
            std::fprintf(stderr, "%d streams: %s\n", n, error.c_str());
            return 1;
        }
        if (n == 1)
            one = percent;
        std::printf("%d stream%s %7.2f%% of one core  %7.1f switches/s  %5.2fx one stream\n", n, n == 1 ? " " : "s",
                    percent, switches, percent / std::max(one, 1e-6));
    }
    return 0;
}
