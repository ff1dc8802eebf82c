// A key through the real key path, to the end of the repaint it causes: the control tool's key
// frame (module 14) sent through the broker to the running quillon (offscreen), which shows the
// dial-number screen for a digit on the idle screen and goes back on Back. Beside it, in turns,
// a minimal Qt window that repaints a label for each byte written to a FIFO: the floor of a
// wake-up and a paint in another process under the same load. Figures against the 16 ms frame.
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
const int kKey5 = 0x35, kKeyEscape = 0x01000000;  // Qt::Key_5, Qt::Key_Escape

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

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 2 && std::string(argv[1]) == kMinimal)
        return ui_bench::minimalWindow(argc, argv, argv[2]);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 100;
    signal(SIGPIPE, SIG_IGN);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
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

    // Per key: send to the end of the repaint, and its two parts: send to the key event's
    // delivery in the UI thread, and from there to the end of the repaint.
    struct Times {
        std::vector<double> total, toKey, toPaint;
    } digit, back;
    std::vector<double> label;
    auto key = [&](int code, char text, Times &into) {
        const long long sent = monotonicUs();
        if (!sendFrame(control, MODULE_CONTROL, MODULE_PHONE, keyFrame(kPress, code, text)))
            return false;
        const long long delivered = quillonPaints.next("key-press", sent, 5000);
        const long long painted = delivered < 0 ? -1 : quillonPaints.endAfter(delivered, 5000);
        if (painted < 0 || !sendFrame(control, MODULE_CONTROL, MODULE_PHONE, keyFrame(kRelease, code, text)))
            return false;
        into.total.push_back((painted - sent) / 1000.0);
        into.toKey.push_back((delivered - sent) / 1000.0);
        into.toPaint.push_back((painted - delivered) / 1000.0);
        settle(quillonPaints, 50);
        return true;
    };
    for (int i = 0; i < rounds; ++i) {
        if (!key(kKey5, '5', digit) || !key(kKeyEscape, 0, back)) {
            fprintf(stderr, "round %d: a key brought no repaint within 5 s\n%s", i, quillon.output().c_str());
            return 1;
        }
        const long long sent = monotonicUs();
        const long long painted = write(toMinimal, "k", 1) == 1 ? minimalPaints.endAfter(sent, 5000) : -1;
        if (painted < 0) {
            fprintf(stderr, "round %d: the minimal window did not repaint within 5 s\n", i);
            return 1;
        }
        label.push_back((painted - sent) / 1000.0);
        settle(minimalPaints, 20);
    }
    printf("%d rounds, ms from the key's send to the end of its repaint\n", rounds);
    printf("%-46s %8s %8s %8s %8s %s\n", "", "min", "median", "p95", "max", "frames of 16 ms (p95, max)");
    auto row = [](const char *name, const std::vector<double> &v) {
        ui_bench::Spread s = ui_bench::spreadOf(v);
        printf("%-46s %8.2f %8.2f %8.2f %8.2f %.2f %.2f\n", name, s.min, s.median, s.p95, s.max, s.p95 / 16.0,
               s.max / 16.0);
        return s;
    };
    ui_bench::Spread d = row("quillon: digit on idle to dial-number screen", digit.total);
    row("  send to the key event in the UI thread", digit.toKey);
    row("  key event to the end of the repaint", digit.toPaint);
    ui_bench::Spread b = row("quillon: Back to the idle screen", back.total);
    row("  send to the key event in the UI thread", back.toKey);
    row("  key event to the end of the repaint", back.toPaint);
    ui_bench::Spread l = row("minimal window: byte on a FIFO to label", label);
    printf("ratio of medians to the minimal window: digit %.1f, Back %.1f\n", d.median / l.median, b.median / l.median);
    printf("goal: p95 within one 16 ms frame: digit %s, Back %s\n", d.p95 <= 16 ? "met" : "NOT met",
           b.p95 <= 16 ? "met" : "NOT met");
    printf("load average at end %s\n", loadAverage().c_str());
    close(toMinimal);
    return 0;
}
