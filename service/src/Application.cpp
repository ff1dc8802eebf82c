// Application object base: the common start sequence.
#include "service/Application.h"

#include <systemd/sd-daemon.h>

#include <phone/config_object.h>

#include "service/Configuration.h"
#include "service/IPC.h"
#include "service/Logger.h"
#include "service/ServiceLog.h"
#include "service/Signals.h"

namespace SERVICE_NAMESPACE {

namespace {
const char kLogSource[] = SERVICE_MAIN_SOURCE;
}

Application::Application()
    : m_ipc(IPC::getInstance()), m_logger(Logger::getInstance()), m_config(Configuration::getInstance())
{
    m_logger->setIdent(SERVICE_LOG_IDENT);
}

// IPC goes first because its Message keeps a pointer to Configuration, which in turn keeps one to
// Logger.
Application::~Application()
{
    IPC::destroyInstance();
    Configuration::destroyInstance();
    Logger::destroyInstance();
}

void Application::startLogging()
{
    // The handlers come before the first wait, so that a SIGTERM during the configuration fetch
    // sets the flag the receive loop polls.
    setSignalHandlers();
    // An answer with neither Enable nor Mode leaves the output unapplied, so the node is requested
    // again.
    while (!m_logger->isReady())
        fetchConfig("config.Trace");
    SLOG_INFO("%s starting...", SERVICE_LOG_IDENT);
}

void Application::fetchConfig(const char *nodePath)
{
    m_ipc->waitMessage(eResponse, [this, nodePath] { return m_config->sendGetConfig(nodePath); });
}

void Application::fetchPhoneConfig()
{
    m_ipc->waitMessage(eResponse, [this] { return m_config->sendGetPhoneConfig(); });
}

void Application::notifyReady(bool unsetEnvironment)
{
    // With 1, sd_notify also removes NOTIFY_SOCKET from the environment, so later calls have no
    // effect.
    sd_notify(unsetEnvironment ? 1 : 0, "READY=1");
}

void Application::serve()
{
    m_ipc->waitMessage(IPC::kServeForever);
    // waitMessage(kServeForever) only ends through the process exit.
    __builtin_unreachable();
}

}  // namespace SERVICE_NAMESPACE
