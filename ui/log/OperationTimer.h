// Times an operation on the monotonic clock and prints the time on standard output when it
// goes out of scope ("<name>: operation time: <ms> ms").
#pragma once

#include <chrono>
#include <string>

class OperationTimer {
public:
    explicit OperationTimer(const std::string &name);
    ~OperationTimer();
    OperationTimer(const OperationTimer &) = delete;
    OperationTimer &operator=(const OperationTimer &) = delete;

private:
    std::string m_name;
    std::chrono::steady_clock::time_point m_start;
};
