// The Firmware service's update: a manifest decides whether the image of a server is
// fetched and handed to the upgrade script.
#include <fstream>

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
// The bank's size when its partition cannot be asked.
const size_t kDefaultBankBytes = 128 * 1024 * 1024;

std::string downloaded(const char *name)
{
    return std::string(Downloader::directory()) + "/" + name;
}

// An image larger than the bank the script writes it to cannot be installed: the size of the
// bank that is not active (bank 1 on /dev/mtd5, bank 2 on /dev/mtd8).
size_t imageBound(int activeBank)
{
    const char *partition = activeBank == 1 ? "mtd8" : "mtd5";
    std::ifstream sizeFile(phone_path(std::string("/sys/class/mtd/") + partition + "/size"));
    unsigned long long bytes = 0;
    if (sizeFile >> bytes && bytes > 0)
        return static_cast<size_t>(bytes);
    return kDefaultBankBytes;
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
        if (download(manifestUrl, downloaded(kManifest), user, passwd, kMaxListBytes) != 0) {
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
        // A refused manifest ends the walk as a wrong digest does: no reserve server is asked.
        const char *refusal = nullptr;
        if (!isText(version))
            refusal = "its version line is not text";
        else if (checkManifestMd5(path))
            refusal = "its digest is not the MD5 of its version line";
        if (refusal) {
            SLOG_WARNING("[%s] Manifest %s refused: %s", name, urlForLog(manifestUrl).c_str(), refusal);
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
    if (download(url, downloaded(kImage), user, passwd, imageBound(m_factory.activeImage)) != 0) {
        SLOG_WARNING("Error download file: %s", urlForLog(url).c_str());
        return std::nullopt;
    }
    std::vector<std::string> argv = {"upgrade_firmware.sh", phone_path(downloaded(kImage)), "-v"};
    if (m_checkSyncReboot)
        argv.push_back("-n");
    const int status = ChildProcess::run(argv, {}, -1, kUpgradeLimitMs);
    // The script has written the bank or given up: the image only holds RAM now.
    Downloader::removeDownloaded(kImage);
    if (status != 0) {
        SLOG_ERROR("[%s] upgrade_firmware.sh failed with status %d", name, status);
        return std::nullopt;
    }
    SLOG_INFO("[%s] Firmware installed from %s", name, urlForLog(url).c_str());
    return true;
}

}  // namespace Pellam
