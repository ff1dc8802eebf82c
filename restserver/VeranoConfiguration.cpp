// Verano's configuration hooks: the administrator password and the server's Enable switch.
#include "RestServer.h"
#include "service/Configuration.h"
#include "service/ServiceLog.h"

namespace Verano {

namespace {
const char kLogSource[] = "Configuration";
}

void Configuration::applyConfig(config_object *object)
{
    beginApply(object);
    if (applySection("config.System.Passwords")) {
        std::lock_guard<std::mutex> lock(m_settingsLock);
        readString(m_settings.adminPassword, "AdminPassword");
    }
    if (applySection("config.System.Verano")) {
        bool carried;
        {
            // The lock ends with this inner block, before start() or stop() runs. The server was
            // given copySettings() as its source of settings, and that takes the same
            // non-recursive mutex, so it would block for as long as the lock were held here.
            std::lock_guard<std::mutex> lock(m_settingsLock);
            carried = readBool(m_settings.enable, "Enable");
        }
        // Only a message that carries the key starts or stops the server.
        if (carried && m_settings.enable.value)
            restServer().start();
        else if (carried)
            restServer().stop();
    }
    endApply();
}

void Configuration::resetFlags()
{
    std::lock_guard<std::mutex> lock(m_settingsLock);
    // Only the marks are cleared; the values stay as last read.
    m_settings.adminPassword.set = 0;
    m_settings.enable.set = 0;
}

VeranoSettings Configuration::copySettings()
{
    std::lock_guard<std::mutex> lock(m_settingsLock);
    return m_settings;
}

RestServer &Configuration::restServer()
{
    // The server keeps a callback that captures this, so it may call copySettings() only while
    // this object exists.
    if (!m_restServer)
        m_restServer = std::make_shared<RestServer>([this] { return copySettings(); });
    return *m_restServer;
}

}  // namespace Verano
