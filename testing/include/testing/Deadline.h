// Bounded waits: a deadline on the monotonic clock and polling until a condition holds.
#ifndef TESTING_DEADLINE_H
#define TESTING_DEADLINE_H

#include <poll.h>

#include <chrono>
#include <thread>

namespace phone_test {

// Milliseconds on the monotonic clock.
long long nowMs();

// How many times slower than natively the programs under test run: a cross build's run under a
// user-mode emulator sets PHONE_TEST_SLOWDOWN; 1 otherwise. Every Deadline (so every bounded
// wait) is that many times longer.
int slowdown();

// Bound on a helper server or peer becoming ready (python, kamailio, file servers). Their start
// takes 10-15 s on a heavily loaded machine; a wait returns as soon as the peer is up.
constexpr int kPeerStartMs = 30000;
// Bound on one of our programs reaching its ready line. The UI runs control and timedatectl
// before it: 6-9 s under load, 15 s and more at a load of five times the cores.
constexpr int kProgramStartMs = 30000;

class Deadline {
public:
    // timeoutMs at native speed (times slowdown()).
    explicit Deadline(int timeoutMs);

    bool expired() const;
    // Milliseconds left, 0 once expired.
    int leftMs() const;

private:
    long long m_end;
};

// poll() for at most timeoutMs (native milliseconds, as poll counts them) that a handled signal
// does not cut short: a test process whose Qt watches its children by a SIGCHLD handler (Qt does
// where the kernel offers no pidfds, as under the emulator) is interrupted whenever one ends.
// poll()'s result: > 0 an fd is ready, 0 the time ran out, < 0 another error.
int pollFor(pollfd *fds, nfds_t count, int timeoutMs);

// Polls cond every stepMs until it holds (true) or timeoutMs passed (false). cond is always
// asked at least once, so a time-out of 0 is a plain check.
template <typename F>
bool waitFor(F cond, int timeoutMs, int stepMs = 10)
{
    Deadline deadline(timeoutMs);
    while (!cond()) {
        if (deadline.expired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
    return true;
}

}  // namespace phone_test

#endif
