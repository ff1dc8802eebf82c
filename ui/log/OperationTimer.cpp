// Operation timer output.
#include "log/OperationTimer.h"

#include <cstdio>

// Prints a start line on construction and the elapsed whole milliseconds on destruction; the clock
// is read before the start line, so printing it counts.
OperationTimer::OperationTimer(const std::string &name) : m_name(name), m_start(std::chrono::steady_clock::now())
{
    printf("%s: Start timer\n", m_name.c_str());
}

OperationTimer::~OperationTimer()
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start).count();
    printf("%s: operation time: %lld ms\n", m_name.c_str(), static_cast<long long>(ms));
    fflush(stdout);
}
