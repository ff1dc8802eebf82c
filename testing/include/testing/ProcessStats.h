// What a running process has cost so far, read from the kernel: CPU time and context
// switches summed over its threads, and how many threads it has.
#ifndef TESTING_PROCESS_STATS_H
#define TESTING_PROCESS_STATS_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace phone_test {

struct ProcessSample {
    double cpuSeconds = 0;  // on a CPU, all live threads
    uint64_t switches = 0;  // voluntary and involuntary context switches, all live threads
    uint64_t voluntary = 0; // of those, the ones where a thread went to sleep: its wake-ups
    int threads = 0;
};

// Threads that end between two samples take their counts with them: sample over windows in
// which the process keeps its threads (a call, or idling).
ProcessSample sampleProcess(pid_t pid);

// Share of one core and switches per second between two samples taken seconds apart.
struct ProcessCost {
    double cpuPercent = 0;
    double switchesPerSecond = 0;
    int threads = 0;
};
ProcessCost costBetween(const ProcessSample &before, const ProcessSample &after, double seconds);

// The machine's load averages over 1, 5 and 15 minutes ("27.12 29.19 27.31"), printed by the
// benchmarks beside their figures.
std::string loadAverage();

// The middle of a set of timings (the upper one of an even count), -1 when there are none:
// on a shared machine the median, not the mean, stands clear of the scheduler's outliers.
double median(std::vector<double> values);

}  // namespace phone_test

#endif
