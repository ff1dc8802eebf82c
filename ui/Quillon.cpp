// Quillon, the phone's user-interface program (module 6): starts the messaging threads in
// their fixed order, waits for the configuration, then runs the menu manager.
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include <phone/parley.h>
#include <phone/run_root.h>
#include <phone/sundry.h>
#include <phone/sundry_signals.h>

#include "calls/CallsCacheList.h"
#include "configmanager/ConfigManager.h"
#include "configmanager/StartupGate.h"
#include "console/ExtConsoleManager.h"
#include "database/Monitoring.h"
#include "eventhandler/EventHandler.h"
#include "log/Log.h"
#include "log/ProgramExit.h"
#include "log/QuillonLog.h"
#include "menumanager/MenuManager.h"
#include "sockethandler/SocketHandler.h"

namespace {

const char kLogSource[] = "Quillon";
// The control tool unpacks the ring tones and images; its status is not looked at.
const int kUnpackTimeoutMs = 120000;

std::atomic<EventHandler *> g_eventHandler{nullptr};
std::atomic<SocketHandler *> g_socketHandler{nullptr};
std::atomic<ConfigManager *> g_configManager{nullptr};

// Starts body on a thread named name (at most 15 characters show in the process listing).
// The threads are not joined: the program leaves by _exit, or by exit() after stopThreads.
template <typename F>
void startThread(const char *name, F body)
{
    std::thread thread(body);
    pthread_setname_np(thread.native_handle(), name);
    thread.detach();
}

// Whoever calls exit() (Qt does when the display goes away) ends the threads first: a loop
// still handling a package while the statics are destroyed reaches freed objects. The
// broker connection closes with the socket handler (or alone, before it exists).
void stopThreads()
{
    MenuManager::stopEventReceiver();
    ExtConsole::ExtConsoleManager::stopProgramManager();
    if (SocketHandler *socketHandler = g_socketHandler.load())
        socketHandler->stop();
    else
        ModulePeerStop();
    if (EventHandler *eventHandler = g_eventHandler.load())
        eventHandler->stop();
    if (ConfigManager *configManager = g_configManager.load())
        configManager->stop();
}

}  // namespace

int main(int argc, char **argv)
{
    ignoreBrokenPipe();
    // The system's zone as the last run left it, read before any thread may look at TZ.
    run_root_tzset();
    QuillonLog::instance();
    // Singletons that several threads reach are made before the threads exist, and before
    // stopThreads is registered: it runs before they are destroyed.
    Monitoring::instance();
    CallsCacheList::getInstance();
    atexit(stopThreads);

    auto *eventHandler = new EventHandler;
    g_eventHandler = eventHandler;
    startThread("EventHandlerTh", [eventHandler] { eventHandler->run(); });

    const char *const unpack[] = {"control", "image", "unpack", nullptr};
    runExec(unpack, kUnpackTimeoutMs);

    auto *socketHandler = new SocketHandler;
    g_socketHandler = socketHandler;
    startThread("SocketHandlerTh", [socketHandler] { socketHandler->run(); });

    auto *configManager = new ConfigManager;
    g_configManager = configManager;
    configManager->requestNode("config.Trace");
    configManager->waitForLog();
    ULOG_INFO("################################################## Starting... ##############################################");
    startThread("ConfigManagerTh", [configManager] { configManager->run(); });
    waitForConfigManager();

    MenuManager::run(argc, argv);
    endProgram(0);
}
