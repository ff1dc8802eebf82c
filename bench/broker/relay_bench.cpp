// Round trip and throughput (exactly 8 frames in flight) of frames A -> broker -> B -> broker
// -> A, beside the same over a raw socketpair, through a bare relay process built as the broker
// is (a thread per connection that waits, reads and sends, nothing else: the floor for that
// build) and, when dbus-daemon is installed, a method call and its return through a private
// dbus-daemon; the paths take turns in blocks within each of 3 rounds, so the figures are
// ratios under the same load. Then round trips through a group
// whose other member has stopped reading, beside the same while it reads.
// Usage: larkspur_bench [round trips per path and round]
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "broker_msg.h"
#include "dbus_wire.h"
#include "stream_io.h"
#include "mqueue.h"
#include "testing/BrokerProcess.h"
#include "testing/BusClient.h"
#include "testing/ChildProcess.h"
#include "testing/Deadline.h"
#include "testing/ProcessStats.h"

using phone_test::median;

namespace {

const uint8_t CMD_DATA = 0x42;
const uint8_t CMD_STOP = 0x43;

double now_s()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

/* Reads one frame into buf (sized for the largest frame). */
bool read_frame(int fd, std::vector<uint8_t> &buf)
{
    if (!read_all(fd, buf.data(), BROKER_HEADER_LEN))
        return false;
    broker_msg *h = reinterpret_cast<broker_msg *>(buf.data());
    return read_all(fd, buf.data() + BROKER_HEADER_LEN, h->len);
}

std::vector<uint8_t> make_frame(uint8_t src, uint8_t dst, size_t payload, uint8_t cmd)
{
    std::vector<uint8_t> f(BROKER_HEADER_LEN + payload, 0x5A);
    broker_msg *h = reinterpret_cast<broker_msg *>(f.data());
    h->magic[0] = BROKER_MAGIC0;
    h->magic[1] = BROKER_MAGIC1;
    h->src = src;
    h->dst = dst;
    h->len = static_cast<uint32_t>(payload);
    h->seq = 0;
    h->payload[0] = cmd;
    return f;
}

/* B's side: sends every frame back to A until the stop frame. */
void echo_loop(int fd, uint8_t self, uint8_t peer, size_t max_payload)
{
    std::vector<uint8_t> buf(BROKER_HEADER_LEN + max_payload);
    while (read_frame(fd, buf)) {
        broker_msg *h = reinterpret_cast<broker_msg *>(buf.data());
        bool stop = h->payload[0] == CMD_STOP;
        h->src = self;
        h->dst = peer;
        if (!write_all(fd, buf.data(), BROKER_HEADER_LEN + h->len) || stop)
            return;
    }
}

/* One request/reply path from A to an echo in a process of its own, as modules are. */
class Path {
public:
    explicit Path(const char *name) : m_name(name) {}
    virtual ~Path() = default;
    const char *name() const { return m_name; }
    virtual bool send(size_t payload) = 0;
    virtual bool receive() = 0;
    /* Ends the echo process. */
    virtual void stop() = 0;
    /* The process that relays between the two ends, -1 for a direct path. */
    pid_t relay() const { return m_relay; }
    void setRelay(pid_t pid) { m_relay = pid; }

protected:
    pid_t m_echo = -1;

private:
    const char *m_name;
    pid_t m_relay = -1;
};

/* Broker frames over fd: a raw socketpair or a connection to the broker. */
class FramePath : public Path {
public:
    FramePath(const char *name, int fd, int echo_fd, uint8_t a, uint8_t b, size_t max_payload)
        : Path(name), m_fd(fd), m_a(a), m_b(b), m_in(BROKER_HEADER_LEN + max_payload)
    {
        m_echo = fork();
        if (m_echo == 0) {
            close(fd);
            echo_loop(echo_fd, b, a, max_payload);
            _exit(0);
        }
        close(echo_fd);
    }
    bool send(size_t payload) override
    {
        if (m_out.size() != BROKER_HEADER_LEN + payload)
            m_out = make_frame(m_a, m_b, payload, CMD_DATA);
        return write_all(m_fd, m_out.data(), m_out.size());
    }
    bool receive() override { return read_frame(m_fd, m_in); }
    void stop() override
    {
        std::vector<uint8_t> stop = make_frame(m_a, m_b, 1, CMD_STOP);
        if (write_all(m_fd, stop.data(), stop.size()))
            read_frame(m_fd, m_in);
        waitpid(m_echo, nullptr, 0);
        close(m_fd);
    }

private:
    int m_fd;
    uint8_t m_a, m_b;
    std::vector<uint8_t> m_out, m_in;
};

/* A process of its own that relays between left and right as the broker's relay threads do,
 * one thread per side: wait for input, read what is there, send it on. Ends when either side
 * ends. Returns its pid; the caller reaps it. */
pid_t start_bare_relay(int left, int right, const std::vector<int> &not_ours)
{
    pid_t pid = fork();
    if (pid != 0) {
        close(left);
        close(right);
        return pid;
    }
    for (int fd : not_ours)
        close(fd);
    auto pump = [](int in, int out) {
        std::vector<uint8_t> buf(65536);
        for (;;) {
            struct pollfd pfd = {in, POLLIN, 0};
            poll(&pfd, 1, -1);
            ssize_t r = read(in, buf.data(), buf.size());
            if (r <= 0 || !write_all(out, buf.data(), static_cast<size_t>(r)))
                break;
        }
        shutdown(out, SHUT_RDWR);
    };
    std::thread other(pump, right, left);
    pump(left, right);
    other.join();
    _exit(0);
}

/* Method calls with a byte array through a dbus-daemon, answered by a second connection. */
class BusPath : public Path {
public:
    BusPath(int fd, int echo_fd, const std::string &echo_name)
        : Path("dbus"), m_fd(fd), m_dest(echo_name)
    {
        m_echo = fork();
        if (m_echo == 0) {
            close(fd);
            dbus_wire::Message m;
            uint32_t serial = 1;
            while (dbus_wire::readMessage(echo_fd, &m)) {
                if (m.type != dbus_wire::MethodCall)
                    continue; /* NameAcquired and the like */
                std::vector<uint8_t> r = dbus_wire::returnFor(m, ++serial);
                if (!write_all(echo_fd, r.data(), r.size()) || m.member == "Stop")
                    break;
            }
            _exit(0);
        }
        close(echo_fd);
    }
    bool send(size_t payload) override
    {
        if (m_payload != payload) {
            m_out = dbus_wire::methodCall(m_dest, "Echo", 0, payload);
            m_payload = payload;
        }
        dbus_wire::setSerial(m_out, ++m_serial);
        return write_all(m_fd, m_out.data(), m_out.size());
    }
    bool receive() override
    {
        while (dbus_wire::readMessage(m_fd, &m_in)) {
            if (m_in.type == dbus_wire::MethodReturn)
                return true;
            if (m_in.type == dbus_wire::Error) {
                fprintf(stderr, "dbus: %s\n", m_in.errorName.c_str());
                return false;
            }
        }
        return false;
    }
    void stop() override
    {
        std::vector<uint8_t> stop = dbus_wire::methodCall(m_dest, "Stop", ++m_serial, 0);
        if (write_all(m_fd, stop.data(), stop.size()))
            receive();
        waitpid(m_echo, nullptr, 0);
        close(m_fd);
    }

private:
    int m_fd;
    std::string m_dest;
    uint32_t m_serial = 1;
    size_t m_payload = SIZE_MAX;
    std::vector<uint8_t> m_out;
    dbus_wire::Message m_in;
};

/* A private session bus of its own (never the user's or the system's), in a fresh directory. */
class PrivateBus {
public:
    static bool installed()
    {
        const char *path = getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/bin";
        size_t start = 0;
        while (start <= dirs.size()) {
            size_t end = dirs.find(':', start);
            std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!dir.empty() && access((dir + "/dbus-daemon").c_str(), X_OK) == 0)
                return true;
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        return false;
    }
    bool start()
    {
        const char *tmp = getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/larkspur-bench-bus.XXXXXX";
        if (!mkdtemp(&tmpl[0]))
            return false;
        m_dir = tmpl;
        FILE *f = fopen((m_dir + "/bus.conf").c_str(), "w");
        if (!f)
            return false;
        fprintf(f,
                "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig>\n"
                "  <type>session</type>\n"
                "  <listen>unix:path=%s/bus</listen>\n"
                "  <auth>EXTERNAL</auth>\n"
                "  <policy context=\"default\">\n"
                "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                "    <allow receive_sender=\"*\"/>\n"
                "    <allow own=\"*\"/>\n"
                "  </policy>\n"
                "</busconfig>\n",
                m_dir.c_str());
        fclose(f);
        if (!m_daemon.start({"dbus-daemon", "--config-file=" + m_dir + "/bus.conf", "--nofork",
                             "--print-address=1"},
                            m_dir + "/daemon.out"))
            return false;
        if (!m_daemon.waitOutput("unix:", phone_test::kPeerStartMs)) {
            fprintf(stderr, "dbus-daemon did not start: %s\n", m_daemon.output().c_str());
            return false;
        }
        return true;
    }
    std::string socketPath() const { return m_dir + "/bus"; }
    pid_t pid() const { return m_daemon.pid(); }
    ~PrivateBus()
    {
        m_daemon.stop();
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir);
    }

private:
    std::string m_dir;
    phone_test::ChildProcess m_daemon;
};

