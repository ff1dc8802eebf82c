// Outside commands by argument vector, with their standard output captured.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Verano {

// How long a command may run and how much it may write before it is killed.
constexpr int kCommandLimitMs = 30000;
constexpr size_t kCommandOutputLimit = 1 << 20;

// Runs argv without a shell; returns what it wrote to standard output and sets status to
// its exit status (-1 when it could not start, was killed, ran over its time or wrote more
// than the output limit). The command starts with standard input on /dev/null and none of
// the server's other descriptors, in a process group of its own that is killed with
// everything left in it when the command ends, runs out of time, or the server goes.
std::string runCommand(const std::vector<std::string> &argv, int &status);

// The server's stop: kills every command still running and refuses new ones until
// allowCommands.
void endCommands();
void allowCommands();

}  // namespace Verano
