// The Remotebook service's update: the phonebook file is converted by Ravel into the
// database the UI program reads, and the UI program is told the outcome (138).
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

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
// The converter writes here; only a finished conversion replaces the database.
const char kConverted[] = "/var/lib/databases/remotebook.db.new";
const int kConvertLimitMs = 5 * 60 * 1000;
enum Answer : uint8_t { kFailed = 0, kUpdated = 1, kUnchanged = 2 };

bool sameText(const std::string &a, const char *b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

// Puts the converted file in the database's place in one step, so the UI program reads the
// old book or the new one, never a part. The new file takes the old one's mode and owner.
bool replaceDatabase()
{
    const std::string database = phone_path(kDatabase), converted = phone_path(kConverted);
    struct stat old {};
    if (stat(database.c_str(), &old) == 0) {
        chmod(converted.c_str(), old.st_mode & 07777);
        if (chown(converted.c_str(), old.st_uid, old.st_gid) != 0)
            SLOG_DEBUG("%s keeps its owner", kConverted);
    }
    return rename(converted.c_str(), database.c_str()) == 0;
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
    if (download(url, local, settings.username[0].value, settings.passwd[0].value, kMaxPhonebookBytes) != 0) {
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
    argv.insert(argv.end(), {"-i", phone_path(local), "-o", phone_path(kConverted)});
    deleteFile(phone_path(kConverted).c_str());
    const int status = ChildProcess::run(argv, {}, -1, kConvertLimitMs);
    Downloader::removeDownloaded(name);
    // A file the converter refused leaves the current book as it is.
    if (status != 0 || !replaceDatabase()) {
        deleteFile(phone_path(kConverted).c_str());
        MessageSender::sendRemoteBookResponse(kFailed);
        if (status != 0)
            SLOG_ERROR("Not converted %s to %s: the phonebook of %s was refused (ravel exit status %d), the "
                       "current one is kept",
                       local.c_str(), kDatabase, urlForLog(url).c_str(), status);
        else
            SLOG_ERROR("Not converted %s to %s: the converted phonebook of %s could not replace it", local.c_str(),
                       kDatabase, urlForLog(url).c_str());
        return false;
    }
    // Only a converted file counts as known: one that failed is converted again next time.
    lastDigest = digest;
    MessageSender::sendRemoteBookResponse(kUpdated);
    return true;
}

}  // namespace Pellam
