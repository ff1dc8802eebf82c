// Verano's application object and start sequence.
#include "Verano.h"

#include "service/Configuration.h"
#include "service/ServiceLog.h"

namespace Verano {

namespace {
const char kLogSource[] = "Verano";
}

Verano::Verano()
{
    m_config->restServer();
}

void Verano::run()
{
    startLogging();
    notifyReady(false);
    SLOG_INFO("%s started", "Verano");
    fetchConfig("config.System");
    serve();
}

}  // namespace Verano
