// Console manager without modules: requests are logged on the "EXT" submodule.
#include "console/ExtConsoleManager.h"

#include <phone/sundry.h>

#include "log/QuillonLog.h"
#include "menumanager/MessageSender.h"

namespace {
const char kLogSource[] = "console/ExtConsoleManager";
// Console commands of the `control` tool, echoed in the answer.
const uint8_t kCommandLoadBackground = 2;
const uint8_t kCommandLoadScreensaver = 3;
const uint8_t kResultDone = 0;
}  // namespace

#define EXT_LOG(level, ...) \
    logWriteSubmodule(QuillonLog::instance().getExtSubmodule(), (level), kLogSource, __LINE__, __VA_ARGS__)

namespace ExtConsole {

ExtConsoleManager &ExtConsoleManager::instance()
{
    static ExtConsoleManager *manager = new ExtConsoleManager;
    return *manager;
}

void ExtConsoleManager::setConfigReceived()
{
    m_configReceived = true;
    EXT_LOG(LOG_FLAG_DEBUG, "Console configuration recieved");
}

bool ExtConsoleManager::knows(int module) const
{
    EXT_LOG(LOG_FLAG_DEBUG, "Console %d is not attached", module);
    return false;
}

void ExtConsoleManager::echo(int module, const std::string &text)
{
    if (knows(module))
        EXT_LOG(LOG_FLAG_DEBUG, "Echo %s", text.c_str());
}

void ExtConsoleManager::showLineStatistics(int module)
{
    knows(module);
}

void ExtConsoleManager::loadBackground(int module, const std::string &path)
{
    knows(module);
    EXT_LOG(LOG_FLAG_DEBUG, "Load background %s for console %d", path.c_str(), module);
    MessageSender::instance().controlResponse(static_cast<uint8_t>(module), kResultDone, kCommandLoadBackground);
}

void ExtConsoleManager::loadScreensaver(int module, const std::string &path)
{
    knows(module);
    EXT_LOG(LOG_FLAG_DEBUG, "Load screensaver %s for console %d", path.c_str(), module);
    MessageSender::instance().controlResponse(static_cast<uint8_t>(module), kResultDone, kCommandLoadScreensaver);
}

void ExtConsoleManager::pressButton(int console, int button)
{
    if (knows(console))
        EXT_LOG(LOG_FLAG_DEBUG, "Press %d", button);
}

// No module is ever attached yet: nothing to pass on.
void ExtConsoleManager::setBrightness(unsigned) {}
void ExtConsoleManager::enableScreenSaver(bool) {}

void ExtConsoleManager::startPolling()
{
    EXT_LOG(LOG_FLAG_DEBUG, "No expansion module line: polling not started");
}

void ExtConsoleManager::stop() {}

}  // namespace ExtConsole
