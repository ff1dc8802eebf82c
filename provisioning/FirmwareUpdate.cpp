// The Firmware service's update: a manifest decides whether the image of a server is
// fetched and handed to the upgrade script.
#include <phone/run_root.h>

#include "Autoprovision.h"
#include "Downloader.h"
#include "FirmwareManifest.h"
#include "UrlTools.h"
#include "service/ChildProcess.h"
#include "service/ServiceLog.h"

namespace Pellam {

namespace {
const char kLogSource[] = "Autoprovision";
const char kManifest[] = "manifest";
const char kImage[] = "firmware";
const int kUpgradeLimitMs = 30 * 60 * 1000;

std::string downloaded(const char *name)
{
    return std::string(Downloader::directory()) + "/" + name;
}
}  // namespace

bool Autoprovision::updateFirmware(const ServiceSettings &settings)
{
    return walkServers(FIRMWARE, settings, [&](int i) { return updateFirmwareFrom(settings, i); });
}

std::optional<bool> Autoprovision::updateFirmwareFrom(const ServiceSettings &settings, int i)
{
    const char *name = serviceName(FIRMWARE);
    const std::string url = settings.url[i].value;
    const std::string manifestUrl = settings.manifestUrl[i].value;
    const std::string user = settings.username[i].value, passwd = settings.passwd[i].value;
    if (!manifestUrl.empty()) {
        if (download(manifestUrl, downloaded(kManifest), user, passwd) != 0) {
            SLOG_WARNING("Error download file: %s", urlForLog(manifestUrl).c_str());
            return std::nullopt;
        }
        const std::string path = phone_path(downloaded(kManifest));
        std::string version, digest;
        // Unreadable or without a version, a manifest says nothing: this server is not used.
        if (!readManifest(path, version, digest) || versionOf(version).empty()) {
            SLOG_WARNING("[%s] Manifest without a version: %s", name, urlForLog(manifestUrl).c_str());
            Downloader::removeDownloaded(kManifest);
            return std::nullopt;
        }
        if (checkManifestMd5(path)) {
            Downloader::removeDownloaded(kManifest);
            return true;
        }
        if (!isNewFirmware(path)) {
            SLOG_INFO("There is no new firmware to update (actual version)");
            Downloader::removeDownloaded(kManifest);
            return true;
        }
    }
    Downloader::removeDownloaded(kManifest);
    Downloader::removeDownloaded(kImage);
    if (download(url, downloaded(kImage), user, passwd) != 0) {
        SLOG_WARNING("Error download file: %s", urlForLog(url).c_str());
        return std::nullopt;
    }
    std::vector<std::string> argv = {"upgrade_firmware.sh", phone_path(downloaded(kImage)), "-v"};
    if (m_checkSyncReboot)
        argv.push_back("-n");
    const int status = ChildProcess::run(argv, {}, -1, kUpgradeLimitMs);
    if (status != 0) {
        SLOG_ERROR("[%s] upgrade_firmware.sh failed with status %d", name, status);
        return std::nullopt;
    }
    SLOG_INFO("[%s] Firmware installed from %s", name, urlForLog(url).c_str());
    return true;
}

}  // namespace Pellam
