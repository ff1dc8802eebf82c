// Base of a program's application object: holds the skeleton singletons and runs the
// common parts of the start sequence.
#ifndef SERVICE_APPLICATION_H
#define SERVICE_APPLICATION_H

#include "service/Setting.h"

namespace SERVICE_NAMESPACE {

class IPC;
class Logger;
class Configuration;

class Application {
public:
    // Takes the singletons (registering with the broker) and sets the log identity.
    Application();
    virtual ~Application();
    Application(const Application &) = delete;
    Application &operator=(const Application &) = delete;

protected:
    // Signal handlers, then "config.Trace" requested until the logger is ready, then
    // "%s starting...".
    void startLogging();
    // Requests the program's subtrees and waits for the answer (repeating the request while
    // it is missing).
    void fetchPhoneConfig();
    // One eGet for nodePath and its answer, repeated while the answer is missing.
    void fetchConfig(const char *nodePath);
    // sd_notify "READY=1"; unsetEnvironment removes NOTIFY_SOCKET afterwards.
    void notifyReady(bool unsetEnvironment);
    // Serves messages until a stop signal ends the process.
    [[noreturn]] void serve();

    IPC *m_ipc;
    Logger *m_logger;
    Configuration *m_config;
};

}  // namespace SERVICE_NAMESPACE

#endif
