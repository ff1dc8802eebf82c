// Mirth's application object and start sequence.
#include "Mirth.h"

#include "Audio.h"
#include "service/Configuration.h"
#include "service/IPC.h"
#include "service/Message.h"
#include "service/ServiceLog.h"

namespace Mirth {

namespace {
const char kLogSource[] = "Mirth";
}

Mirth::Mirth() : m_audio(Audio::getInstance()) {}

Mirth::~Mirth()
{
    // The broker connection first, so that no command reaches a controller being torn down.
    IPC::destroyInstance();
    Config::destroyInstance();
    Audio::destroyInstance();
}

void Mirth::run()
{
    startLogging();
    m_audio->initBaseLevel();
    fetchPhoneConfig();
    Message::engineStarted();
    notifyReady(true);
    SLOG_INFO("%s started", "Mirth");
    serve();
}

}  // namespace Mirth