const int WINDOW = 8;

/* n frames with exactly WINDOW of them on the way until the last ones are sent: each echo
 * taken lets the next frame go. Seconds taken. */
double window_run(Path &p, size_t payload, int n)
{
    auto broke = [&] {
        fprintf(stderr, "%s: stream broke off\n", p.name());
        exit(1);
    };
    double t0 = now_s();
    int sent = 0;
    for (; sent < std::min(WINDOW, n); sent++)
        if (!p.send(payload))
            broke();
    for (int got = 0; got < n; got++) {
        if (!p.receive() || (sent < n && !p.send(payload)))
            broke();
        if (sent < n)
            sent++;
    }
    return now_s() - t0;
}

struct spread {
    double min, med, max;
};

spread spread_of(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

/* One round: every path's round trips and windowed stream, in blocks taken in turn (the first
 * path moves each block) so load on the machine falls on all of them alike. Per path the
 * median round trip (us), frames per second, and the times its relay went to sleep per round
 * trip (each one a wake-up on the way; the load on the machine does not change the count). */
void round_of(std::vector<Path *> &paths, size_t payload, int iterations, std::vector<double> &rtt_us,
              std::vector<double> &fps, std::vector<double> &relay_wakeups)
{
    const int blocks = 10;
    size_t n = paths.size();
    std::vector<std::vector<double>> samples(n);
    std::vector<double> stream_s(n, 0.0);
    std::vector<uint64_t> sleeps(n, 0);
    int per_block = std::max(1, iterations / blocks);
    for (int block = 0; block < blocks; block++) {
        for (size_t k = 0; k < n; k++) {
            size_t i = (block + k) % n;
            Path &p = *paths[i];
            uint64_t before = p.relay() > 0 ? phone_test::sampleProcess(p.relay()).voluntary : 0;
            for (int j = 0; j < per_block; j++) {
                double t = now_s();
                if (!p.send(payload) || !p.receive()) {
                    fprintf(stderr, "%s: ping-pong broke off\n", p.name());
                    exit(1);
                }
                samples[i].push_back((now_s() - t) * 1e6);
            }
            if (p.relay() > 0)
                sleeps[i] += phone_test::sampleProcess(p.relay()).voluntary - before;
        }
        for (size_t k = 0; k < n; k++) {
            size_t i = (block + k) % n;
            stream_s[i] += window_run(*paths[i], payload, 2 * per_block);
        }
    }
    rtt_us.resize(n);
    fps.resize(n);
    relay_wakeups.resize(n);
    for (size_t i = 0; i < n; i++) {
        rtt_us[i] = median(samples[i]);
        fps[i] = 2.0 * per_block * blocks / stream_s[i];
        relay_wakeups[i] = paths[i]->relay() > 0 ? static_cast<double>(sleeps[i]) / (per_block * blocks) : 0.0;
    }
}

struct latency {
    double median_ms, p99_ms, max_ms;
};

/* Round trips A -> group 0x81 -> B -> A, the group holding the stalled module first. */
latency group_round_trips(int a, int b, int rounds)
{
    std::vector<double> rtt;
    rtt.reserve(rounds);
    std::thread echo([&] {
        phone_test::BusFrame f;
        for (int i = 0; i < rounds; i++)
            if (!phone_test::recvFrame(b, &f, 10000) ||
                !phone_test::sendFrame(b, MODULE_PHONE, MODULE_VOIP, {0x32}, f.seq))
                return;
    });
    for (int i = 0; i < rounds; i++) {
        double t = now_s();
        phone_test::BusFrame f;
        if (!phone_test::sendFrame(a, MODULE_VOIP, 0x81, {0x31}, i) || !phone_test::recvFrame(a, &f, 10000)) {
            fprintf(stderr, "group exchange broke off at round %d\n", i);
            exit(1);
        }
        rtt.push_back((now_s() - t) * 1e3);
    }
    echo.join();
    std::sort(rtt.begin(), rtt.end());
    return {rtt[rtt.size() / 2], rtt[rtt.size() * 99 / 100], rtt.back()};
}

/* Two modules exchange through a group whose first member reads nothing while a fourth module
 * floods it; the baseline is the same exchange while that member reads. Each round trip is to
 * stay within 50 ms. Returns 2 when one does not. */
int stalled_reader_case(int rounds)
{
    // The cut-off is put out of reach so the member stays stalled for the whole measurement.
    phone_test::BrokerProcess broker(phone_test::BrokerProcess::OwnRoot);
    if (!broker.start({"tracelevel=2", "traceoutput=0"}, {"LARKSPUR_SEND_TIMEOUT_S=3600"})) {
        fprintf(stderr, "broker did not report ready\n");
        exit(1);
    }
    int stalled = broker.connectModule(MODULE_MEDIA);
    int flooder = broker.connectModule(MODULE_TR069);
    int a = broker.connectModule(MODULE_VOIP);
    int b = broker.connectModule(MODULE_PHONE);
    for (auto [fd, id] : {std::pair{stalled, MODULE_MEDIA}, std::pair{b, MODULE_PHONE}}) {
        phone_test::BusFrame ack;
        if (!phone_test::sendFrame(fd, id, MODULE_BROKER, {eGroupRegister, 0x81}) ||
            !phone_test::recvFrame(fd, &ack)) {
            fprintf(stderr, "group join failed\n");
            exit(1);
        }
    }

    std::atomic<bool> reading{true};
    std::thread drain([&] {
        phone_test::BusFrame f;
        while (reading)
            phone_test::recvFrame(stalled, &f, 20);
    });
    latency base = group_round_trips(a, b, rounds);
    reading = false;
    drain.join();

    for (int i = 0; i < 192; i++) /* beyond the member's socket and its 8 MiB queue */
        phone_test::sendFrame(flooder, MODULE_TR069, MODULE_MEDIA, std::vector<uint8_t>(65536, 0x77), i);
    if (!broker.waitOut("Media module: queue full, oldest frame dropped\n", 20000)) {
        fprintf(stderr, "the flood did not reach the stalled module's queue\n");
        exit(1);
    }
    latency stalled_rtt = group_round_trips(a, b, rounds);

    printf("\ngroup round trips with a stalled, flooded first member, %d rounds (ms)\n", rounds);
    printf("%-10s %10s %10s %10s\n", "case", "median", "p99", "max");
    for (auto [name, l] : {std::pair{"reading", base}, std::pair{"stalled", stalled_rtt}})
        printf("%-10s %10.3f %10.3f %10.3f\n", name, l.median_ms, l.p99_ms, l.max_ms);
    printf("ratio      median stalled/reading %.2f, max %.2f ms (target: each round trip <= 50 ms)\n",
           stalled_rtt.median_ms / base.median_ms, stalled_rtt.max_ms);
    return stalled_rtt.max_ms > 50.0 ? 2 : 0;
}

/* The inbox's pop on an empty queue waits its one second, against a plain sleep of 1 s. */
int inbox_wait_case()
{
    mqueue q;
    if (mqueue_init(&q, 4) < 0)
        return 2;
    double t0 = now_s();
    mqueue_pop(&q);
    double waited = now_s() - t0;
    t0 = now_s();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    double slept = now_s() - t0;
    mqueue_destroy(&q, false);
    printf("\ninbox pop on empty: waited %.3f s, plain sleep %.3f s, ratio %.2f (target 0.9..2.0 s)\n", waited,
           slept, waited / slept);
    return waited > 0.9 && waited < 2.0 ? 0 : 2;
}

}  // namespace

