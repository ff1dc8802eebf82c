// What the expansion-module benchmarks share: the run root with the databases laid out, and a
// manager on the module simulator's line with the scanner kept out of the measurement.
#ifndef BENCH_UI_CONSOLE_BENCH_H
#define BENCH_UI_CONSOLE_BENCH_H

#include <cstdlib>
#include <string>

#include "console/ExtConsoleManager.h"
#include "console/ScanTimings.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"

namespace console_bench {

// The shared run root with the databases laid out; false when the layout fails.
inline bool layOutRoot()
{
    phone_test::RunRoot &root = phone_test::RunRoot::shared();
    root.make("/etc/quillon");
    phone_test::writeFile(root.path("/etc/quillon/menu-config.yaml"), "# queue key\n");
    const std::string layout = "sh '" + phone_test::sourcePath("sim/db/layout.sh") + "' '" + root.path() + "' >/dev/null";
    return system(layout.c_str()) == 0;
}

// A manager polling the line with module 1's console object made; nullptr when either fails.
inline ExtConsole::ExtConsoleManager *startManager()
{
    ExtConsole::ScanTimings idle;
    idle.sweepPauseMs = 3600 * 1000;  // the scanner stays out of the measurement
    ExtConsole::setScanTimings(idle);
    auto *manager = new ExtConsole::ExtConsoleManager;
    ExtConsole::ExtConsoleManager::setConfigReceived();
    if (manager->startPolling() != 0 || !manager->createConsole(1)) {
        delete manager;
        return nullptr;
    }
    return manager;
}

}  // namespace console_bench

#endif
