// N voice streams of the media layer in one process: a conference bridge on its own clock,
// a tone on one slot sent into every stream, every stream heard on the master slot. The
// benchmark runs one such side as itself and the other as a child process (its peers).
#pragma once

#include <string>
#include <vector>

namespace call_cost {

struct PortPair {
    int local;
    int remote;
};

// Runs the streams until `seconds` have passed; false with *error when they cannot start.
// With cpuPercent, measures this process's CPU over the last `measured` seconds of the run.
bool runLayerStreams(const std::vector<PortPair> &ports, double seconds, double measured, double *cpuPercent,
                     double *switchesPerSecond, std::string *error);

}  // namespace call_cost
