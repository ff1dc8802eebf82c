// configManagerReady with its mutex and condition variable.
#include "configmanager/StartupGate.h"

#include <condition_variable>
#include <mutex>

#include "log/Log.h"

namespace {
// A one-way flag under a mutex, paired with a condition variable: waiters sleep until the first
// openStartupGate() call, and later calls return without effect.
const char kLogSource[] = "configmanager/ConfigManager";
std::mutex g_lock;
std::condition_variable g_ready;
bool configManagerReady = false;  // guarded by g_lock; never cleared
}  // namespace

void openStartupGate()
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (configManagerReady)
        return;
    configManagerReady = true;
    // One wake serves the single waiter; a thread arriving later finds the flag set and does not
    // sleep.
    g_ready.notify_one();
    ULOG_INFO("Config Manager Ready");
}

void waitForConfigManager()
{
    std::unique_lock<std::mutex> lock(g_lock);
    g_ready.wait(lock, [] { return configManagerReady; });
}

bool startupGateOpen()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return configManagerReady;
}
