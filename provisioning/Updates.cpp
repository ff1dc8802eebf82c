// The dispatch to the update routines of the services. The routines themselves (certificate
// list, configuration, firmware, remote phonebook, time) are not built yet: each logs that
// and reports no result.
#include "Autoprovision.h"
#include "UrlTools.h"
#include "service/ServiceLog.h"

namespace Pellam {

namespace {
const char kLogSource[] = "Autoprovision";

bool notBuilt(Autoprovision::Service service, const ServiceSettings *settings = nullptr)
{
    const char *name = Autoprovision::serviceName(service);
    SLOG_INFO("[%s] Update routine not available in this build", name);
    for (int i = 0; settings && i < settings->serverCount && i < kServerEntries; ++i)
        SLOG_DEBUG("[%s] Server %d: %s", name, i + 1, urlForLog(settings->url[i].value).c_str());
    return false;
}
}  // namespace

bool Autoprovision::updateService(Service service, const ServiceSettings &settings)
{
    if (m_updateHook && service >= CERTIFICATE && service <= REMOTEBOOK)
        return m_updateHook(service, &settings);
    switch (service) {
    case CERTIFICATE:
        return updateCertificates(settings);
    case CONFIGURATION:
        return updateConfiguration(settings);
    case FIRMWARE:
        return updateFirmware(settings);
    case REMOTEBOOK:
        return updateRemotebook(settings);
    default:
        SLOG_ERROR("Invalid service type");
        return false;
    }
}

bool Autoprovision::updateTime()
{
    if (m_updateHook)
        return m_updateHook(NTP, nullptr);
    return notBuilt(NTP);
}

bool Autoprovision::updateCertificates(const ServiceSettings &settings)
{
    return notBuilt(CERTIFICATE, &settings);
}

bool Autoprovision::updateConfiguration(const ServiceSettings &settings)
{
    return notBuilt(CONFIGURATION, &settings);
}

bool Autoprovision::updateFirmware(const ServiceSettings &settings)
{
    return notBuilt(FIRMWARE, &settings);
}

bool Autoprovision::updateRemotebook(const ServiceSettings &settings)
{
    return notBuilt(REMOTEBOOK, &settings);
}

}  // namespace Pellam
