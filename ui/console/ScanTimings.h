// The waits of discovery: constants of the program. Only in-process tests shorten them
// (setScanTimings), so that a scenario does not take minutes.
#pragma once

namespace ExtConsole {

struct ScanTimings {
    int sweepPauseMs = 3000;          // before every sweep over the addresses
    int applicationPollMs = 600;      // between checks that a started module runs
    int applicationPolls = 15;
    int runningInfoTimeoutMs = 10000;  // information request to a running module
};

const ScanTimings &scanTimings();
// Tests only.
void setScanTimings(const ScanTimings &timings);

}  // namespace ExtConsole