int main(int argc, char **argv)
{
    int iterations = argc > 1 ? atoi(argv[1]) : 10000;
    if (iterations < 100)
        iterations = 100;
    const int rounds = 3;
    const size_t max_payload = 4096;
    signal(SIGPIPE, SIG_IGN);
    printf("machine: %ld cores, load average at start %s\n", sysconf(_SC_NPROCESSORS_ONLN), phone_test::loadAverage().c_str());

    phone_test::BrokerProcess broker(phone_test::BrokerProcess::OwnRoot);
    if (!broker.start({})) {
        fprintf(stderr, "broker did not report ready\n");
        return 1;
    }
    // Both ends are this bench's own connections, closed by their paths.
    int a = phone_test::connectUnix(broker.socketPath(MODULE_VOIP));
    int b = phone_test::connectUnix(broker.socketPath(MODULE_PHONE));
    if (a < 0 || b < 0 || !phone_test::waitServed(a, MODULE_VOIP) || !phone_test::waitServed(b, MODULE_PHONE)) {
        fprintf(stderr, "broker does not serve modules %d and %d\n", MODULE_VOIP, MODULE_PHONE);
        return 1;
    }
    int sp[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sp) < 0)
        return 1;
    std::vector<std::unique_ptr<Path>> owned;
    owned.push_back(std::make_unique<FramePath>("raw", sp[0], sp[1], MODULE_VOIP, MODULE_PHONE, max_payload));
    owned.push_back(std::make_unique<FramePath>("broker", a, b, MODULE_VOIP, MODULE_PHONE, max_payload));
    owned.back()->setRelay(broker.pid());
    int left[2], right[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, left) < 0 || socketpair(AF_UNIX, SOCK_STREAM, 0, right) < 0)
        return 1;
    pid_t bare = start_bare_relay(left[1], right[0], {left[0], right[1], sp[0], a, b});
    owned.push_back(std::make_unique<FramePath>("bare", left[0], right[1], MODULE_VOIP, MODULE_PHONE, max_payload));
    owned.back()->setRelay(bare);

    std::unique_ptr<PrivateBus> bus;
    if (!PrivateBus::installed()) {
        printf("dbus-daemon is not installed: no bus round trip beside the broker\n");
    } else {
        bus = std::make_unique<PrivateBus>();
        std::string a_name, b_name;
        int da = -1, db = -1;
        if (!bus->start() || (da = dbus_wire::connectBus(bus->socketPath(), &a_name)) < 0 ||
            (db = dbus_wire::connectBus(bus->socketPath(), &b_name)) < 0) {
            fprintf(stderr, "private dbus-daemon unusable\n");
            return 1;
        }
        owned.push_back(std::make_unique<BusPath>(da, db, b_name));
        owned.back()->setRelay(bus->pid());
    }
    std::vector<Path *> paths;
    for (auto &p : owned)
        paths.push_back(p.get());

    printf("%d rounds per payload; each round %d round trips and %d frames with exactly %d in flight\n"
           "per path, the paths interleaved in 10 blocks. Figures: min/median/max over the rounds.\n",
           rounds, iterations, 2 * iterations, WINDOW);
    int status = 0;
    for (size_t payload : {size_t(64), max_payload}) {
        std::vector<double> rtt, fps, wakeups;
        round_of(paths, payload, iterations / 10, rtt, fps, wakeups); /* warm-up */
        std::vector<std::vector<double>> rtt_r(paths.size()), fps_r(paths.size()), wake_r(paths.size());
        std::vector<double> relay_ratio, bare_ratio, over_bare, bus_ratio, relay_vs_bus, tp_ratio;
        for (int r = 0; r < rounds; r++) {
            round_of(paths, payload, iterations, rtt, fps, wakeups);
            for (size_t i = 0; i < paths.size(); i++) {
                rtt_r[i].push_back(rtt[i]);
                wake_r[i].push_back(wakeups[i]);
                fps_r[i].push_back(fps[i]);
            }
            relay_ratio.push_back(rtt[1] / rtt[0]);
            tp_ratio.push_back(fps[0] / fps[1]);
            bare_ratio.push_back(rtt[2] / rtt[0]);
            over_bare.push_back(rtt[1] / rtt[2]);
            if (paths.size() > 3) {
                bus_ratio.push_back(rtt[3] / rtt[0]);
                relay_vs_bus.push_back(rtt[1] / rtt[3]);
            }
        }
        printf("\npayload %zu bytes\n%-8s %28s %34s %16s\n", payload, "path", "median round trip us",
               "frames/s, 8 in flight", "relay sleeps/rt");
        for (size_t i = 0; i < paths.size(); i++) {
            spread r = spread_of(rtt_r[i]), f = spread_of(fps_r[i]), w = spread_of(wake_r[i]);
            printf("%-8s %9.1f /%9.1f /%9.1f %11.0f /%10.0f /%10.0f", paths[i]->name(), r.min, r.med, r.max,
                   f.min, f.med, f.max);
            if (paths[i]->relay() > 0)
                printf(" %9.2f", w.med);
            printf("\n");
        }
        spread rr = spread_of(relay_ratio), tp = spread_of(tp_ratio);
        bool met = rr.med <= 2.0;
        printf("broker/raw round trip  %.2f / %.2f / %.2f   goal <= 2.00: %s\n", rr.min, rr.med, rr.max,
               met ? "met" : "NOT met");
        printf("raw/broker throughput  %.2f / %.2f / %.2f\n", tp.min, tp.med, tp.max);
        spread fr = spread_of(bare_ratio), ob = spread_of(over_bare);
        printf("bare/raw round trip    %.2f / %.2f / %.2f   (a bare relay, a thread per connection)\n", fr.min,
               fr.med, fr.max);
        printf("broker/bare round trip %.2f / %.2f / %.2f\n", ob.min, ob.med, ob.max);
        if (!bus_ratio.empty()) {
            spread br = spread_of(bus_ratio), rb = spread_of(relay_vs_bus);
            printf("dbus/raw round trip    %.2f / %.2f / %.2f\n", br.min, br.med, br.max);
            printf("broker/dbus round trip %.2f / %.2f / %.2f\n", rb.min, rb.med, rb.max);
        }
        if (!met)
            status = 2;
    }
    for (Path *p : paths)
        p->stop();
    waitpid(bare, nullptr, 0);
    bus.reset();
    printf("load average at end %s\n", phone_test::loadAverage().c_str());

    if (stalled_reader_case(1000) != 0)
        status = 2;
    if (inbox_wait_case() != 0)
        status = 2;
    return status;
}
