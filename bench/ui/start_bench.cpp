// From the exec of quillon (offscreen; the broker, sim-configd and sim-netd already up) to
// its "Started" line, beside a minimal Qt program that shows an 800 x 480 window offscreen
// and the frame tool fetching the same configuration subtrees. The goal is under 1 s.
// Usage: quillon_start_bench [rounds]
#include <signal.h>

#include <QApplication>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/BrokerProcess.h"
#include "testing/ChildProcess.h"
#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"

using namespace phone_test;

namespace {

const char kMinimal[] = "--minimal-window";

double nowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// The baseline's window: "Started" once its first paint is done.
class FirstPaint : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_done) {
            m_done = true;
            printf("Started\n");
            fflush(stdout);
            QMetaObject::invokeMethod(qApp, "quit", Qt::QueuedConnection);
        }
    }

private:
    bool m_done = false;
};

int minimalWindow(int argc, char **argv)
{
    QApplication app(argc, argv);
    FirstPaint window;
    window.resize(800, 480);
    window.show();
    return app.exec();
}

// Milliseconds from the exec of argv to the first "Started" in its output; the program is
// then stopped. -1 when it did not start within 30 s.
double toStarted(const std::vector<std::string> &argv, const std::vector<std::string> &env, const std::string &out)
{
    unlink(out.c_str());
    ChildProcess p;
    const double start = nowMs();
    if (!p.start(argv, out, env))
        return -1;
    const bool started = waitFor([&] { return p.output().find("Started") != std::string::npos; }, 30000, 1);
    const double took = nowMs() - start;
    p.stop(5000);
    return started ? took : -1;
}

double toExit(const std::vector<std::string> &argv, const std::string &out)
{
    ChildProcess p;
    const double start = nowMs();
    if (!p.start(argv, out) || p.exitCode(30000) != 0)
        return -1;
    return nowMs() - start;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::string(argv[1]) == kMinimal)
        return minimalWindow(argc, argv);
    const int rounds = argc > 1 ? atoi(argv[1]) : 5;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    RunRoot &root = RunRoot::shared();
    for (const char *script : {"/sim/db/layout.sh", "/sim/ui/layout.sh"}) {
        std::string command = "sh '" + phone_test::sourceDir() + script + "' '" + root.path() + "' >/dev/null";
        if (system(command.c_str()) != 0)
            return 1;
    }
    writeFile(root.path("/etc/phone.conf"), readFile(phone_test::sourcePath("sim/config/default.conf")) +
                                                "\nconfig.Trace.Quillon Console true\n");
    BrokerProcess broker;
    ChildProcess configd;
    ChildProcess netd;
    if (!broker.start() ||
        !configd.start({buildPath("sim/configd/sim-configd"), root.path("/etc/phone.conf")}, root.path("/var/log/configd.out")) ||
        !configd.waitOutput("configd: connected", 5000) ||
        !netd.start({buildPath("sim/netd/sim-netd"), "--iface", "lo", "--control", "/tmp/sim-netd.ctl"},
                    root.path("/var/log/netd.out")) ||
        !netd.waitOutput("started:", 5000)) {
        fprintf(stderr, "the bus did not start\n");
        return 1;
    }

    const std::vector<std::string> quillonEnv{"PATH=" + phone_test::sourcePath("sim/bin") + ":" + std::string(getenv("PATH"))};
    std::vector<std::string> fetch{buildPath("sim/frametool/frametool")};
    for (const char *section : {"config.Trace", "config.Version", "config.Network", "config.VoIP", "config.System",
                                "config.UserInterface", "config.Features"}) {
        fetch.push_back("--get");
        fetch.push_back(section);
    }
    double ours = 0, window = 0, config = 0;
    for (int i = 0; i < rounds; ++i) {
        const double q = toStarted({buildPath("ui/quillon")}, quillonEnv, root.path("/var/log/quillon.out"));
        const double w = toStarted({argv[0], kMinimal}, {}, root.path("/var/log/minimal.out"));
        const double c = toExit(fetch, root.path("/var/log/fetch.out"));
        if (q < 0 || w < 0 || c < 0) {
            fprintf(stderr, "round %d failed (quillon %.0f, window %.0f, fetch %.0f ms)\n%s", i, q, w, c,
                    readFile(root.path("/var/log/quillon.out")).c_str());
            return 1;
        }
        ours += q;
        window += w;
        config += c;
    }
    ours /= rounds;
    window /= rounds;
    config /= rounds;
    printf("start to window ready: %.0f ms; minimal Qt window %.0f ms; configuration fetch %.0f ms; "
           "ratio %.1f to both together (goal: under 1000 ms)\n",
           ours, window, config, ours / (window + config));
    return 0;
}
