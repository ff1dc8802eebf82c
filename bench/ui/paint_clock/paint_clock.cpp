// A Qt generic plugin that the UI benchmarks load into the program they measure
// (QT_QPA_GENERIC_PLUGINS=paintclock): it writes "paint-end <monotonic us> <paints>" to the
// file named by PAINT_CLOCK_FILE each time a repaint pass has finished painting, and
// "key-press <monotonic us>" when a key press reaches its first receiver, so that a benchmark
// can time start-up or a key to the end of the paint without touching the program.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGenericPlugin>

namespace {

long long monotonicUs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000LL + ts.tv_nsec / 1000;
}

class PaintClock : public QObject {
public:
    explicit PaintClock(int fd) : m_fd(fd) {}
    ~PaintClock() override { close(m_fd); }

    // A repaint pass is an expose or update request whose handling sends the paint events;
    // the filter runs the pass itself to see where it ends, so the object's own filters are
    // skipped for these two event types (the benchmarks' programs install none for them).
    bool eventFilter(QObject *object, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::KeyPress) {
            // A key the receiver ignores goes on to its parents: the first delivery counts.
            // The next press may reuse the event's memory: a release ends the press.
            if (event != m_lastKey)
                put("key-press %lld\n", monotonicUs());
            m_lastKey = event;
            return false;
        }
        if (type == QEvent::KeyRelease) {
            m_lastKey = nullptr;
            return false;
        }
        if (type == QEvent::Paint) {
            ++m_paints;
            return false;
        }
        if ((type != QEvent::UpdateRequest && type != QEvent::Expose) || m_inPass)
            return false;
        const unsigned before = m_paints;
        m_inPass = true;
        object->event(event);
        m_inPass = false;
        if (m_paints != before)
            put("paint-end %lld %u\n", monotonicUs(), m_paints - before);
        return true;
    }

private:
    template <typename... Args>
    void put(const char *format, Args... args)
    {
        char line[64];
        int n = snprintf(line, sizeof line, format, args...);
        if (write(m_fd, line, static_cast<size_t>(n)) != n)
            perror("paint clock");
    }

    const QEvent *m_lastKey = nullptr;
    int m_fd;
    unsigned m_paints = 0;
    bool m_inPass = false;
};

}  // namespace

class PaintClockPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "paint_clock.json")
public:
    QObject *create(const QString &, const QString &) override
    {
        const char *path = getenv("PAINT_CLOCK_FILE");
        int fd = path ? open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644) : -1;
        if (fd < 0 || !QCoreApplication::instance()) {
            fprintf(stderr, "paint clock: no PAINT_CLOCK_FILE or no application\n");
            if (fd >= 0)
                close(fd);
            return nullptr;
        }
        auto *clock = new PaintClock(fd);
        QCoreApplication::instance()->installEventFilter(clock);
        return clock;
    }
};

#include "paint_clock.moc"
