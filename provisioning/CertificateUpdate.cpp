// The Certificate service's update: the certificates a list names are fetched over HTTPS
// and installed into the phone's store by the control tool.
#include <sys/stat.h>

#include <fstream>

#include <phone/run_root.h>
#include <phone/sundry.h>

#include "Autoprovision.h"
#include "CertificateTools.h"
#include "Downloader.h"
#include "UrlTools.h"
#include "service/ChildProcess.h"
#include "service/ServiceLog.h"

namespace Pellam {

namespace {
const char kLogSource[] = "Autoprovision";
const char kList[] = "manifest_cert";
// Passed to the control run of each certificate, so it does not bound the list as a whole.
const int kInstallLimitMs = 60 * 1000;

// Makes each directory of path (a host path) that is missing.
void makeDirectories(const std::string &path)
{
    // The search starts at 1 to skip the leading '/'. "/tmp/pellam/CA/" makes "/tmp",
    // "/tmp/pellam" and "/tmp/pellam/CA" in turn. The results of mkdir are ignored, since the
    // upper directories usually exist already.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0700);
    // Needed for a path without a trailing '/'; with one, the loop has already made the last
    // directory.
    mkdir(path.c_str(), 0700);
}
}  // namespace

bool Autoprovision::updateCertificates(const ServiceSettings &settings)
{
    const std::string listUrl = settings.manifestUrl[0].value;
    if (listUrl.empty()) {
        SLOG_WARNING("[%s] ManifestURL is empty\n", serviceName(CERTIFICATE));
        return false;
    }
    const std::string list = std::string(Downloader::directory()) + "/" + kList;
    // download takes the device path and joins the run root itself, while installCertificates
    // opens the file directly and so gets the phone_path form.
    if (download(listUrl, list, settings.username[0].value, settings.passwd[0].value, kMaxListBytes) != 0)
        SLOG_WARNING("Error download file: %s", urlForLog(listUrl).c_str());
    else
        installCertificates(settings, phone_path(list));
    Downloader::removeDownloaded(kList);
    return true;
}

bool Autoprovision::installCertificates(const ServiceSettings &settings, const std::string &listPath)
{
    std::ifstream list(listPath);
    if (!list) {
        SLOG_WARNING("Can't open manifest file for load certificate");
        return false;
    }
    const std::string listUrl = urlForLog(settings.manifestUrl[0].value);
    const bool listOverTls = listUrl.compare(0, 8, "https://") == 0;
    for (const CertificateEntry &entry : CertificateTools::readList(list)) {
        const std::string &directory = entry.directory;
        const std::string &kind = entry.kind;
        const std::string &url = entry.url;
        // "CA/" and "cafile" give "CA/cafile.pem", which is both the path below the download
        // directory and the name handed to control.
        const std::string name = directory + kind + ".pem";
        const std::string local = std::string(Downloader::directory()) + "/" + name;
        if (!directory.empty())
            makeDirectories(phone_path(Downloader::directory()) + "/" + directory);
        if (download(url, local, settings.username[0].value, settings.passwd[0].value, kMaxCertificateBytes) != 0) {
            SLOG_WARNING("Error download file: %s", urlForLog(url).c_str());
            // One failed entry does not stop the others, and download has left no file to delete.
            continue;
        }
        const int status =
            ChildProcess::run({"control", "certificate", "add", phone_path(local), name}, {}, -1, kInstallLimitMs);
        if (status != 0) {
            SLOG_ERROR("Can't install certificate %s: control exited with %d", name.c_str(), status);
        } else {
            SLOG_INFO("Certificate %s installed from the list %s", name.c_str(), listUrl.c_str());
            // Whoever can alter a list sent in the clear chooses the trusted roots or the
            // web server's identity.
            if (!listOverTls && (kind == "cafile" || kind == "agent"))
                SLOG_WARNING("Certificate %s installed from a list fetched without TLS: %s", name.c_str(),
                             listUrl.c_str());
        }
        // Deleted whether or not the install succeeded, and before the next entry, because a later
        // line with the same directory and kind uses the same path. Downloader::removeDownloaded
        // would not do here: it ignores names that contain '/'.
        deleteFile(phone_path(local).c_str());
    }
    return true;
}

}  // namespace Pellam
