// Round trip and throughput of frames A -> broker -> B -> broker -> A, beside the same
// ping-pong over a raw socketpair; then round trips through a group whose other member has
// stopped reading, beside the same while it reads. Usage: larkspur_bench [iterations]
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "broker_msg.h"
#include "mqueue.h"
#include "testing/BrokerProcess.h"
#include "testing/BusClient.h"

namespace {

const uint8_t CMD_DATA = 0x42;
const uint8_t CMD_STOP = 0x43;

double now_s()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

bool write_all(int fd, const void *buf, size_t n)
{
    const uint8_t *p = static_cast<const uint8_t *>(buf);
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w <= 0) {
            if (w < 0 && errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool read_all(int fd, void *buf, size_t n)
{
    uint8_t *p = static_cast<uint8_t *>(buf);
    while (n > 0) {
        ssize_t r = read(fd, p, n);
        if (r <= 0) {
            if (r < 0 && errno == EINTR)
                continue;
            return false;
        }
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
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

struct result {
    double rtt_us;       /* median of the round trips */
    double rtt_mean_us;
    double frames_per_s;
};

/* A's side over fd, with B's echo on echo_fd in a process of its own, as modules are. */
result measure(int fd, int echo_fd, uint8_t a, uint8_t b, size_t payload, int iterations)
{
    pid_t echo = fork();
    if (echo == 0) {
        close(fd);
        echo_loop(echo_fd, b, a, payload);
        _exit(0);
    }
    close(echo_fd);
    std::vector<uint8_t> out = make_frame(a, b, payload, CMD_DATA);
    std::vector<uint8_t> in(out.size());
    result r = {};

    for (int i = 0; i < iterations / 10; i++) /* warm-up */
        if (!write_all(fd, out.data(), out.size()) || !read_frame(fd, in))
            exit(1);
    // The median keeps a busy machine's scheduling spikes out of the comparison.
    std::vector<double> rtt(iterations);
    double t0 = now_s();
    for (int i = 0; i < iterations; i++) {
        double t = now_s();
        if (!write_all(fd, out.data(), out.size()) || !read_frame(fd, in)) {
            fprintf(stderr, "ping-pong broke off\n");
            exit(1);
        }
        rtt[i] = (now_s() - t) * 1e6;
    }
    r.rtt_mean_us = (now_s() - t0) / iterations * 1e6;
    std::sort(rtt.begin(), rtt.end());
    r.rtt_us = rtt[rtt.size() / 2];

    // Throughput: a writer keeps up to WINDOW frames on the way while this thread takes the
    // echoes. The broker drops the oldest frames of a reader that falls far behind, so the
    // senders here, like modules, do not run unboundedly ahead of their reader.
    const int WINDOW = 64;
    int burst = iterations * 2;
    std::mutex mu;
    std::condition_variable taken;
    int received = 0;
    t0 = now_s();
    std::thread writer([&] {
        for (int i = 0; i < burst; i++) {
            {
                std::unique_lock<std::mutex> lock(mu);
                taken.wait(lock, [&] { return i - received < WINDOW; });
            }
            if (!write_all(fd, out.data(), out.size()))
                return;
        }
    });
    for (int i = 0; i < burst; i++) {
        if (!read_frame(fd, in)) {
            fprintf(stderr, "stream broke off\n");
            exit(1);
        }
        std::lock_guard<std::mutex> lock(mu);
        received = i + 1;
        taken.notify_one();
    }
    r.frames_per_s = burst / (now_s() - t0);
    writer.join();

    std::vector<uint8_t> stop = make_frame(a, b, payload, CMD_STOP);
    write_all(fd, stop.data(), stop.size());
    read_frame(fd, in);
    waitpid(echo, nullptr, 0);
    return r;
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
    int iterations = argc > 1 ? atoi(argv[1]) : 20000;
    if (iterations < 100)
        iterations = 100;
    signal(SIGPIPE, SIG_IGN);

    phone_test::BrokerProcess broker(phone_test::BrokerProcess::OwnRoot);
    if (!broker.start({})) {
        fprintf(stderr, "broker did not report ready\n");
        return 1;
    }
    int a = broker.connectModule(MODULE_VOIP);
    if (a < 0) {
        fprintf(stderr, "broker does not serve module %d\n", MODULE_VOIP);
        return 1;
    }

    printf("%-8s %-8s %12s %12s %14s %10s\n", "payload", "path", "rtt_med_us", "rtt_mean_us",
           "frames/s", "MiB/s");
    int status = 0;
    for (size_t payload : {size_t(64), size_t(4096)}) {
        int sp[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, sp);
        result raw = measure(sp[0], sp[1], MODULE_VOIP, MODULE_PHONE, payload, iterations);
        close(sp[0]);
        // B connects anew each round: the slot is free once the last echo process has gone.
        int b = -1;
        for (int tries = 0; tries < 100 && b < 0; tries++) {
            b = phone_test::connectUnix(broker.socketPath(MODULE_PHONE));
            if (b >= 0 && !phone_test::waitServed(b, MODULE_PHONE, 50)) {
                close(b);
                b = -1;
            }
        }
        if (b < 0) {
            fprintf(stderr, "broker does not serve module %d\n", MODULE_PHONE);
            return 1;
        }
        result relay = measure(a, b, MODULE_VOIP, MODULE_PHONE, payload, iterations);
        double frame = BROKER_HEADER_LEN + payload;
        for (auto [name, r] : {std::pair{"raw", raw}, std::pair{"broker", relay}})
            printf("%-8zu %-8s %12.2f %12.2f %14.0f %10.1f\n", payload, name, r.rtt_us,
                   r.rtt_mean_us, r.frames_per_s, r.frames_per_s * frame / 1048576.0);
        double ratio = relay.rtt_us / raw.rtt_us;
        printf("%-8zu ratio    median rtt broker/raw %.2f (target <= 2.50), throughput raw/broker %.2f\n",
               payload, ratio, raw.frames_per_s / relay.frames_per_s);
        if (ratio > 2.5)
            status = 2;
    }

    if (stalled_reader_case(1000) != 0)
        status = 2;
    if (inbox_wait_case() != 0)
        status = 2;
    return status;
}
