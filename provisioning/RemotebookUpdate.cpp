// The Remotebook service's update: the phonebook file is converted by Ravel into the
// database the UI program reads, and the UI program is told the outcome (138).
#include <strings.h>

#include <phone/run_root.h>
#include <phone/sundry.h>

#include "Autoprovision.h"
#include "Digest.h"
#include "Downloader.h"
#include "MessageSender.h"
#include "UrlTools.h"
#include "service/ChildProcess.h"
#include "service/Configuration.h"
#include "service/ServiceLog.h"

namespace Pellam {

namespace {
const char kLogSource[] = "Autoprovision";
const char kDatabase[] = "/var/lib/databases/remotebook.db";
const int kConvertLimitMs = 5 * 60 * 1000;
enum Answer : uint8_t { kFailed = 0, kUpdated = 1, kUnchanged = 2 };

bool sameText(const std::string &a, const char *b)
{
    return strcasecmp(a.c_str(), b) == 0;
}
}  // namespace

bool Autoprovision::updateRemotebook(const ServiceSettings &settings)
{
    const std::string url = settings.url[0].value;
    if (url.empty()) {
        SLOG_WARNING("[%s] URL is empty\n", serviceName(REMOTEBOOK));
        return false;
    }
    const size_t dot = url.rfind('.');
    const std::string extension = dot == std::string::npos ? url : url.substr(dot + 1);
    const PhonebookFormat format = m_config->getPhonebookFormat();
    bool csv;
    if (sameText(extension, "XML"))
        csv = false;
    else if (sameText(extension, "CSV") || sameText(format.format, "CSV"))
        csv = true;
    else if (sameText(format.format, "XML"))
        csv = false;
    else {
        SLOG_ERROR("Unknown file format %s", extension.c_str());
        return false;
    }

    const std::string name = csv ? "remotebook.csv" : "remotebook.xml";
    const std::string local = std::string(Downloader::directory()) + "/" + name;
    if (download(url, local, settings.username[0].value, settings.passwd[0].value) != 0) {
        MessageSender::sendRemoteBookResponse(kFailed);
        SLOG_WARNING("Error download file: %s", urlForLog(url).c_str());
        return false;
    }
    const std::string digest = md5OfFile(phone_path(local));
    std::string &lastDigest = m_lastDigest[REMOTEBOOK];
    if (!digest.empty() && digest == lastDigest) {
        SLOG_INFO("There is no new remotebook to update");
        MessageSender::sendRemoteBookResponse(kUnchanged);
        Downloader::removeDownloaded(name);
        return true;
    }

    std::vector<std::string> argv = {"ravel"};
    if (csv) {
        argv.insert(argv.end(), {"-s", format.csvDelimiter});
        if (format.csvHeader)
            argv.push_back("-H");
    }
    argv.insert(argv.end(), {"-i", phone_path(local), "-o", phone_path(kDatabase)});
    const int status = ChildProcess::run(argv, {}, -1, kConvertLimitMs);
    Downloader::removeDownloaded(name);
    if (status != 0) {
        MessageSender::sendRemoteBookResponse(kFailed);
        SLOG_ERROR("Not converted %s to %s", local.c_str(), kDatabase);
        return false;
    }
    // Only a converted file counts as known: one that failed is converted again next time.
    lastDigest = digest;
    MessageSender::sendRemoteBookResponse(kUpdated);
    return true;
}

}  // namespace Pellam
