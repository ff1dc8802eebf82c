// The dispatch to the update routines of the services. The routines themselves (certificate
// list, configuration, firmware, remote phonebook, time) are not built yet: each logs that
// and reports no result.
#include "Autoprovision.h"
#include "service/ServiceLog.h"

namespace Pellam {

namespace {
const char kLogSource[] = "Autoprovision";

bool notBuilt(Autoprovision::Service service)
{
    SLOG_INFO("[%s] Update routine not available in this build", Autoprovision::serviceName(service));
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

bool Autoprovision::updateCertificates(const ServiceSettings &)
{
    return notBuilt(CERTIFICATE);
}

bool Autoprovision::updateConfiguration(const ServiceSettings &)
{
    return notBuilt(CONFIGURATION);
}

bool Autoprovision::updateFirmware(const ServiceSettings &)
{
    return notBuilt(FIRMWARE);
}

bool Autoprovision::updateRemotebook(const ServiceSettings &)
{
    return notBuilt(REMOTEBOOK);
}

}  // namespace Pellam
