// The Configuration service's update: the first server that serves a configuration file has
// it imported by the control tool.
#include <phone/run_root.h>

#include "Autoprovision.h"
#include "Downloader.h"
#include "UrlTools.h"
#include "service/ChildProcess.h"
#include "service/ServiceLog.h"

namespace Pellam {

namespace {
const char kLogSource[] = "Autoprovision";
const int kImportLimitMs = 5 * 60 * 1000;
}  // namespace

bool Autoprovision::updateConfiguration(const ServiceSettings &settings)
{
    // The callback's empty result means that server i gave no file; true or false is the outcome
    // of an import that was tried.
    return walkServers(CONFIGURATION, settings, [&](int i) -> std::optional<bool> {
        const std::string url = settings.url[i].value;
        // control receives only the path, so the file name is what carries the format: a URL
        // ending in ".json" is stored as cfg.json, and one ending in ".tar" as cfg.tar.gz.
        const std::string name = endsWith(url, ".json") ? "cfg.json" : "cfg.tar.gz";
        const std::string local = std::string(Downloader::directory()) + "/" + name;
        const std::string user = settings.username[i].value, passwd = settings.passwd[i].value;
        if (download(url, local, user, passwd, kMaxConfigurationBytes) != 0) {
            SLOG_WARNING("Error download file: %s", urlForLog(url).c_str());
            return std::nullopt;
        }
        const int status =
            ChildProcess::run({"control", "configuration", "import", phone_path(local)}, {}, -1, kImportLimitMs);
        if (status == 0)
            SLOG_INFO("[%s] Configuration imported from %s", serviceName(CONFIGURATION), urlForLog(url).c_str());
        else
            SLOG_ERROR("Can't import configuration %s\n", local.c_str());
        // Must follow the import, which reads this file. It runs after a failed import too, so the
        // configuration does not stay in /tmp.
        Downloader::removeDownloaded(name);
        return status == 0;
    });
}

}  // namespace Pellam
