// A 256 KiB file through the file loader to the module simulator over the pty (windowed
// chunks with acknowledgements), beside the same chunks framed and written in one loop
// without waiting for any answer, in the same run. Prints the median milliseconds of each
// and the ratio (goal: at most 2).
// Usage: quillon_console_transfer_bench [runs]
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "console/ExtBaseConsole.h"
#include "console/ExtConsoleManager.h"
#include "console/ExtFileLoader.h"
#include "console_bench.h"
#include "simulator.h"
#include "testing/Files.h"
#include "testing/ProcessStats.h"
#include "testing/RunRoot.h"

using phone_test::median;

namespace {

const char kFile[] = "/tmp/bench.bin";
const int kFileSize = 256 * 1024;

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The loader's chunk payloads written back to back; done when the module has seen them all.
double baseline(ExtConsole::ExtConsoleManager &manager, consolesim::Simulator &sim)
{
    const int chunks = kFileSize / ExtConsole::ExtFileLoader::kChunkSize;
    const int before = sim.count(1, 3, 1);
    const double start = nowMs();
    for (int i = 0; i < chunks; i++) {
        QByteArray payload;
        payload.append(static_cast<char>(i & 0xff));
        payload.append(static_cast<char>(3));
        payload.append(static_cast<char>(1));
        payload.append(ExtConsole::ExtFileLoader::buildChunk(
            i, ExtConsole::ExtFileLoader::readChunk(kFile, static_cast<qint64>(i) * ExtConsole::ExtFileLoader::kChunkSize,
                                                    ExtConsole::ExtFileLoader::kChunkSize)));
        if (manager.sendMessage(1, payload) < 0)
            return -1;
    }
    while (sim.count(1, 3, 1) < before + chunks)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    return nowMs() - start;
}

}  // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? atoi(argv[1]) : 7;
    phone_test::RunRoot &root = phone_test::RunRoot::shared();
    if (!console_bench::layOutRoot())
        return 1;
    std::string bytes(kFileSize, '\0');
    for (int i = 0; i < kFileSize; i++)
        bytes[i] = static_cast<char>(i * 13 + 7);
    phone_test::writeFile(root.path(kFile), bytes);
    QCoreApplication app(argc, argv);

    consolesim::Simulator sim(root.path(), 1);
    if (!sim.ok())
        return 1;
    auto *manager = console_bench::startManager();
    if (!manager)
        return 1;
    std::shared_ptr<ExtConsole::ExtBaseConsole> console = manager->getConsole(1);

    std::vector<double> loader, raw;
    // The first run (file cache, thread start-up) is not counted.
    for (int run = -1; run < runs; run++) {
        const double start = nowMs();
        if (console->fileLoader()->loadFile(kFile, QByteArray(1, 0)) != 0) {
            fprintf(stderr, "transfer failed\n");
            return 1;
        }
        const double windowed = nowMs() - start;
        const double unwaited = baseline(*manager, sim);
        if (run >= 0) {
            loader.push_back(windowed);
            raw.push_back(unwaited);
        }
    }
    const double windowed = median(loader);
    const double unwaited = median(raw);
    printf("%-28s %10s\n", "256 KiB to module 1", "median ms");
    printf("%-28s %10.1f\n", "file loader (window of 4)", windowed);
    printf("%-28s %10.1f\n", "framed, no waiting", unwaited);
    printf("%-28s %10.2f (goal <= 2)\n", "ratio", unwaited > 0 ? windowed / unwaited : 0.0);
    console.reset();
    delete manager;
    return 0;
}
