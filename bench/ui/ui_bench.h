// What the UI program's benchmarks share: the bus it needs (broker, configuration and network
// stand-ins) in the shared run root with the UI's files laid out, the paint clock (a plugin
// that logs the end of each repaint pass in the measured program), and a minimal Qt window as
// the baseline beside it.
#ifndef BENCH_UI_BENCH_H
#define BENCH_UI_BENCH_H

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QSocketNotifier>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/BrokerProcess.h"
#include "testing/ChildProcess.h"
#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/ProcessStats.h"
#include "testing/RunRoot.h"

namespace ui_bench {

inline long long monotonicUs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000LL + ts.tv_nsec / 1000;
}

// The broker, sim-configd and sim-netd in the shared run root, with the UI's files in it.
class Bus {
public:
    bool start()
    {
        phone_test::RunRoot &root = phone_test::RunRoot::shared();
        for (const char *script : {"/sim/db/layout.sh", "/sim/ui/layout.sh"}) {
            phone_test::ChildProcess layout;
            if (!layout.start({"sh", phone_test::sourceDir() + script, root.path()}, "") ||
                layout.exitCode(phone_test::kPeerStartMs) != 0)
                return false;
        }
        phone_test::writeFile(root.path("/etc/phone.conf"),
                              phone_test::readFile(phone_test::sourcePath("sim/config/default.conf")) +
                                  "\nconfig.Trace.Quillon Console true\n");
        return broker.start() &&
               configd.start({phone_test::buildPath("sim/configd/sim-configd"), root.path("/etc/phone.conf")},
                             root.path("/var/log/configd.out")) &&
               configd.waitOutput("configd: connected", phone_test::kPeerStartMs) &&
               netd.start({phone_test::buildPath("sim/netd/sim-netd"), "--iface", "lo", "--control",
                           root.path("/tmp/sim-netd.ctl")},
                          root.path("/var/log/netd.out")) &&
               netd.waitOutput("started:", phone_test::kPeerStartMs);
    }
    std::string path(const std::string &devicePath) const { return phone_test::RunRoot::shared().path(devicePath); }
    // The environment of the UI program: the stand-in tools first in PATH.
    static std::vector<std::string> quillonEnv()
    {
        return {"PATH=" + phone_test::sourcePath("sim/bin") + ":" + std::string(getenv("PATH"))};
    }

    phone_test::BrokerProcess broker;
    phone_test::ChildProcess configd, netd;
};

// The paint clock's log of one program: the end times (monotonic us) of its repaint passes.
class PaintLog {
public:
    explicit PaintLog(std::string file) : m_file(std::move(file)) { unlink(m_file.c_str()); }
    // What the program's environment needs to load the clock and write here.
    std::vector<std::string> env() const
    {
        return {"QT_QPA_GENERIC_PLUGINS=paintclock",
                "QT_PLUGIN_PATH=" + phone_test::buildPath("bench/ui/plugins"), "PAINT_CLOCK_FILE=" + m_file};
    }
    void reset()
    {
        unlink(m_file.c_str());
        m_read = 0;
    }
    // The end of the first pass after the time `after`, waiting for it up to timeoutMs; -1 when
    // none came.
    long long endAfter(long long after, int timeoutMs) { return next("paint-end", after, timeoutMs); }
    // The time of the first line of kind tag ("paint-end", "key-press") after `after` and after
    // the lines already read.
    long long next(const std::string &tag, long long after, int timeoutMs)
    {
        long long found = -1;
        const std::string format = tag + " %lld";
        phone_test::waitFor(
            [&] {
                std::string text = phone_test::readFile(m_file);
                size_t at = m_read;
                for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
                    long long t = 0;
                    if (sscanf(text.c_str() + at, format.c_str(), &t) == 1 && t > after) {
                        found = t;
                        m_read = nl + 1;
                        return true;
                    }
                }
                m_read = at;
                return false;
            },
            timeoutMs, 1);
        return found;
    }

private:
    std::string m_file;
    size_t m_read = 0;
};

// The baseline program: an 800 x 480 label that prints "Started" once shown and, given a FIFO,
// shows the count of bytes read from it, one repaint per byte.
inline int minimalWindow(int argc, char **argv, const char *fifo)
{
    QApplication app(argc, argv);
    QLabel label("0");
    label.resize(800, 480);
    label.show();
    int count = 0;
    QSocketNotifier *notifier = nullptr;
    if (fifo) {
        // Read and write so that the FIFO never reads as closed between writers.
        int fd = open(fifo, O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return 1;
        notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, [&, fd] {
            char buf[64];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) {
                count += static_cast<int>(n);
                label.setText(QString::number(count));
            }
        });
    }
    printf("Started\n");
    fflush(stdout);
    return app.exec();
}

struct Spread {
    double min, median, p95, max;
};

inline Spread spreadOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.empty())
        return {0, 0, 0, 0};
    return {v.front(), v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 95 / 100)], v.back()};
}

}  // namespace ui_bench

#endif
