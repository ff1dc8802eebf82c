// Stop flag and signal handlers of a service program.
#ifndef SERVICE_SIGNALS_H
#define SERVICE_SIGNALS_H

#include <atomic>
#include <csignal>

#include "service/Setting.h"

namespace SERVICE_NAMESPACE {

// SIGTERM sets the stop flag, which the receive loop polls. SIGSEGV, SIGBUS and SIGABRT end
// the process at once with status 128 + signal after one log line: the faulting code
// cannot be trusted to run on until the loop notices.
void setSignalHandlers();
void onSignal(int signal, siginfo_t *info, void *context);
std::atomic<int> &getStopFlag();

}  // namespace SERVICE_NAMESPACE

#endif
