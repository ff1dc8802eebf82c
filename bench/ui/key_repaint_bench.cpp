// Keys through the real key path: the control tool's key frames (module 14, press then
// release, as `phone key` sends them) through the broker to the running quillon (offscreen).
// Four kinds of key, each round: a digit on the idle screen (opens the dial-number screen),
// digits on the dial-number screen, Back from there to the idle screen, and Down/Up in the main
// menu (opened with F1 and left with Back, neither measured). Per key: quillon's CPU time summed
// over its threads and its context switches from the press to the next key, and the time from
// the press's send to the end of the repaint it causes. Beside it, in turns, a minimal Qt window
// in another process that repaints an 800 x 480 label for each byte written to a FIFO: the
// floor of a wake-up and a paint under the same load. Prints the ratios and a verdict against
// the goals.
// Usage: quillon_key_repaint_bench [rounds]
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "broker_msg.h"
#include "testing/BusClient.h"
#include "ui_bench.h"

using namespace phone_test;
using ui_bench::monotonicUs;

namespace {

const char kMinimal[] = "--minimal-window";
const int kPress = 6, kRelease = 7;
// Qt's key codes.
const int kKey5 = 0x35, kKeyEscape = 0x01000000, kKeyUp = 0x01000013, kKeyDown = 0x01000015, kKeyF1 = 0x01000030;
const int kDialDigits = 4;
const int kMenuMoves = 4;

// The goals: CPU per key (ms, and times the floor) for keys that stay on their screen and for
// keys that change it; p95 from key to the end of the repaint, on a quiet machine and at load 8.
const double kStayCpuMs = 2, kStayRatio = 3, kChangeCpuMs = 3, kChangeRatio = 5;
const double kQuietP95Ms = 8, kLoadedP95Ms = 16, kQuietLoad = 2, kLoadedLoad = 8;

// The control tool's key event frame: command 122, message type 0, section 0 (key), the Qt
// event type, the Qt key and its character.
std::vector<uint8_t> keyFrame(int type, int key, char text)
{
    std::vector<uint8_t> p{122, 0, 0, 0, 0, 0, 0, 0};
    for (int v : {type, key})
        for (int i = 0; i < 4; i++)
            p.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    p.push_back(static_cast<uint8_t>(text));
    return p;
}

// Waits until no pass has ended for quietMs, so that the next key does not meet a pass it did
// not cause.
void settle(ui_bench::PaintLog &paints, int quietMs)
{
    while (paints.endAfter(0, quietMs) > 0) {
    }
}

// What one kind of key cost, one entry per key.
struct Kind {
    const char *name;
    bool changesScreen;
    std::vector<double> total, toKey, toPaint, cpuMs, switches;
};

double oneMinuteLoad()
{
    return atof(loadAverage().c_str());
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 2 && std::string(argv[1]) == kMinimal)
        return ui_bench::minimalWindow(argc, argv, argv[2]);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 40;
    signal(SIGPIPE, SIG_IGN);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const double loadAtStart = oneMinuteLoad();
    printf("load average at start %s\n", loadAverage().c_str());
    ui_bench::Bus bus;
    if (!bus.start()) {
        fprintf(stderr, "the bus did not start\n");
        return 1;
    }
    ui_bench::PaintLog quillonPaints(bus.path("/var/log/quillon.paint"));
    ui_bench::PaintLog minimalPaints(bus.path("/var/log/minimal.paint"));
    std::vector<std::string> env = ui_bench::Bus::quillonEnv();
    for (const std::string &e : quillonPaints.env())
        env.push_back(e);
    ChildProcess quillon;
    const std::string fifo = bus.path("/tmp/key-bench.fifo");
    unlink(fifo.c_str());
    ChildProcess minimal;
    if (mkfifo(fifo.c_str(), 0600) != 0 ||
        !quillon.start({buildPath("ui/quillon")}, bus.path("/var/log/quillon.out"), env) ||
        !quillon.waitOutput("Started", kProgramStartMs) ||
        !minimal.start({argv[0], kMinimal, fifo}, bus.path("/var/log/minimal.out"), minimalPaints.env()) ||
        !minimal.waitOutput("Started", kProgramStartMs)) {
        fprintf(stderr, "quillon or the minimal window did not start\n%s", quillon.output().c_str());
        return 1;
    }
    const int control = bus.broker.connectModule(MODULE_CONTROL);
    const int toMinimal = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (control < 0 || toMinimal < 0) {
        fprintf(stderr, "no control connection or FIFO\n");
        return 1;
    }
    // Both windows have painted and the UI has done its start-up work.
    settle(quillonPaints, 1000);
    settle(minimalPaints, 200);

    Kind idleDigit{"digit on idle (opens the dial screen)", true, {}, {}, {}, {}, {}};
    Kind dialDigit{"digit on the dial screen", false, {}, {}, {}, {}, {}};
    Kind back{"Back from the dial screen to idle", true, {}, {}, {}, {}, {}};
    Kind menuMove{"Down/Up in the main menu", false, {}, {}, {}, {}, {}};
    Kind floor{"minimal window: byte on a FIFO to label", false, {}, {}, {}, {}, {}};

