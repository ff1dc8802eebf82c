// The dispatch to the update routines of the services, and the walk over a service's server
// entries that the Configuration and Firmware updates share.
#include "Autoprovision.h"
#include "Downloader.h"
#include "UrlTools.h"
#include "service/Configuration.h"
#include "service/ServiceLog.h"

namespace Pellam {

namespace {
// Sends an update to the routine of its service and offers the shared walk over server entries and
// the download call. walkServers hands the index of each non-empty entry to the caller's steps,
// which decide whether the walk goes on.
const char kLogSource[] = "Autoprovision";
}  // namespace

bool Autoprovision::updateService(Service service, const ServiceSettings &settings)
{
    // The range test relies on these services being consecutive in the enum. NTP has no case below
    // and ends in the error branch; updateTime handles it.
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

bool Autoprovision::walkServers(Service service, const ServiceSettings &settings, const EntrySteps &steps)
{
    const char *name = serviceName(service);
    bool anyUrl = false;
    for (int i = 0; i < settings.serverCount && i < kServerEntries; ++i) {
        const std::string url = settings.url[i].value;
        if (url.empty())
            continue;
        anyUrl = true;
        if (i > 0) {
            SLOG_DEBUG("[%s] Trying to use next reserved server: %s\n", name, urlForLog(url).c_str());
            for (int j = 0; j < i; ++j) {
                // A repeated URL is only logged; it is still tried.
                if (url == settings.url[j].value)
                    SLOG_DEBUG("[%s] URL%d same as the previous one: %s\n", name, j + 1, urlForLog(url).c_str());
            }
        }
        // Tests whether a result is present, not whether it is true: a contained false also ends
        // the walk, and only an empty optional moves on to the next entry.
        if (std::optional<bool> result = steps(i))
            return *result;
    }
    if (!anyUrl)
        SLOG_DEBUG("[%s] URL is empty\n", name);
    return false;
}

int Autoprovision::download(const std::string &url, const std::string &localPath, const std::string &user,
                            const std::string &passwd, size_t maxBytes)
{
    // Built anew for each download, so the trusted certificates are asked from the configuration
    // every time.
    Downloader downloader(m_factory, m_config->getTrustedCertificates());
    return downloader.download(url, localPath, user, passwd, maxBytes);
}

}  // namespace Pellam
