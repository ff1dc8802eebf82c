// Pellam's application object and start sequence.
#include "Pellam.h"

#include <phone/sundry.h>

#include "Autoprovision.h"
#include "MessageSender.h"
#include "service/IPC.h"
#include "service/ServiceLog.h"

namespace Pellam {

namespace {
const char kLogSource[] = "Pellam";
const uint8_t kNetworkConnectionStatus = 75;
}  // namespace

Pellam::Pellam() : m_engine(Autoprovision::getInstance())
{
    m_ipc->setLoopTick([engine = m_engine] { engine->onLoopTick(); });
}

void Pellam::run()
{
    startLogging();
    // Ready before the configuration: the services wait for the network anyway.
    notifyReady(true);
    SLOG_INFO("%s started", "Pellam");
    waitForNetwork();
    fetchPhoneConfig();
    serve();
}

void Pellam::waitForNetwork()
{
    m_ipc->waitMessage(kNetworkConnectionStatus, [] { return MessageSender::requestNetworkStatus(); });
    while (!m_engine->isNetworkReady()) {
        waitTimer(0, 100);
        m_ipc->waitMessage(kNetworkConnectionStatus);
    }
}

}  // namespace Pellam
