// What the service skeleton's waits take in real time, beside a plain sleep of the nominal
// length in the same run: the SQLite busy wait (20 ms steps, given up at 1000 ms) and the
// repeat of an unanswered start-up request (every 2 s).
#include <sqlite3.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "service/BaseDatabase.h"
#include "service/IPC.h"
#include "testing/BrokerProcess.h"
#include "testing/BusClient.h"
#include "testing/ChildProcess.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"

namespace {

double nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double sleptMs(double ms)
{
    const double from = nowMs();
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
    return nowMs() - from;
}

// Milliseconds one insert takes while another connection holds the write lock for holdMs.
double busyInsertMs(const std::string &path, int holdMs, int *result)
{
    std::atomic<bool> held{false};
    std::thread holder([&] {
        sqlite3 *db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr);
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    });
    while (!held)
        std::this_thread::yield();
    const double from = nowMs();
    *result = Probe::BaseDatabase::exec(path, "INSERT INTO t VALUES (?1);", {"x"});
    const double took = nowMs() - from;
    holder.join();
    return took;
}

int report(const char *name, double measured, double baseline, double low, double high)
{
    std::printf("%-36s %9.1f ms  plain sleep %9.1f ms  ratio %5.2f  (target %.0f..%.0f ms)\n", name, measured,
                baseline, measured / baseline, low, high);
    return measured >= low && measured <= high ? 0 : 2;
}

}  // namespace

int main()
{
    phone_test::RunRoot::shared();
    int status = 0;

    const std::string path = phone_test::rootPath("/var/lib/databases/bench.db");
    Probe::BaseDatabase::exec(path, "CREATE TABLE IF NOT EXISTS t (a TEXT);");
    int result = 0;
    double waited = busyInsertMs(path, 300, &result);
    status |= report("busy wait, lock held 300 ms", waited, sleptMs(300), 250, 900);
    waited = busyInsertMs(path, 2000, &result);
    status |= report("busy wait given up (1000 ms)", waited, sleptMs(1000), 950, 1800);
    if (result != -1) {
        std::fprintf(stderr, "the request was not given up\n");
        status = 2;
    }

    // The probe asks the configuration daemon, here a silent bus client, for its trace settings.
    phone_test::BrokerProcess broker;
    if (!broker.start()) {
        std::fprintf(stderr, "broker did not start\n");
        return 1;
    }
    phone_test::BusClient config(MODULE_CONFIG);
    phone_test::ChildProcess probe;
    if (!config.connect(broker.socketPath(MODULE_CONFIG)) ||
        !probe.start({phone_test::buildPath("service/tests/service_probe")}, phone_test::rootPath("/var/log/probe.out"))) {
        std::fprintf(stderr, "probe or bus client did not start\n");
        return 1;
    }
    std::vector<uint8_t> frame;
    double last = 0;
    std::vector<double> gaps;
    while (gaps.size() < 3 && config.recv(frame, 10000)) {
        const double at = nowMs();
        if (last > 0)
            gaps.push_back(at - last);
        last = at;
    }
    probe.stop();
    if (gaps.size() < 3) {
        std::fprintf(stderr, "the probe did not repeat its request\n");
        return 1;
    }
    const double mean = (gaps[0] + gaps[1] + gaps[2]) / 3;
    status |= report("unanswered request repeated", mean, sleptMs(Probe::IPC::kResendMs), 1500, 3000);
    return status;
}
