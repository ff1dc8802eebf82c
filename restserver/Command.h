// Outside commands by argument vector, with their standard output captured.
#pragma once

#include <string>
#include <vector>

namespace Verano {

// Runs argv without a shell; returns what it wrote to standard output and sets status to
// its exit status (-1 when it could not start, was killed or ran over a minute).
std::string runCommand(const std::vector<std::string> &argv, int &status);

}  // namespace Verano
