// Stop flag and signal handlers.
#include "service/Signals.h"

#include <unistd.h>

#include <phone/sundry_signals.h>

#include "service/ServiceLog.h"

namespace SERVICE_NAMESPACE {

namespace {
std::atomic<int> g_stopFlag{0};
static_assert(std::atomic<int>::is_always_lock_free, "the stop flag is written from a signal handler");

#ifdef SERVICE_SIGNALS_QUIET
const int kSignals[] = {SIGABRT, SIGBUS, SIGTERM};
#else
const int kSignals[] = {SIGABRT, SIGBUS, SIGSEGV, SIGTERM};
#endif
}  // namespace

std::atomic<int> &getStopFlag()
{
    return g_stopFlag;
}

void onSignal(int signal, siginfo_t *info, void *context)
{
#ifndef SERVICE_SIGNALS_QUIET
    logWriteUnsync(LOG_SINK_DEFAULT, LOG_FLAG_SIGNAL, SERVICE_MAIN_SOURCE, __LINE__,
                   "Received signal %d, code %d, fault addr %p\n", signal, info ? info->si_code : 0,
                   info ? info->si_addr : nullptr);
#endif
    if (signal == SIGTERM) {
        g_stopFlag.store(1);
        return;
    }
    // A fault: returning would re-run the faulting instruction, and the code that faulted
    // may hold the locks the receive loop needs.
    _exit(128 + signal);
}

void setSignalHandlers()
{
    struct sigaction action = {};
    action.sa_sigaction = onSignal;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        sigaction(signal, &action, nullptr);
    ignoreBrokenPipe();
}

}  // namespace SERVICE_NAMESPACE
