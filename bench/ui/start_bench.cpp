// From the exec of quillon (offscreen; the broker, sim-configd and sim-netd already up) to the
// end of its window's first paint, and to its "Started" line, beside a minimal Qt program's
// exec to its 800 x 480 window's first paint and the frame tool fetching the same
// configuration subtrees; the three take turns in each round. The goal is under 1 s.
// Usage: quillon_start_bench [rounds]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui_bench.h"

using namespace phone_test;
using ui_bench::monotonicUs;

namespace {

const char kMinimal[] = "--minimal-window";

struct Start {
    double paintMs = -1, startedMs = -1;
};

// From the exec of argv to the end of its first paint and to its first "Started"; the program
// is then stopped. Negative figures when it did not get there within the bound.
Start toFirstPaint(const std::vector<std::string> &argv, std::vector<std::string> env, const std::string &out,
                   ui_bench::PaintLog &paints)
{
    unlink(out.c_str());
    paints.reset();
    for (const std::string &e : paints.env())
        env.push_back(e);
    ChildProcess p;
    Start s;
    const long long start = monotonicUs();
    if (!p.start(argv, out, env))
        return s;
    if (waitFor([&] { return p.output().find("Started") != std::string::npos; }, kProgramStartMs, 1))
        s.startedMs = (monotonicUs() - start) / 1000.0;
    const long long painted = paints.endAfter(start, kProgramStartMs);
    if (painted > 0)
        s.paintMs = (painted - start) / 1000.0;
    p.stop(5000);
    return s;
}

double toExit(const std::vector<std::string> &argv, const std::string &out)
{
    ChildProcess p;
    const long long start = monotonicUs();
    if (!p.start(argv, out) || p.exitCode(kProgramStartMs) != 0)
        return -1;
    return (monotonicUs() - start) / 1000.0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::string(argv[1]) == kMinimal)
        return ui_bench::minimalWindow(argc, argv, nullptr);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    printf("load average at start %s\n", loadAverage().c_str());
    ui_bench::Bus bus;
    if (!bus.start()) {
        fprintf(stderr, "the bus did not start\n");
        return 1;
    }

    std::vector<std::string> fetch{buildPath("sim/frametool/frametool")};
    for (const char *section : {"config.Trace", "config.Version", "config.Network", "config.VoIP", "config.System",
                                "config.UserInterface", "config.Features"}) {
        fetch.push_back("--get");
        fetch.push_back(section);
    }
    ui_bench::PaintLog quillonPaints(bus.path("/var/log/quillon.paint"));
    ui_bench::PaintLog minimalPaints(bus.path("/var/log/minimal.paint"));
    std::vector<double> paint, started, window, config, ratio;
    for (int i = 0; i < rounds; ++i) {
        const Start q = toFirstPaint({buildPath("ui/quillon")}, ui_bench::Bus::quillonEnv(),
                                     bus.path("/var/log/quillon.out"), quillonPaints);
        const Start w = toFirstPaint({argv[0], kMinimal}, {}, bus.path("/var/log/minimal.out"), minimalPaints);
        const double c = toExit(fetch, bus.path("/var/log/fetch.out"));
        if (q.paintMs < 0 || q.startedMs < 0 || w.paintMs < 0 || c < 0) {
            fprintf(stderr, "round %d failed (quillon paint %.0f, Started %.0f, window %.0f, fetch %.0f ms)\n%s", i,
                    q.paintMs, q.startedMs, w.paintMs, c, readFile(bus.path("/var/log/quillon.out")).c_str());
            return 1;
        }
        paint.push_back(q.paintMs);
        started.push_back(q.startedMs);
        window.push_back(w.paintMs);
        config.push_back(c);
        ratio.push_back(q.paintMs / (w.paintMs + c));
    }
    printf("%d rounds, ms (min / median / max)\n", rounds);
    auto row = [](const char *name, const std::vector<double> &v, const char *unit) {
        ui_bench::Spread s = ui_bench::spreadOf(v);
        printf("%-42s %8.1f / %8.1f / %8.1f%s\n", name, s.min, s.median, s.max, unit);
    };
    row("quillon: exec to the end of its first paint", paint, "");
    row("quillon: exec to its Started line", started, "");
    row("minimal Qt window: exec to its first paint", window, "");
    row("frame tool: the same configuration fetch", config, "");
    row("ratio first paint / (window + fetch)", ratio, "");
    ui_bench::Spread p = ui_bench::spreadOf(paint);
    printf("goal: first paint under 1000 ms: %s (median)\n", p.median < 1000 ? "met" : "NOT met");
    printf("load average at end %s\n", loadAverage().c_str());
    return 0;
}
