// Bounded waits: a deadline on the monotonic clock.
#include "testing/Deadline.h"

namespace phone_test {

long long nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

Deadline::Deadline(int timeoutMs) : m_end(nowMs() + timeoutMs) {}

bool Deadline::expired() const
{
    return nowMs() >= m_end;
}

int Deadline::leftMs() const
{
    long long left = m_end - nowMs();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace phone_test
