// What a running process has cost so far, from /proc.
#include "testing/ProcessStats.h"

#include <algorithm>

#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace phone_test {

// Adds up the threads listed under the process's task directory at this moment; one that has
// exited is no longer counted. When the directory cannot be opened, the sample comes back as
// constructed.
ProcessSample sampleProcess(pid_t pid)
{
    ProcessSample s;
    const std::string base = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(base.c_str());
    if (!dir)
        return s;
    while (dirent *e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string task = base + "/" + e->d_name;
        unsigned long long ns = 0;
        std::ifstream sched(task + "/schedstat");
        // The first field is the time spent on a CPU in nanoseconds: 2500000000 adds 2.5 seconds.
        if (sched >> ns)
            s.cpuSeconds += ns / 1e9;
        std::ifstream status(task + "/status");
        std::string line;
        while (std::getline(status, line)) {
            unsigned long long n = 0;
            // The pattern is matched from the start of the line, so the nonvoluntary line fails
            // here and reaches the second test.
            if (std::sscanf(line.c_str(), "voluntary_ctxt_switches: %llu", &n) == 1) {
                s.switches += n;
                s.voluntary += n;
            } else if (std::sscanf(line.c_str(), "nonvoluntary_ctxt_switches: %llu", &n) == 1) {
                s.switches += n;
            }
        }
        ++s.threads;
    }
    closedir(dir);
    return s;
}

// 100 percent is one core fully used: 3 CPU seconds within 2 seconds give 150. An interval of zero
// or less returns before the divisions.
ProcessCost costBetween(const ProcessSample &before, const ProcessSample &after, double seconds)
{
    ProcessCost c;
    if (seconds <= 0)
        return c;
    c.cpuPercent = 100.0 * (after.cpuSeconds - before.cpuSeconds) / seconds;
    c.switchesPerSecond = static_cast<double>(after.switches - before.switches) / seconds;
    c.threads = after.threads;
    return c;
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Takes a copy, because nth_element reorders it. An even count gives the upper middle value: 1, 2,
// 3, 4 give 3.
double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

}  // namespace phone_test
