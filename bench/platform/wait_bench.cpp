// How closely the platform's waits keep their time: runExec's time-out, waitTimer, the parley
// queue's time-out and the end of a queue wait when a frame arrives, each beside the plain
// system wait of the same length measured in the same run.
// Usage: platform_wait_bench [rounds]
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "phone/parley.h"
#include "phone/sundry.h"
#include "testing/BrokerProcess.h"
#include "testing/BusClient.h"
#include "testing/RunRoot.h"

namespace {

double now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

template <class F> double mean_ms(int rounds, F f)
{
    double total = 0;
    for (int i = 0; i < rounds; i++) {
        double t0 = now_ms();
        f();
        total += now_ms() - t0;
    }
    return total / rounds;
}

void row(const char *what, double ours, double baseline)
{
    printf("%-44s %9.2f ms  baseline %9.2f ms  ratio %.2f\n", what, ours, baseline, baseline > 0 ? ours / baseline : 0);
}

}  // namespace

int main(int argc, char **argv)
{
    int rounds = argc > 1 ? atoi(argv[1]) : 10;
    if (rounds < 1)
        rounds = 1;
    phone_test::RunRoot::shared();

    // A 150 ms time-out on a command that would run 30 s, beside spawning sleep and killing it
    // after 150 ms by hand.
    const char *slow[] = {"sleep", "30", nullptr};
    double exec = mean_ms(rounds, [&] { runExec(slow, 150); });
    double by_hand = mean_ms(rounds, [&] {
        pid_t pid = fork();
        if (pid == 0) {
            execlp("sleep", "sleep", "30", (char *)nullptr);
            _exit(127);
        }
        timespec d = {0, 150 * 1000000L};
        nanosleep(&d, nullptr);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    });
    row("runExec time-out 150 ms", exec, by_hand);

    double wait = mean_ms(rounds, [] { waitTimer(0, 120); });
    double plain = mean_ms(rounds, [] {
        timespec d = {0, 120 * 1000000L};
        nanosleep(&d, nullptr);
    });
    row("waitTimer 120 ms", wait, plain);

    phone_test::BrokerProcess broker;
    if (!broker.start()) {
        fprintf(stderr, "broker did not start\n");
        return 1;
    }
    const uint8_t groups[] = {0x00};
    if (InitLibParams(MODULE_VOIP, groups, 1, "/var/run/voip.sock") != 0 || ModulePeerStart() != 0 ||
        ModulePeerWaitReady(3000) != 0) {
        fprintf(stderr, "parley peer did not start\n");
        return 1;
    }
    std::mutex m;
    std::condition_variable cv;
    double queue = mean_ms(rounds, [] { free(GetMsgFromQueue(300)); });
    double cv_wait = mean_ms(rounds, [&] {
        std::unique_lock<std::mutex> l(m);
        cv.wait_for(l, std::chrono::milliseconds(300), [] { return false; });
    });
    row("GetMsgFromQueue time-out 300 ms", queue, cv_wait);

    // A frame sent 100 ms into an unbounded wait: how long the wait lasts, beside the 100 ms.
    phone_test::BusClient phone(MODULE_PHONE);
    if (!phone.connect(broker.socketPath(MODULE_PHONE))) {
        fprintf(stderr, "bus client did not connect\n");
        return 1;
    }
    double arrival = mean_ms(rounds, [&] {
        std::thread late([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            phone.send(MODULE_VOIP, {90, 1});
        });
        free(GetMsgFromQueue(-1));
        late.join();
    });
    row("GetMsgFromQueue ended by a frame at 100 ms", arrival, 100.0);
    ModulePeerStop();
    broker.stop();
    return 0;
}
