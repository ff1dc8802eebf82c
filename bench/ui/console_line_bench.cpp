// One echo frame through the expansion-module line: ExtConsoleManager::sendMessage, the pty,
// the module simulator's echo, the receiver's state machine and the dispatch to the console,
// beside a bare pty pair that moves the same bytes both ways in the same run. 64- and
// 5120-byte payloads. Prints the median microseconds per frame and the ratio.
// Usage: quillon_console_line_bench [round-trips]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "console/ExtConsoleManager.h"
#include "console/Frame.h"
#include "console_bench.h"
#include "simulator.h"
#include "testing/Files.h"
#include "testing/ProcessStats.h"
#include "testing/RunRoot.h"

using phone_test::median;

namespace {

double nowUs()
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool readAll(int fd, uint8_t *p, size_t n)
{
    while (n > 0) {
        ssize_t got = read(fd, p, n);
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            return false;
        }
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

bool writeAll(int fd, const uint8_t *p, size_t n)
{
    while (n > 0) {
        ssize_t put = write(fd, p, n);
        if (put <= 0) {
            if (put < 0 && errno == EINTR)
                continue;
            return false;
        }
        p += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

// The same bytes over a raw pty pair with the same threads as the line: the caller writes,
// an echo thread answers on the master side, a reader thread takes the answer off the slave
// and counts it, and the caller waits for the count as it does for the receiver's.
double barePty(size_t out, size_t back, int rounds)
{
    int master, slave;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return -1;
    termios raw;
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    std::thread echo([&] {
        std::vector<uint8_t> in(out), reply(back, 0x5A);
        for (int i = 0; i < rounds; i++)
            if (!readAll(master, in.data(), out) || !writeAll(master, reply.data(), back))
                return;
    });
    std::atomic<int> answers{0};
    std::thread reader([&] {
        std::vector<uint8_t> answer(back);
        for (int i = 0; i < rounds; i++) {
            if (!readAll(slave, answer.data(), back))
                return;
            answers.store(i + 1, std::memory_order_release);
        }
    });
    std::vector<uint8_t> request(out, 0xA5);
    std::vector<double> times;
    for (int i = 0; i < rounds; i++) {
        const double start = nowUs();
        if (!writeAll(slave, request.data(), out))
            break;
        while (answers.load(std::memory_order_acquire) <= i)
            std::this_thread::yield();
        times.push_back(nowUs() - start);
    }
    const double us = median(times);
    echo.join();
    reader.join();
    close(master);
    close(slave);
    return us;
}

// Echo requests (CMD 0, OP 3) to module 1, each waited for until the receiver counted its
// answer.
double throughManager(ExtConsole::ExtConsoleManager &manager, int valueSize, int rounds)
{
    QByteArray payload(3 + valueSize, 'e');
    payload[0] = 0;
    payload[1] = 0;
    payload[2] = 3;
    int good = 0;
    manager.lineStatistics(&good, nullptr);
    std::vector<double> times;
    for (int i = 0; i < rounds; i++) {
        const double start = nowUs();
        payload[0] = static_cast<char>(i);
        if (manager.sendMessage(1, payload) < 0)
            return -1;
        int now = good;
        while (now == good) {
            std::this_thread::yield();
            manager.lineStatistics(&now, nullptr);
        }
        good = now;
        times.push_back(nowUs() - start);
    }
    return median(times);
}

}  // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? atoi(argv[1]) : 2000;
    phone_test::RunRoot &root = phone_test::RunRoot::shared();
    if (!console_bench::layOutRoot())
        return 1;
    QCoreApplication app(argc, argv);

    consolesim::Simulator sim(root.path(), 1);
    if (!sim.ok())
        return 1;
    auto *manager = console_bench::startManager();
    if (!manager)
        return 1;

    printf("%-8s %14s %14s %8s\n", "payload", "line us/frame", "bare pty us", "ratio");
    for (int valueSize : {61, 5117}) {
        const size_t out = static_cast<size_t>(ExtConsole::kHeaderSize + 3 + valueSize + 2);
        throughManager(*manager, valueSize, rounds / 10);  // warm-up
        const double line = throughManager(*manager, valueSize, rounds);
        const double bare = barePty(out, out, rounds);
        printf("%-8d %14.2f %14.2f %8.3f\n", 3 + valueSize, line, bare, bare > 0 ? line / bare : 0.0);
    }
    delete manager;
    return 0;
}
