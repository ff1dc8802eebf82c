// Quillon, the phone's user-interface program (module 6): starts the messaging threads in
// their fixed order, waits for the configuration, then runs the menu manager.
#include <pthread.h>

#include <cstdlib>
#include <thread>

#include <phone/parley.h>
#include <phone/sundry.h>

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

// Starts body on a thread named name (at most 15 characters show in the process listing);
// the program's threads are never joined.
template <typename F>
void startThread(const char *name, F body)
{
    std::thread thread(body);
    pthread_setname_np(thread.native_handle(), name);
    thread.detach();
}

}  // namespace

int main(int argc, char **argv)
{
    QuillonLog::instance();
    // Whoever calls exit() (Qt does when the display goes away) ends the modules'
    // workers and closes the broker connection first: no thread may outlive the exit.
    atexit([] {
        ExtConsole::ExtConsoleManager::stopProgramManager();
        ModulePeerStop();
    });
    // Singletons that several threads reach are made before the threads exist.
    Monitoring::instance();
    CallsCacheList::getInstance();

    auto *eventHandler = new EventHandler;
    startThread("EventHandlerTh", [eventHandler] { eventHandler->run(); });

    const char *const unpack[] = {"control", "image", "unpack", nullptr};
    runExec(unpack, kUnpackTimeoutMs);

    auto *socketHandler = new SocketHandler;
    startThread("SocketHandlerTh", [socketHandler] { socketHandler->run(); });

    auto *configManager = new ConfigManager;
    configManager->requestNode("config.Trace");
    configManager->waitForLog();
    ULOG_INFO("################################################## Starting... ##############################################");
    startThread("ConfigManagerTh", [configManager] { configManager->run(); });
    waitForConfigManager();

    MenuManager::run(argc, argv);
    endProgram(0);
}