    // One key: its press, the end of the repaint it causes, its release, and quiet again. The
    // process's cost is taken from before the press to after the quiet: all the key brought,
    // release included. Keys that are not measured (into has no entry) only wait.
    auto key = [&](int code, char text, Kind *into) {
        const ProcessSample before = sampleProcess(quillon.pid());
        const long long sent = monotonicUs();
        if (!sendFrame(control, MODULE_CONTROL, MODULE_PHONE, keyFrame(kPress, code, text)))
            return false;
        const long long delivered = quillonPaints.next("key-press", sent, 5000);
        const long long painted = delivered < 0 ? -1 : quillonPaints.endAfter(delivered, 5000);
        if (painted < 0 || !sendFrame(control, MODULE_CONTROL, MODULE_PHONE, keyFrame(kRelease, code, text)))
            return false;
        settle(quillonPaints, 50);
        const ProcessSample after = sampleProcess(quillon.pid());
        if (into) {
            into->total.push_back((painted - sent) / 1000.0);
            into->toKey.push_back((delivered - sent) / 1000.0);
            into->toPaint.push_back((painted - delivered) / 1000.0);
            into->cpuMs.push_back((after.cpuSeconds - before.cpuSeconds) * 1000.0);
            into->switches.push_back(static_cast<double>(after.switches - before.switches));
        }
        return true;
    };
    auto label = [&] {
        const ProcessSample before = sampleProcess(minimal.pid());
        const long long sent = monotonicUs();
        const long long painted = write(toMinimal, "k", 1) == 1 ? minimalPaints.endAfter(sent, 5000) : -1;
        if (painted < 0)
            return false;
        settle(minimalPaints, 50);
        const ProcessSample after = sampleProcess(minimal.pid());
        floor.total.push_back((painted - sent) / 1000.0);
        floor.cpuMs.push_back((after.cpuSeconds - before.cpuSeconds) * 1000.0);
        floor.switches.push_back(static_cast<double>(after.switches - before.switches));
        return true;
    };
    for (int i = 0; i < rounds; ++i) {
        bool ok = key(kKey5, '5', &idleDigit);
        for (int d = 0; ok && d < kDialDigits; ++d)
            ok = key(kKey5, '5', &dialDigit) && label();
        ok = ok && key(kKeyEscape, 0, &back) && label() && key(kKeyF1, 0, nullptr);
        for (int m = 0; ok && m < kMenuMoves; ++m)
            ok = key(m < kMenuMoves / 2 ? kKeyDown : kKeyUp, 0, &menuMove) && label();
        ok = ok && key(kKeyEscape, 0, nullptr);
        if (!ok) {
            fprintf(stderr, "round %d: a key brought no repaint within 5 s\n%s", i, quillon.output().c_str());
            return 1;
        }
    }
    const double loadAtEnd = oneMinuteLoad();
    close(toMinimal);

    const ui_bench::Spread floorCpu = ui_bench::spreadOf(floor.cpuMs);
    const ui_bench::Spread floorPaint = ui_bench::spreadOf(floor.total);
    printf("%d rounds; per key: quillon's CPU (all threads) and context switches from the press to the next key,\n"
           "and ms from the press's send to the end of its repaint\n",
           rounds);
    printf("%-42s %5s %8s %7s %8s %8s %8s %8s\n", "", "keys", "CPU ms", "x floor", "switches", "median", "p95",
           "max");
    auto row = [&](const Kind &k) {
        const ui_bench::Spread cpu = ui_bench::spreadOf(k.cpuMs);
        const ui_bench::Spread paint = ui_bench::spreadOf(k.total);
        printf("%-42s %5zu %8.2f %7.1f %8.1f %8.2f %8.2f %8.2f\n", k.name, k.cpuMs.size(), cpu.median,
               cpu.median / floorCpu.median, ui_bench::spreadOf(k.switches).median, paint.median, paint.p95,
               paint.max);
    };
    for (const Kind *k : {&menuMove, &dialDigit, &idleDigit, &back, &floor})
        row(*k);
    printf("(CPU and switches: medians; the UI's key to the end of its repaint splits into the send to the key\n"
           "event in the UI thread and from there to the end of the repaint)\n");
    for (const Kind *k : {&menuMove, &dialDigit, &idleDigit, &back}) {
        const ui_bench::Spread toKey = ui_bench::spreadOf(k->toKey), toPaint = ui_bench::spreadOf(k->toPaint);
        printf("  %-40s to the key event %.2f/%.2f, to the end of the repaint %.2f/%.2f (median/p95)\n", k->name,
               toKey.median, toKey.p95, toPaint.median, toPaint.p95);
    }
    printf("minimal window: CPU %.3f ms, repaint median %.2f ms per byte\n", floorCpu.median, floorPaint.median);

    // The p95 bound is the quiet one below kQuietLoad, the loaded one up to kLoadedLoad; above
    // that the machine is busier than the goals speak of.
    const double load = std::max(loadAtStart, loadAtEnd);
    const double p95Bound = load < kQuietLoad ? kQuietP95Ms : load <= kLoadedLoad ? kLoadedP95Ms : -1;
    bool met = true;
    for (const Kind *k : {&menuMove, &dialDigit, &idleDigit, &back}) {
        const double cpu = ui_bench::spreadOf(k->cpuMs).median;
        const double p95 = ui_bench::spreadOf(k->total).p95;
        const double cpuGoal = k->changesScreen ? kChangeCpuMs : kStayCpuMs;
        const double ratioGoal = k->changesScreen ? kChangeRatio : kStayRatio;
        const bool cpuMet = cpu <= cpuGoal && cpu <= ratioGoal * floorCpu.median;
        const bool p95Met = p95Bound < 0 || p95 <= p95Bound;
        met = met && cpuMet && p95Met;
        printf("goal %-40s CPU <= %.0f ms and %.0fx: %s; p95 <= %s: %s\n", k->name, cpuGoal, ratioGoal,
               cpuMet ? "met" : "NOT met",
               p95Bound < 0 ? "(load above 8, not judged)" : p95Bound == kQuietP95Ms ? "8 ms (quiet)" : "16 ms (load)",
               p95Met ? "met" : "NOT met");
    }
    printf("load average at end %s\n", loadAverage().c_str());
    printf("verdict: %s\n", met ? "goals met" : "goals NOT met");
    return 0;
}
